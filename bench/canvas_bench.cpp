// Frame cost of a one-slide picture scene at 1920 x 1080 on a headless device:
// the slide show update (camera on) and the frame (clear, picture, borders,
// overlay, present), and the update alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "canvas/canvas.h"
#include "docres/scene_resources.h"
#include "desktop/scene_runner.h"
#include "platform/gfx/device.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

// Red rises with x and green with y while blue stays at 128. The integer division keeps both just
// below full: at w = 1024 the last column gets 1023 * 255 / 1024 = 254. A null result means that
// the texture could not be created or locked.
std::shared_ptr<gfx::Texture> Gradient(gfx::Device& device, std::uint32_t w, std::uint32_t h) {
  std::shared_ptr<gfx::Texture> texture;
  if (gfx::Failed(device.CreateTexture(w, h, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &texture))) return nullptr;
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(0, &locked, nullptr, 0))) return nullptr;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The pitch counts bytes and may be larger than w * 4, so the row offset is added to a byte
    // pointer before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * static_cast<std::uint32_t>(locked.pitch));
    for (std::uint32_t x = 0; x < w; ++x) row[x] = gfx::ColorArgb(255, x * 255 / w, y * 255 / h, 128);
  }
  texture->UnlockRect(0);
  return texture;
}

// The picture for every link but the border's.
class PictureResources : public SceneResources {
 public:
  const TextureSet& GetTextureSet(const DS_ImageFileLink& link) override {
    return link.Key() == ModuleKey(6) ? border : picture;
  }
  // The result is a reference, so the empty set has to be a member that lives as long as this
  // object.
  const TextureSet& GetModuleAnimation(const DS_FileLink3&) override { return none_; }
  std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile&) override { return nullptr; }
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile&) override { return nullptr; }
  std::shared_ptr<gfx::Texture> GetGuidImage(const Guid&) override { return nullptr; }
  const FileData* GetFileData(const DS_FileLink3&) override { return nullptr; }
  FileLinkKey AddImage(std::vector<FileData>, std::vector<float>) override { return {}; }
  void OnResetDevice() override {}

  TextureSet picture;
  TextureSet border;

 private:
  TextureSet none_;
};

// The device is declared first and so destroyed last, after the textures created on it.
struct PictureScene {
  std::unique_ptr<gfx::Device> device;
  PictureResources resources;
  DS_SlideShow_Light root;
  std::unique_ptr<SceneRunner> runner;

  // The order matters: the textures need the device, and the runner is built from the device, the
  // filled resources and the finished slide list. The picture position is set before Start.
  bool Build(int picturePosition) {
    device = gfx::Device::CreateHeadless(1920, 1080);
    if (!device) return false;
    resources.picture.textures = {Gradient(*device, 1024, 768)};
    resources.picture.width = 1024;
    resources.picture.height = 768;
    resources.border.textures = {Gradient(*device, 8, 8)};
    resources.border.width = resources.border.height = 8;
    auto slide = std::make_shared<DS_SlideContainer>();
    slide->canvas->camera.enabled.SetRaw(1);
    root.slides = {slide};
    runner = std::make_unique<SceneRunner>(*device, root, &resources, 60.0);
    runner->SetPicturePosition(picturePosition);
    runner->Start();
    return true;
  }
  ~PictureScene() { runner.reset(); }
};

// Building the scene stays outside the timed loop. The frame number goes up by one per iteration,
// so no update repeats an earlier frame.
void BM_PictureFrame1080p(benchmark::State& state) {
  PictureScene scene;
  if (!scene.Build(static_cast<int>(state.range(0)))) {
    state.SkipWithError("no headless device");
    return;
  }
  std::uint64_t frame = 0;
  for (auto _ : state) {
    scene.runner->Update(frame++);
    scene.runner->RenderFrame();
  }
  // One item is one frame, so the reported items per second are frames per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(frame));
}
BENCHMARK(BM_PictureFrame1080p)->Arg(0)->Arg(1)->Arg(2)->ArgName("position")->Unit(benchmark::kMillisecond);

// Leaves out RenderFrame, so the difference from the frame benchmark at position 1 is the cost of
// drawing.
void BM_SlideShowUpdate(benchmark::State& state) {
  PictureScene scene;
  if (!scene.Build(1)) {
    state.SkipWithError("no headless device");
    return;
  }
  std::uint64_t frame = 0;
  for (auto _ : state) scene.runner->Update(frame++);
}
BENCHMARK(BM_SlideShowUpdate);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
