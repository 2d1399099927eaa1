# Particle records, the quad arrays that show them and the sprite array
# runtime object: between the scene items and the particle systems.
vellumine_library(vellumine_sprite_objects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/particle_geom.cpp ${CMAKE_CURRENT_LIST_DIR}/sprite_array_obj.cpp
  DEPS vellumine_geometry vellumine_scene
)
