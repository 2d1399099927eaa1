# Per-draw CPU cost of an effect against setting the same states by hand.
if(TARGET vellumine_gfx_effect)
  vellumine_bench(gfx_effect_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfx_effect_bench.cpp DEPS vellumine_gfx_effect)
endif()
