// Listens to the player: OpenAL Soft's wave-file output records what the
// render host plays for a document with a looping WAV item and a two-file
// playlist, in real time, and the recording is checked for its length, the
// level of each sound at the set volume and pan, the playlist's order, and
// silence when muted.
//
// OpenAL reads its configuration once per process, so a global environment
// writes it (wave output into a file of this process) before any test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/scene_player.h"
#include "docload/scene_document.h"
#include "document/json_visitor.h"
#include "platform/audio/riff.h"
#include "tone.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kRate = 44100;

fs::path Dir() { return fs::path(::testing::TempDir()) / ("vellumine_listen_" + std::to_string(::getpid())); }
fs::path Recording() { return Dir() / "recording.wav"; }

class WaveOutputEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(Dir());
    std::ofstream conf(Dir() / "alsoft.conf");
    conf << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = " << kRate
         << "\nhrtf = false\ndither = false\noutput-limiter = false\n\n[wave]\nfile = " << Recording().string() << "\n";
    ::setenv("ALSOFT_CONF", (Dir() / "alsoft.conf").c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
  }
  void TearDown() override { fs::remove_all(Dir()); }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WaveOutputEnvironment);

// A tone on both sides, written as a WAVE file in the test directory.
std::string WriteTone(const char* name, double hz, double seconds) {
  const auto path = Dir() / name;
  const auto bytes = audio::WriteWaveFile(audio::testing::Sine(hz, 0.5, kRate, 2, seconds), 2, kRate);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// One slide without a picture: a looping WAV item (1 kHz, pan 25) and a
// playlist of two 0.4 s tones, 300 Hz then 2.5 kHz.
std::vector<std::uint8_t> Document() {
  auto file = [](const char* name, const std::string& path) {
    return ordered_json{{"name", name}, {"resourceId", 0}, {"module", ""}, {"path", path}};
  };
  ordered_json timeLine = {{"mode", 0}};
  ordered_json wav = {{"DS_WAV_Constructor", {{"wavFile", {{"path", "item.wav"}, {"value", 1u}}}}},
                      {"DS_Sound_Ctrl", {{"volume", 100u}, {"pan", 25u}}},
                      {"DS_ABObj_Constructor", {{"name", "Item"}, {"DS_TimeLineControl", timeLine}}}};
  ordered_json slide = {{"DS_SlideContainer", {{"items", ordered_json::array()}, {"soundItems", {wav}}}}};
  ordered_json audio = ordered_json::array();
  audio.push_back({{"DS_AudioFile", {{"name", "low"}, {"data", file("low.wav", WriteTone("low.wav", 300, 0.4))}}}});
  audio.push_back({{"DS_AudioFile", {{"name", "high"}, {"data", file("high.wav", WriteTone("high.wav", 2500, 0.4))}}}});
  ordered_json files = {{{"path", "item.wav"}, {"value", 1u}, {"files", {{{"file", file("item.wav", WriteTone("item.wav", 1000, 1.0))}}}}}};
  ordered_json json = {{"header", "DOZ v 4.0.0"},
                       {"root", {{"DS_SlideShow_Light", {{"slides", {slide}}, {"audioFiles", audio}}}}},
                       {"resources", {{"DS_DocResManager", {{"files", files}}}}}};
  SceneDocument doc;
  JsonReader reader(json, Dir());
  VisitSceneDocument(reader, doc);
  reader.Finish();
  return WriteSceneDocument(doc);
}

struct Played {
  std::vector<std::int16_t> samples;  // interleaved stereo
  double wallSeconds = 0;             // from opening the output to closing it
};

// Plays the document for `seconds` at 100 frames a second, then closes the
// player, which closes the output and finishes the recording.
Played Play(int volume, int mute, double seconds) {
  const auto document = Document();
  const auto opened = std::chrono::steady_clock::now();
  {
    ScenePlayer player;
    player.Sound().StartSoundOutput();
    if (!player.Sound().Output()) return {};
    std::string error;
    if (!player.CreateHeadlessDevice(32, 32, &error)) return {};
    player.StartScene(document);
    player.SetVolume(volume, mute);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (t > seconds) break;
      player.RenderFrame(static_cast<float>(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Played played;
  played.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  std::ifstream in(Recording(), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  auto wave = audio::ReadWaveFile(bytes, &error);
  EXPECT_TRUE(wave) << error;
  if (!wave) return played;
  EXPECT_EQ(wave->format.channels, 2);
  EXPECT_EQ(wave->format.samplesPerSec, static_cast<std::uint32_t>(kRate));
  EXPECT_EQ(wave->format.bitsPerSample, 16);
  played.samples = audio::PcmFromWave(*wave).samples;
  return played;
}

// The `hz` amplitude of one side over the 50 ms window from frame `from`
// (the test tones fall on the Goertzel bins, 20 Hz apart).
double Amplitude(const std::vector<std::int16_t>& s, int side, std::size_t from, double hz) {
  return audio::testing::ToneAmplitude(s, side, from, kRate / 20, hz, kRate);
}

// Start times (seconds) of the windows, 10 ms apart, where the component
// first rises above `level` after each time it was below it.
std::vector<double> Onsets(const std::vector<std::int16_t>& s, double hz, double level) {
  std::vector<double> onsets;
  bool on = false;
  for (std::size_t f = 0; (f + kRate / 20) * 2 <= s.size(); f += kRate / 100) {
    const bool now = Amplitude(s, 0, f, hz) > level;
    if (now && !on) onsets.push_back(static_cast<double>(f) / kRate);
    on = now;
  }
  return onsets;
}

TEST(Listening, TheItemLoopsAtItsPanAndThePlaylistPlaysInTurnAtTheUsersVolume) {
  const Played p = Play(80, 0, 1.5);
  if (p.samples.empty()) GTEST_SKIP() << "OpenAL Soft's wave output did not open";
  // The recording runs from the output's opening to its closing.
  const double seconds = static_cast<double>(p.samples.size() / 2) / kRate;
  EXPECT_GT(seconds, 1.5);
  EXPECT_NEAR(seconds, p.wallSeconds, 0.3);

  // The item at volume 100 (0) under the primary buffer at volume 80 (-1000):
  // 0.5 x 0.316 = 0.158 on the left; pan 25 (-2500) takes the right side
  // 25 dB further down: 0.00889.
  const auto item = Onsets(p.samples, 1000, 0.05);
  ASSERT_FALSE(item.empty());
  const auto at = static_cast<std::size_t>((item[0] + 0.3) * kRate);
  EXPECT_NEAR(Amplitude(p.samples, 0, at, 1000), 0.158, 0.012);
  EXPECT_NEAR(Amplitude(p.samples, 1, at, 1000), 0.00889, 0.002);
  EXPECT_EQ(item.size(), 1u) << "the loop has no gap";

  // The playlist: graph -800 and primary -1000, -18 dB: 0.5 x 0.126 = 0.063.
  // In turn: low, high, low (wrapped), ... each 0.4 s after the one before.
  std::vector<std::pair<double, int>> starts;
  for (double t : Onsets(p.samples, 300, 0.03)) starts.emplace_back(t, 0);
  for (double t : Onsets(p.samples, 2500, 0.03)) starts.emplace_back(t, 1);
  std::sort(starts.begin(), starts.end());
  ASSERT_GE(starts.size(), 3u) << "low, high, then low again";
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(starts[i].second, static_cast<int>(i % 2));
    if (i > 0) {
      EXPECT_NEAR(starts[i].first - starts[i - 1].first, 0.4, 0.1);  // a frame or a late wake-up
    }
  }
  const std::vector<double> low = {starts[0].first};
  EXPECT_NEAR(low[0], item[0], 0.1) << "the playlist starts with the scene";
  const auto mid = static_cast<std::size_t>((low[0] + 0.2) * kRate);
  EXPECT_NEAR(Amplitude(p.samples, 0, mid, 300), 0.063, 0.006);
  EXPECT_NEAR(Amplitude(p.samples, 1, mid, 300), 0.063, 0.006);
  EXPECT_LT(Amplitude(p.samples, 0, mid, 2500), 0.003);
}

TEST(Listening, MutedThePlayerIsSilent) {
  const Played p = Play(80, 1, 0.8);
  if (p.samples.empty()) GTEST_SKIP() << "OpenAL Soft's wave output did not open";
  EXPECT_GT(p.samples.size() / 2, static_cast<std::size_t>(0.7 * kRate));
  EXPECT_LT(audio::testing::Rms(p.samples, 0, 0, p.samples.size() / 2), 1e-4);
  EXPECT_LT(audio::testing::Rms(p.samples, 1, 0, p.samples.size() / 2), 1e-4);
}

}  // namespace
}  // namespace vel
