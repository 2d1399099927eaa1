# The screen-effects sample scene: every effect over the picture ("Main") and
# over the scene drawn so far ("MainFX", with particles under it), built at
# build time into ${CMAKE_BINARY_DIR}/scenes/effects.dds. Its picture and the
# lights' mask are painted here; effects and their pictures come from the
# common module.
add_executable(vellumine-effects-scene-art ${CMAKE_CURRENT_LIST_DIR}/effects_art.cpp)
target_link_libraries(vellumine-effects-scene-art PRIVATE vellumine_art vellumine_warnings)

set(effects_scene_art ${VELLUMINE_ART_DIR}/effects/lake.jpg ${VELLUMINE_ART_DIR}/effects/light.png
    ${VELLUMINE_ART_DIR}/effects/lake_mask.png)
add_custom_command(
  OUTPUT ${effects_scene_art}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLUMINE_ART_DIR}/effects
  COMMAND vellumine-effects-scene-art ${VELLUMINE_ART_DIR}/effects
  DEPENDS vellumine-effects-scene-art
  COMMENT "Painting the screen-effects sample pictures")

set(effects_scene_json ${CMAKE_BINARY_DIR}/scenes/effects.json)
set(VELLUMINE_EFFECTS_SCENE ${CMAKE_BINARY_DIR}/scenes/effects.dds CACHE INTERNAL "screen-effects sample document")
configure_file(${CMAKE_CURRENT_LIST_DIR}/scene.json.in ${effects_scene_json} @ONLY)
add_custom_command(
  OUTPUT ${VELLUMINE_EFFECTS_SCENE}
  COMMAND vellumine-scene build ${effects_scene_json} -o ${VELLUMINE_EFFECTS_SCENE}
  DEPENDS vellumine-scene ${effects_scene_json} ${effects_scene_art} vellumine_pictures
  COMMENT "Building the screen-effects sample document"
  VERBATIM)
add_custom_target(vellumine_effects_scene ALL DEPENDS ${VELLUMINE_EFFECTS_SCENE})
