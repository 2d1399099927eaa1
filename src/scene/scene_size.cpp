/*
 * Holds one process-wide scene size, returned by value and replaced as a whole.
 */
#include "scene/scene_size.h"

namespace vel {

namespace {
SceneDimensions g_sceneSize;
}  // namespace

SceneDimensions SceneSize() { return g_sceneSize; }

void SetSceneSize(std::uint32_t width, std::uint32_t height) { g_sceneSize = {width, height}; }

}  // namespace vel
