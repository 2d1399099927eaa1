// Cost of the mesh objects: one Advance of a butterfly flock and of a leaf
// array (no device: controllers and frame updates only), per instance; and
// the frame time of the mesh sample scene at 1920 x 1080 on a headless device
// (update + draw + present), with the common module beside the program.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/scene_player.h"
#include "meshes/mesh_objects.h"
#include "params/random.h"

#ifndef VEL_SCENES_DIR
#error "VEL_SCENES_DIR must name the directory of the built scene documents"
#endif

namespace vel {
namespace {

// One Advance per iteration at 60 frames a second; items are the instances.
void AdvanceFrames(benchmark::State& state, DS_ABObj& object) {
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    object.Advance(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ButterflyAdvancePerInstance(benchmark::State& state) {
  vel::srand(7);
  SceneContext context;
  DS_ButterflyConstructor item;
  item.count.SetRaw(static_cast<std::uint32_t>(state.range(0)));
  item.sceneSize = {1920, 1080};
  AdvanceFrames(state, *item.CreateObject(context));
}
BENCHMARK(BM_ButterflyAdvancePerInstance)->Arg(10)->Arg(1000);

void BM_LeafAdvancePerInstance(benchmark::State& state) {
  vel::srand(7);
  SceneContext context;
  DS_3D_in_2D_array_Constructor item;
  item.count.SetRaw(static_cast<std::uint32_t>(state.range(0)));
  item.stream.itemSize.SetRaw(60);
  item.stream.sway.SetRaw(30);
  item.stream.swayChange.SetRaw(10);
  item.stream.direction.SetAngle(270);
  item.sceneSize = {1920, 1080};
  AdvanceFrames(state, *item.CreateObject(context));
}
BENCHMARK(BM_LeafAdvancePerInstance)->Arg(14)->Arg(5000);

void BM_MeshSampleFrame1080p(benchmark::State& state) {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "meshes.dds", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ScenePlayer player;
  std::string error;
  if (bytes.empty() || !player.CreateHeadlessDevice(1920, 1080, &error)) {
    state.SkipWithError(bytes.empty() ? "no meshes.dds" : error.c_str());
    return;
  }
  vel::srand(1);
  player.StartScene(bytes);
  std::uint64_t frame = 0;
  for (auto _ : state) {
    player.RenderFrame(static_cast<float>(static_cast<double>(frame++) / 30.0));
  }
}
BENCHMARK(BM_MeshSampleFrame1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
