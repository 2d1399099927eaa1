// The settings store with a large key: 150,000 values (about 3.3 MB) in one
// key file, opened and queried the way start-up does (a thousand queries).
// A store that re-read or re-parsed the file per query, or parsed it in
// quadratic time, shows here.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/registry.h"

namespace {

constexpr std::string_view kKey = "Software\\Orvellan\\Tessavale\\";
constexpr int kValues = 150000;

// A store below a fresh temporary directory holding one large key.
struct LargeStore {
  std::filesystem::path dir;
  LargeStore() {
    std::string templ = (std::filesystem::temp_directory_path() / "vellumine-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    const std::filesystem::path file = dir / "Software/Orvellan/Tessavale.reg";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "vellumine-registry 1\n";
    for (int i = 0; i < kValues; ++i) {
      if (i % 2 == 0) {
        out << "dword \"v" << i << "\" " << i * 7 << "\n";
      } else {
        out << "string \"v" << i << "\" \"t\"\n";
      }
    }
    out.close();
    // A store written before the player starts: its times have settled, so
    // the cache may trust what it read.
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * vel::kRegistrySettleSeconds));
  }
  ~LargeStore() { std::filesystem::remove_all(dir); }
};

void BM_LargeKeyLoadAndQueries(benchmark::State& state) {
  const LargeStore large;
  const int queries = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const vel::RegistryStore store(large.dir);
    const auto key = store.OpenKey(kKey);
    std::uint64_t sum = 0;
    for (int q = 0; q < queries; ++q) {
      const int i = (q * 7919) % kValues & ~1;
      sum += key->QueryDword("V" + std::to_string(i)).value_or(0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["file_MB"] = static_cast<double>(
      std::filesystem::file_size(large.dir / "Software/Orvellan/Tessavale.reg")) / 1e6;
}
BENCHMARK(BM_LargeKeyLoadAndQueries)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
