// Costs of sound: a sound item's update per frame (WAV and MP3), mixing one
// second of the sound sample scene's sounds, decoding an MP3 from memory,
// and the sound sample scene's frame at 1920 x 1080 on a headless device
// with its sounds on a loopback output.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/scene_player.h"
#include "platform/audio/decode.h"
#include "platform/audio/sound_output.h"
#include "sound/sound_items.h"

namespace vel {
namespace {

constexpr int kRate = 44100;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers the one WAV link of the item benchmark.
class OneFile : public SceneResources {
 public:
  explicit OneFile(std::vector<std::uint8_t> bytes) {
    file_.data = std::move(bytes);
    file_.size = static_cast<std::uint32_t>(file_.data.size());
  }
  const TextureSet& GetTextureSet(const DS_ImageFileLink&) override { return none_; }
  const TextureSet& GetModuleAnimation(const DS_FileLink3&) override { return none_; }
  std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile&) override { return nullptr; }
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile&) override { return nullptr; }
  std::shared_ptr<gfx::Texture> GetGuidImage(const Guid&) override { return nullptr; }
  const FileData* GetFileData(const DS_FileLink3&) override { return &file_; }
  FileLinkKey AddImage(std::vector<FileData>, std::vector<float>) override { return {}; }
  void OnResetDevice() override {}

 private:
  FileData file_;
  TextureSet none_;
};

// One frame of a playing item: its Advance (the mixing is measured apart).
void ItemUpdate(benchmark::State& state, DS_Sound_Ctrl& item, SceneContext& context) {
  auto object = item.CreateObject(context);
  object->Advance(0.0f);
  float t = 0.0f;
  for (auto _ : state) object->Advance(t += 1.0f / 30.0f);
  state.SetItemsProcessed(state.iterations());
}

void BM_WavItemUpdate(benchmark::State& state) {
  SceneContext context;
  context.sound = audio::SoundOutput::OpenLoopback(kRate);
  if (!context.sound) return state.SkipWithError("no loopback sound output");
  OneFile files(ReadFile(std::filesystem::path(VEL_SOUND_DIR) / "rain.wav"));
  context.resources = &files;
  DS_WAV_Constructor item;
  ItemUpdate(state, item, context);
}
BENCHMARK(BM_WavItemUpdate);

void BM_Mp3ItemUpdate(benchmark::State& state) {
  SceneContext context;
  context.sound = audio::SoundOutput::OpenLoopback(kRate);
  if (!context.sound) return state.SkipWithError("no loopback sound output");
  DS_MP3_Constructor item;
  item.file.data = ReadFile(std::filesystem::path(VEL_SOUND_DIR) / "tune_a.mp3");
  item.file.size = static_cast<std::uint32_t>(item.file.data.size());
  ItemUpdate(state, item, context);
}
BENCHMARK(BM_Mp3ItemUpdate);

void BM_DecodeMp3(benchmark::State& state) {
  const auto bytes = ReadFile(std::filesystem::path(VEL_SOUND_DIR) / "tune_a.mp3");
  std::size_t frames = 0;
  for (auto _ : state) {
    auto pcm = audio::DecodeMp3(bytes, nullptr);
    if (!pcm) return state.SkipWithError("tune_a.mp3 does not decode");
    frames = pcm->Frames();
    benchmark::DoNotOptimize(pcm->samples.data());
  }
  // Items: seconds of sound decoded.
  state.counters["sound_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

// The sound sample scene, its sounds on a loopback output.
struct SoundScene {
  ScenePlayer player;
  std::shared_ptr<audio::SoundOutput> output;
  double time = 0;
  bool Start(std::uint32_t w, std::uint32_t h, std::string* error) {
    const auto bytes = ReadFile(std::filesystem::path(VEL_SCENES_DIR) / "sound.dds");
    output = audio::SoundOutput::OpenLoopback(kRate);
    if (bytes.empty() || !output) {
      *error = "no sound scene or no loopback output";
      return false;
    }
    player.Sound().UseSoundOutput(output);
    if (!player.CreateHeadlessDevice(w, h, error)) return false;
    player.StartScene(bytes);
    player.SetVolume(100, 0);
    return true;
  }
};

void BM_SoundSceneMixSecond(benchmark::State& state) {
  SoundScene scene;
  std::string error;
  if (!scene.Start(64, 36, &error)) return state.SkipWithError(error.c_str());
  std::vector<std::int16_t> mix(kRate / 30 * 2);
  for (auto _ : state) {
    for (int f = 0; f < 30; ++f) {
      scene.player.RenderFrame(static_cast<float>(scene.time += 1.0 / 30.0));
      scene.output->RenderSamples(mix.data(), kRate / 30);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// The mixer's own thread is not involved on a loopback device: CPU time is the cost.
BENCHMARK(BM_SoundSceneMixSecond)->Unit(benchmark::kMillisecond);

void BM_SoundSceneFrame1080p(benchmark::State& state) {
  SoundScene scene;
  std::string error;
  if (!scene.Start(1920, 1080, &error)) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    scene.player.Invalidate();  // one slide and a still picture: draw every frame anyway
    scene.player.RenderFrame(static_cast<float>(scene.time += 1.0 / 30.0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoundSceneFrame1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
