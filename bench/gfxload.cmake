vellumine_bench(gfxload_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfxload_bench.cpp DEPS vellumine_gfx_load)
