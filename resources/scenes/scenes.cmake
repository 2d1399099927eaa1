# The particle sample scene: a document that shows every sprite particle
# system, built at build time from its JSON source into
# ${CMAKE_BINARY_DIR}/scenes/particles.dds. Its own pictures (the sea floor,
# a discharge strip) are painted here; the rest come from the common module.
add_executable(vellumine-particles-art ${CMAKE_CURRENT_LIST_DIR}/particles/particles_art.cpp)
target_link_libraries(vellumine-particles-art PRIVATE vellumine_art vellumine_warnings)

set(particles_art_outputs ${VELLUMINE_ART_DIR}/particles/reef.jpg ${VELLUMINE_ART_DIR}/particles/discharge_strip.png)
add_custom_command(
  OUTPUT ${particles_art_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLUMINE_ART_DIR}/particles
  COMMAND vellumine-particles-art ${VELLUMINE_ART_DIR}/particles
  DEPENDS vellumine-particles-art
  COMMENT "Painting the particle sample pictures")

set(particles_scene_json ${CMAKE_BINARY_DIR}/scenes/particles.json)
set(VELLUMINE_PARTICLES_SCENE ${CMAKE_BINARY_DIR}/scenes/particles.dds CACHE INTERNAL "particle sample document")
configure_file(${CMAKE_CURRENT_LIST_DIR}/particles/scene.json.in ${particles_scene_json} @ONLY)
# vellumine-scene is defined under tools/, after this file; a custom command may name it anyway.
add_custom_command(
  OUTPUT ${VELLUMINE_PARTICLES_SCENE}
  COMMAND vellumine-scene build ${particles_scene_json} -o ${VELLUMINE_PARTICLES_SCENE}
  DEPENDS vellumine-scene ${particles_scene_json} ${particles_art_outputs} vellumine_pictures
          ${VELLUMINE_ART_DIR}/storm.jpg ${VELLUMINE_ART_DIR}/common/28.png
  COMMENT "Building the particle sample document"
  VERBATIM)
add_custom_target(vellumine_particles_scene ALL DEPENDS ${VELLUMINE_PARTICLES_SCENE})
include(${CMAKE_CURRENT_LIST_DIR}/effects/effects.cmake)
