vellumine_bench(scene_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scene_bench.cpp
  DEPS vellumine_scene
)
