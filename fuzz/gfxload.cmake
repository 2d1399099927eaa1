# Fuzz targets for the CPU-side graphics loaders: one per input kind.
foreach(kind image xfile effect)
  vellumine_fuzz(fuzz_gfxload_${kind} SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfxload_fuzz.cpp DEPS vellumine_gfx_load)
  string(TOUPPER ${kind} KIND)
  target_compile_definitions(fuzz_gfxload_${kind} PRIVATE FUZZ_${KIND}=1)
endforeach()
