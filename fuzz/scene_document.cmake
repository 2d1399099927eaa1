# Arbitrary bytes as a whole scene document (no device); what reads must write
# back and read again to the same bytes. Seeds: the default wallpaper and the
# small scenes in seeds/scene_document, built by the authoring tool into
# build-fuzz/fuzz/seeds/scene_document (target scene_document_seeds). Run e.g.
#   build-fuzz/fuzz/scene_document_fuzz -max_total_time=300 -rss_limit_mb=2048 -timeout=10 \
#       fuzz-corpus/scene_document build-fuzz/fuzz/seeds/scene_document
vellumine_fuzz(scene_document_fuzz SOURCES scene_document_fuzz.cpp DEPS vellumine_docload)

set(scene_seed_dir ${CMAKE_CURRENT_BINARY_DIR}/seeds/scene_document)
set(scene_seeds "")
file(GLOB scene_seed_sources ${CMAKE_CURRENT_SOURCE_DIR}/seeds/scene_document/*.json)
foreach(json ${scene_seed_sources})
  get_filename_component(stem ${json} NAME_WE)
  add_custom_command(
    OUTPUT ${scene_seed_dir}/${stem}.dds
    COMMAND ${CMAKE_COMMAND} -E make_directory ${scene_seed_dir}
    COMMAND vellumine-scene build ${json} -o ${scene_seed_dir}/${stem}.dds
    DEPENDS vellumine-scene ${json}
    COMMENT "Building fuzz seed ${stem}"
    VERBATIM)
  list(APPEND scene_seeds ${scene_seed_dir}/${stem}.dds)
endforeach()
add_custom_command(
  OUTPUT ${scene_seed_dir}/default.dds
  COMMAND ${CMAKE_COMMAND} -E make_directory ${scene_seed_dir}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/scenes/default.dds ${scene_seed_dir}/default.dds
  DEPENDS vellumine_default_scene ${CMAKE_BINARY_DIR}/scenes/default.dds
  COMMENT "Copying the default wallpaper as a fuzz seed"
  VERBATIM)
add_custom_target(scene_document_seeds ALL DEPENDS ${scene_seeds} ${scene_seed_dir}/default.dds)
