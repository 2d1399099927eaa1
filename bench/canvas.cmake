vellumine_bench(canvas_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/canvas_bench.cpp
  DEPS vellumine_runner vellumine_slides vellumine_canvas
)
