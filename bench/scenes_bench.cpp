// Frame cost of whole scene documents at 1920 x 1080 on a headless device:
// the default wallpaper the player carries (update + render + present, the
// CPU cost of the update alone, and of update and draw submission on the null
// backend), and each slide of the particle sample.
// The documents are the ones built from resources/scenes at build time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/scene_player.h"
#include "params/random.h"

#ifndef VEL_SCENES_DIR
#error "VEL_SCENES_DIR must name the directory of the built scene documents"
#endif

namespace vel {
namespace {

constexpr double kFps = 30.0;

// A document playing on a headless 1920 x 1080 device, advanced to `start`
// seconds of show time one frame at a time so its particles are in their
// steady state (rain that has fallen, not the first frame's full screen).
struct PlayingScene {
  ScenePlayer player;
  std::uint64_t frame = 0;

  bool Start(const std::string& name, double start, std::string* error, bool nullDevice = false) {
    std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
      *error = "no document " + name;
      return false;
    }
    // The null backend's targets are CPU pixels that clears and copies write:
    // a small one keeps that work out of the figure (the draws are the same).
    if (!(nullDevice ? player.CreateNullDevice(192, 108, error) : player.CreateHeadlessDevice(1920, 1080, error)))
      return false;
    vel::srand(1);
    player.StartScene(bytes);
    while (static_cast<double>(frame) / kFps < start) Update();
    return true;
  }
  float Time() const { return static_cast<float>(static_cast<double>(frame) / kFps); }
  void Update() {
    player.Root()->Update(*player.Context(), Time());
    ++frame;
  }
  void Frame() {
    player.RenderFrame(Time());
    ++frame;
  }
};

// False, with the benchmark skipped, when the scene cannot start.
bool StartOrSkip(benchmark::State& state, PlayingScene& scene, const std::string& name, double start,
                 bool nullDevice = false) {
  std::string error;
  if (scene.Start(name, start, &error, nullDevice)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

void BM_DefaultWallpaperFrame1080p(benchmark::State& state) {
  PlayingScene scene;
  if (!StartOrSkip(state, scene, "default.dds", 5.0)) return;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations());
}
// The rasteriser works on threads of its own: wall time is the frame time.
BENCHMARK(BM_DefaultWallpaperFrame1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DefaultWallpaperUpdate(benchmark::State& state) {
  PlayingScene scene;
  if (!StartOrSkip(state, scene, "default.dds", 5.0)) return;
  for (auto _ : state) scene.Update();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultWallpaperUpdate)->Unit(benchmark::kMicrosecond);

// Our own code's cost of a frame: update, every draw submitted and Present,
// on the null backend, which checks and counts draws but fills no pixel.
void BM_DefaultWallpaperUpdateAndSubmit(benchmark::State& state) {
  PlayingScene scene;
  if (!StartOrSkip(state, scene, "default.dds", 5.0, true)) return;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultWallpaperUpdateAndSubmit)->Unit(benchmark::kMicrosecond);

// Slide 0 (under water) at 5 s, slide 1 (the storm) at 16 s.
void BM_ParticleSampleFrame1080p(benchmark::State& state) {
  PlayingScene scene;
  if (!StartOrSkip(state, scene, "particles.dds", state.range(0) == 0 ? 5.0 : 16.0)) return;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParticleSampleFrame1080p)->Arg(0)->Arg(1)->ArgName("slide")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
