# Fuzz targets for the sound decoders: the RIFF/WAVE reader and the MP3 path.
foreach(kind wave mp3)
  vellumine_fuzz(fuzz_audio_${kind} SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_fuzz.cpp DEPS vellumine_audio)
  string(TOUPPER ${kind} KIND)
  target_compile_definitions(fuzz_audio_${kind} PRIVATE FUZZ_${KIND}=1)
endforeach()
