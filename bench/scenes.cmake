vellumine_bench(scenes_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scenes_bench.cpp
  DEPS vellumine_host
)
add_dependencies(scenes_bench vellumine_default_scene vellumine_particles_scene)
target_compile_definitions(scenes_bench PRIVATE VEL_SCENES_DIR="${CMAKE_BINARY_DIR}/scenes")
