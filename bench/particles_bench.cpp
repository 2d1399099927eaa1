// Per-frame cost of sprite particle systems: one Advance (item clock, speed,
// every particle's update) for rain and fish, per particle; and writing the
// quads of a rain into memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sprites/sprite_array_obj.h"
#include "params/random.h"
#include "particles/flocks.h"
#include "particles/flow.h"
#include "scene/scene_context.h"

namespace {

// A 1920 x 1080 scene without a device or resources.
std::unique_ptr<vel::DS_SpriteArrayObj> Make(vel::DS_ParticleSystemCtrl& item, std::uint32_t count) {
  vel::SceneContext context;
  context.sceneSize = {1920, 1080};
  item.particleCount.SetValue(count);
  item.spriteSize.SetValue(16);
  item.sceneSize = context.sceneSize;
  std::unique_ptr<vel::DS_ABObj> obj = item.CreateObject(context);
  return std::unique_ptr<vel::DS_SpriteArrayObj>(static_cast<vel::DS_SpriteArrayObj*>(obj.release()));
}

// No device: Advance steps the particles; the quad fill finds no buffer.
template <class Item>
void StepBench(benchmark::State& state, Item& item) {
  vel::srand(7);
  const auto count = static_cast<std::uint32_t>(state.range(0));
  auto obj = Make(item, count);
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.016f;
    obj->Advance(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void BM_RainStepPerParticle(benchmark::State& state) {
  vel::DS_RainConstructor rain;
  rain.twinkleRate = 1.5f;
  rain.alphaMin = 0.2f;
  StepBench(state, rain);
}
BENCHMARK(BM_RainStepPerParticle)->Arg(500)->Arg(5000);

void BM_FishStepPerParticle(benchmark::State& state) {
  vel::DS_FishConstructor fish;
  StepBench(state, fish);
}
BENCHMARK(BM_FishStepPerParticle)->Arg(50)->Arg(2000);

void BM_RainWriteQuads(benchmark::State& state) {
  vel::DS_RainConstructor rain;
  const auto count = static_cast<std::uint32_t>(state.range(0));
  auto obj = Make(rain, count);
  std::vector<vel::PCT> vertices(4 * count);
  for (auto _ : state) {
    obj->sprites.WriteQuads(vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_RainWriteQuads)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
