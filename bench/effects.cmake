vellumine_bench(effects_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/effects_bench.cpp
  DEPS vellumine_host
)
add_dependencies(effects_bench vellumine_effects_scene)
vellumine_common_pack_beside(effects_bench)
target_include_directories(effects_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/scene)
target_compile_definitions(effects_bench PRIVATE VEL_SCENES_DIR="${CMAKE_BINARY_DIR}/scenes")
