vellumine_bench(sound_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp
  DEPS vellumine_host
)
add_dependencies(sound_bench vellumine_sound_scene vellumine_sounds)
target_compile_definitions(sound_bench PRIVATE VEL_SCENES_DIR="${CMAKE_BINARY_DIR}/scenes"
                                               VEL_SOUND_DIR="${VELLUMINE_SOUND_DIR}")
