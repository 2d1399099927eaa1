vellumine_bench(meshes_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/meshes_bench.cpp
  DEPS vellumine_meshes vellumine_host
)
add_dependencies(meshes_bench vellumine_meshes_scene)
vellumine_common_pack_beside(meshes_bench)
target_compile_definitions(meshes_bench PRIVATE VEL_SCENES_DIR="${CMAKE_BINARY_DIR}/scenes")
