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

# The sound sample scene's sounds: synthesised as WAVE files by our own
# program; the MP3s are encoded from them with LAME.
find_program(VELLUMINE_LAME lame REQUIRED)
add_executable(vellumine-sound-art ${CMAKE_CURRENT_LIST_DIR}/sound/sound_art.cpp)
target_link_libraries(vellumine-sound-art PRIVATE vellumine_audio vellumine_warnings)
set(VELLUMINE_SOUND_DIR ${VELLUMINE_ART_DIR}/sound CACHE INTERNAL "generated sounds")
set(sound_wavs ${VELLUMINE_SOUND_DIR}/rain.wav ${VELLUMINE_SOUND_DIR}/chime.wav
    ${VELLUMINE_SOUND_DIR}/tune_a.wav ${VELLUMINE_SOUND_DIR}/tune_b.wav)
add_custom_command(
  OUTPUT ${sound_wavs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLUMINE_SOUND_DIR}
  COMMAND vellumine-sound-art ${VELLUMINE_SOUND_DIR}
  DEPENDS vellumine-sound-art
  COMMENT "Synthesising the sound sample sounds")
set(sound_mp3s "")
foreach(name chime tune_a)
  add_custom_command(
    OUTPUT ${VELLUMINE_SOUND_DIR}/${name}.mp3
    COMMAND ${VELLUMINE_LAME} --quiet --noreplaygain -b 128 ${VELLUMINE_SOUND_DIR}/${name}.wav ${VELLUMINE_SOUND_DIR}/${name}.mp3
    DEPENDS ${VELLUMINE_SOUND_DIR}/${name}.wav
    COMMENT "Encoding ${name}.mp3")
  list(APPEND sound_mp3s ${VELLUMINE_SOUND_DIR}/${name}.mp3)
endforeach()
add_custom_target(vellumine_sounds ALL DEPENDS ${sound_wavs} ${sound_mp3s})

# The sound sample scene: the storm picture with a looping rain WAV, an MP3
# chime every few seconds, and a two-file playlist (an MP3 and a WAV).
set(sound_scene_json ${CMAKE_BINARY_DIR}/scenes/sound.json)
set(VELLUMINE_SOUND_SCENE ${CMAKE_BINARY_DIR}/scenes/sound.dds CACHE INTERNAL "sound sample document")
configure_file(${CMAKE_CURRENT_LIST_DIR}/sound/scene.json.in ${sound_scene_json} @ONLY)
add_custom_command(
  OUTPUT ${VELLUMINE_SOUND_SCENE}
  COMMAND vellumine-scene build ${sound_scene_json} -o ${VELLUMINE_SOUND_SCENE}
  DEPENDS vellumine-scene ${sound_scene_json} ${sound_wavs} ${sound_mp3s} vellumine_pictures
          ${VELLUMINE_ART_DIR}/storm.jpg
  COMMENT "Building the sound sample document"
  VERBATIM)
add_custom_target(vellumine_sound_scene ALL DEPENDS ${VELLUMINE_SOUND_SCENE})
# The mesh sample scene: butterflies, the clock and falling leaves over the
# common module's dawn picture. Its leaf mesh and texture are modelled by
# vellumine-mesh-art (resources/CMakeLists.txt) and embedded in the document.
set(meshes_scene_json ${CMAKE_BINARY_DIR}/scenes/meshes.json)
set(VELLUMINE_MESHES_SCENE ${CMAKE_BINARY_DIR}/scenes/meshes.dds CACHE INTERNAL "mesh sample document")
configure_file(${CMAKE_CURRENT_LIST_DIR}/meshes/scene.json.in ${meshes_scene_json} @ONLY)
add_custom_command(
  OUTPUT ${VELLUMINE_MESHES_SCENE}
  COMMAND vellumine-scene build ${meshes_scene_json} -o ${VELLUMINE_MESHES_SCENE}
  DEPENDS vellumine-scene ${meshes_scene_json} vellumine_pictures vellumine_common_pack ${VELLUMINE_MESH_SAMPLE_ART}
  COMMENT "Building the mesh sample document"
  VERBATIM)
add_custom_target(vellumine_meshes_scene ALL DEPENDS ${VELLUMINE_MESHES_SCENE})

include(${CMAKE_CURRENT_LIST_DIR}/effects/effects.cmake)
