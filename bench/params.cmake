vellumine_bench(params_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/params_bench.cpp
  DEPS vellumine_params
)
