#include "desktop/scene_runner.h"

#include <cstdio>
#include <filesystem>

#include "platform/gfx/bitmap.h"

namespace vel {

SceneRunner::SceneRunner(gfx::Device& device, DS_SlideShow_Light& root, SceneResources* resources, double fps)
    : device_(device), root_(root), fps_(fps > 0.0 ? fps : 30.0), driver_(device) {
  driver_.SetResources(resources);
}

void SceneRunner::Start(const AudioFileSink& sink) { driver_.Start(root_, sink); }

float SceneRunner::FrameTime(std::uint64_t frame) const {
  return static_cast<float>(static_cast<double>(frame) / fps_);
}

void SceneRunner::Update(std::uint64_t frame) { driver_.Update(FrameTime(frame)); }

bool SceneRunner::RenderFrame() { return driver_.Draw(); }

bool SceneRunner::WriteFrame(const std::string& path) {
  gfx::Bitmap image;
  if (gfx::Failed(device_.ReadBackBuffer(&image))) return false;
  return gfx::WritePng(image, path);
}

bool SceneRunner::Run(std::uint32_t count, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (std::uint32_t n = 0; n < count; ++n) {
    Update(n);
    if (!RenderFrame()) return false;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05u.png", n);
    if (!WriteFrame((std::filesystem::path(dir) / name).string())) return false;
  }
  return true;
}

}  // namespace vel
