# The slide show root and its slides. It draws through the slide canvas, so it
# sits above the backgrounds library although its sources live with the scene.
vellumine_library(vellumine_slides
  SOURCES slide_show.cpp
  DEPS vellumine_scene vellumine_backgrounds
)
