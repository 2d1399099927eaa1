#pragma once
// The scene size W x H in pixels: the size the render host draws the scene
// at. Item bounds are kept as fractions of it and turned into pixels with it.
// One value for the whole process; the render host sets it before the
// document is loaded and whenever the back buffer changes size. Until then it
// is 0 x 0, and items leave their fractions as they are.
#include <cstdint>

namespace vel {

struct SceneDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SceneDimensions&) const = default;
};

SceneDimensions SceneSize();
void SetSceneSize(std::uint32_t width, std::uint32_t height);

}  // namespace vel
