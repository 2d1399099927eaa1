#pragma once
// The context a scene is played in, owned by the host (the render host or
// the headless runner) and handed down: to the slide show's PrepareSlides,
// Update and Render, from there to each slide and its canvas, and to every
// item when it creates its runtime object. Nothing of it is process-wide:
// two hosts can play two scenes side by side.
//
//   device       the graphics device everything is drawn on and made on
//                (null: nothing is drawn or made, the scene still runs)
//   view         the view manager that places the picture and all drawn over it
//   resources    the document resources links resolve against (null: none)
//   sceneSize    the size item bounds follow: the current picture's pixels
//   canvas       the current canvas's picture placement (its last Resize)
//   windowToScene  a point of the host window in scene pixels, for pointer
//                input (unset: window and scene coincide)
//   sound        the sound output sound items play on (null: they stay silent)
//
// Document loading needs none of it: loading yields the root and its
// resource manager, and the host builds the context from them.
// Render thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gfx/math.h"

namespace vel {

namespace gfx {
class Device;
}
namespace audio {
class SoundOutput;
}

class SceneResources;
class ViewManager;

// The scene size W x H in pixels. 0 x 0 until the host knows it: items then
// leave their fractions as they are.
struct SceneDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SceneDimensions&) const = default;
};

// The current canvas's picture placement, read by effects and backgrounds.
struct CanvasInformation {
  // The picture's fitted rectangle in the w x h target of the last Resize.
  float fitLeft = 0.0f, fitTop = 0.0f, fitRight = 0.0f, fitBottom = 0.0f;
  // The same corners on the back buffer (x times scaleX, y times scaleY).
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // Back-buffer width / w and back-buffer height / h.
  float scaleX = 1.0f, scaleY = 1.0f;
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
};

struct SceneContext {
  gfx::Device* device = nullptr;
  ViewManager* view = nullptr;
  SceneResources* resources = nullptr;
  SceneDimensions sceneSize;
  CanvasInformation canvas;
  std::function<gfx::Vec2(float x, float y)> windowToScene;
  std::shared_ptr<audio::SoundOutput> sound;

  gfx::Vec2 WindowToScene(float x, float y) const { return windowToScene ? windowToScene(x, y) : gfx::Vec2{x, y}; }
};

}  // namespace vel
