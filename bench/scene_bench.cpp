// Costs of the scene item operations that run every frame or once per object.
#include <benchmark/benchmark.h>

#include <memory>

#include "document/archive.h"
#include "scene/scene_item.h"
#include "scene/scene_context.h"
#include "scene/sprite_prop.h"

namespace {

class BenchSprite final : public vel::DS_BaseSpriteProp {
 public:
  std::unique_ptr<vel::DS_ABObj_Constructor> Clone() const override { return std::make_unique<BenchSprite>(*this); }
  std::unique_ptr<vel::DS_ABObj> CreateObject(vel::SceneContext&) override { return nullptr; }
};

class NullObj final : public vel::DS_ABObj {
 public:
  NullObj() : DS_ABObj(nullptr) {}
  void Render(vel::DrawServices&) override {}
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  void Advance(float t) override { benchmark::DoNotOptimize(t); }
};

// One frame of one item: time line step (mode 1, speed mode 2) and item clock.
void BM_ItemFrame(benchmark::State& state) {
  BenchSprite item;
  item.timeLine.mode.SetValue(1);
  item.timeLine.speedMode.SetValue(2);
  NullObj obj;
  float t = 0;
  for (auto _ : state) {
    t += 0.016f;
    item.timeLine.StepLocalTime(t, &obj);
    item.AdvanceClock(t);
    benchmark::DoNotOptimize(item.ApplyVisibility(0xFF808080u));
  }
}
BENCHMARK(BM_ItemFrame);

// Mode 2 visibility lookup over `range(0)` intervals.
void BM_IntervalVisibility(benchmark::State& state) {
  vel::DS_TimeLineControl tl;
  tl.mode.SetValue(2);
  for (int i = 0; i < state.range(0); ++i) {
    const float s = static_cast<float>(i) * 10.0f;
    tl.AddInterval({s, s + 5.0f, s + 1.0f, s + 4.0f});
  }
  float c = 0;
  const float period = static_cast<float>(state.range(0)) * 10.0f;
  for (auto _ : state) {
    c += 0.37f;
    if (c > period) c = 0;
    tl.cycleTime = c;
    benchmark::DoNotOptimize(tl.Visibility());
  }
}
BENCHMARK(BM_IntervalVisibility)->Arg(1)->Arg(64);

// The clone every runtime object is made with.
void BM_CloneSpriteItem(benchmark::State& state) {
  BenchSprite item;
  item.sceneSize = {1920, 1080};
  for (auto _ : state) benchmark::DoNotOptimize(item.Clone());
}
BENCHMARK(BM_CloneSpriteItem);

// Writing and reading back one sprite item's levels.
void BM_SpriteItemRoundTrip(benchmark::State& state) {
  BenchSprite item;
  item.name = u"Lighting bolt 3";
  for (auto _ : state) {
    vel::MemoryWriter w;
    item.Write(w);
    const auto& bytes = w.Bytes();
    vel::ResourceBuffer buffer;
    buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
    vel::DS_IOF_R<vel::ResourceBuffer> archive(buffer);
    vel::ArchiveReader reader(archive);
    BenchSprite copy;
    copy.Persist(reader);
    benchmark::DoNotOptimize(copy.particleCount.Value());
  }
}
BENCHMARK(BM_SpriteItemRoundTrip);

}  // namespace

BENCHMARK_MAIN();
