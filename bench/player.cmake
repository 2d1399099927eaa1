# What the player costs on a desktop: CPU time per second and resident memory
# while it shows the default wallpaper and a still one-picture scene on a
# 1920 x 1080 Xvfb. Not built by default and not a test:
#   cmake --build build --target player_usage
add_custom_target(player_usage
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/player_usage.sh $<TARGET_FILE:vellumine> $<TARGET_FILE:vellumine-scene>
          ${VELLUMINE_ART_DIR}/storm.jpg ${PROJECT_BINARY_DIR}/scenes/particles.dds 20
  DEPENDS vellumine vellumine-scene vellumine_particles_scene
  USES_TERMINAL
  VERBATIM)
