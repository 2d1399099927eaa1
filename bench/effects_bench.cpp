// Cost of the screen effects: the frame time at 1920 x 1080 on a headless
// device of a one-slide document holding the sample's lake picture and one
// effect (each effect of the screen-effects sample, in the mode it has
// there), against the same slide without it; and the CPU cost of one
// effect's frame (StepTime and RenderEffect into draw services that draw
// nothing).
#include <benchmark/benchmark.h>
#include <cxxabi.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/scene_player.h"
#include "docload/scene_document.h"
#include "effects/screen_effects.h"
#include "null_draw_services.h"
#include "params/random.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

std::vector<std::uint8_t> SampleBytes() {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "effects.dds", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample's effect items, slide by slide, in list order.
struct EffectRef {
  std::size_t slide, item;
  std::string label;
};

std::vector<EffectRef> SampleEffects() {
  std::vector<EffectRef> refs;
  const auto bytes = SampleBytes();
  if (bytes.empty()) return refs;
  SceneDocument doc = ReadSceneDocument(bytes);
  for (std::size_t s = 0; s < doc.root->slides.size(); ++s) {
    const auto& items = doc.root->slides[s]->constructors;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto* fx = dynamic_cast<DS_FX_Constructor*>(items[i].get())) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(*fx).name(), nullptr, nullptr, &status);
        refs.push_back({s, i, std::string(status == 0 ? name : "?") + (fx->mode.Value() ? " MainFX" : " Main")});
        std::free(name);
      }
    }
  }
  return refs;
}

// The sample with one slide left, holding only the effect `ref` (or nothing).
std::vector<std::uint8_t> OneEffectDocument(const EffectRef* ref) {
  SceneDocument doc = ReadSceneDocument(SampleBytes());
  auto& slides = doc.root->slides;
  const std::size_t keep = ref ? ref->slide : 0;
  auto slide = std::move(slides[keep]);
  slides.clear();
  auto& items = slide->constructors;
  decltype(slide->constructors) only;
  if (ref) only.push_back(std::move(items[ref->item]));
  items = std::move(only);
  slides.push_back(std::move(slide));
  return WriteSceneDocument(doc);
}

void RunFrames(benchmark::State& state, const std::vector<std::uint8_t>& document) {
  ScenePlayer player;
  std::string error;
  if (!player.CreateHeadlessDevice(1920, 1080, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  vel::srand(1);
  player.StartScene(document);
  std::uint64_t frame = 0;
  // Every frame is drawn: a still slide would otherwise be drawn once and left.
  for (auto _ : state) {
    player.Invalidate();
    player.RenderFrame(static_cast<float>(static_cast<double>(frame++) / 30.0));
  }
}

void BM_BarePicture1080p(benchmark::State& state) { RunFrames(state, OneEffectDocument(nullptr)); }
BENCHMARK(BM_BarePicture1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EffectFrame1080p(benchmark::State& state) {
  const auto refs = SampleEffects();
  const auto k = static_cast<std::size_t>(state.range(0));
  if (k >= refs.size()) {
    state.SkipWithError("no such effect");
    return;
  }
  state.SetLabel(refs[k].label);
  RunFrames(state, OneEffectDocument(&refs[k]));
}
BENCHMARK(BM_EffectFrame1080p)->DenseRange(0, 13)->UseRealTime()->Unit(benchmark::kMillisecond);

// One frame of an effect's own work on the CPU.
template <class T>
void BM_EffectUpdate(benchmark::State& state) {
  T item;
  test::NullDrawServices services;
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 30.0f;
    item.StepTime(t);
    item.RenderEffect(services);
    benchmark::ClobberMemory();
  }
}

// (A pattern brush without its picture stops after "mix_color"; here it is
// given a picture's size so the whole frame is measured.)
template <>
void BM_EffectUpdate<DS_PatternBrush>(benchmark::State& state) {
  DS_PatternBrush item;
  item.pattern.width = item.pattern.height = 64;
  item.pattern.textures.resize(1);
  item.pattern.frameTimes = {0.1f};
  test::NullDrawServices services;
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 30.0f;
    item.StepTime(t);
    item.RenderEffect(services);
    benchmark::ClobberMemory();
  }
}

BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_WavesFX)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_BackgroundCopy)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_PatternBrush)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_LightFX)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_LightFX_II)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_UnderwaterFX)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_WaterFX)->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_EffectUpdate, DS_FireFX)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
