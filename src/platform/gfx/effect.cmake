# Effects on the graphics device: effect files of our effect language compiled
# into pixel stages, driven by technique and pass.
vellumine_library(vellumine_gfx_effect
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect.cpp
  DEPS vellumine_gfx vellumine_gfx_load
)
