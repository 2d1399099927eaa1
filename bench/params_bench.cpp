// Costs of the parameter operations that run while scenes are cloned and played.
#include <benchmark/benchmark.h>

#include "params/bindings.h"
#include "params/random.h"
#include "params/scaled.h"

namespace {

struct Sink {
  void OnValue(std::uint32_t v) { sum += v; }
  std::uint64_t sum = 0;
};

// SetValue on a parameter with its undo record and `range(0)` bindings.
void BM_SetValueNotify(benchmark::State& state) {
  Sink sink;
  vel::MediaParamT<std::uint32_t> p;
  vel::ParamBindings<Sink> bindings;
  bindings.SetOwner(&sink);
  for (int i = 0; i < state.range(0); ++i) bindings.Bind(p, &Sink::OnValue);
  std::uint32_t v = 0;
  for (auto _ : state) p.SetValue(++v);
  benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(BM_SetValueNotify)->Arg(0)->Arg(2)->Arg(16);

// Copying a scaled view, as every clone of an item does for each of them.
void BM_CopyScaledView(benchmark::State& state) {
  const vel::TimeParam src(250);
  for (auto _ : state) {
    vel::TimeParam copy(src);
    benchmark::DoNotOptimize(copy.Result());
  }
}
BENCHMARK(BM_CopyScaledView);

void BM_RandomRange(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vel::RandomRange(-1.0f, 1.0f));
}
BENCHMARK(BM_RandomRange);

void BM_PerSecondCounter(benchmark::State& state) {
  vel::PerSecondCounter counter(60);
  float t = 0;
  for (auto _ : state) {
    t += 0.016f;
    benchmark::DoNotOptimize(counter.Count(t));
  }
}
BENCHMARK(BM_PerSecondCounter);

}  // namespace

BENCHMARK_MAIN();
