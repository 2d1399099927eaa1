# The runtime objects of effect particle systems, glow particle systems,
# screen effects and particle generators, with the item bases they are made
# from (scene/fx_interfaces.h). They draw through the slide canvas, so this
# library sits above the canvas and the particle systems.
vellumine_library(vellumine_fx_objects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fx_objects.cpp ${CMAKE_CURRENT_LIST_DIR}/../scene/fx_interfaces.cpp
  DEPS vellumine_sprite_objects vellumine_particles vellumine_backgrounds vellumine_gfx_effect
)
