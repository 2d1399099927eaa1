if(TARGET vellumine_gfx)
  vellumine_bench(gfx_device_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfx_device.cpp DEPS vellumine_gfx)
endif()
