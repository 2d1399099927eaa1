// The player-wide sound: the user's volume and mute, and the playlist
// playing its files in turn on the graph's completion, on a loopback output.
#include <gtest/gtest.h>

#include "sound/sound_player.h"
#include "sound_fixture.h"

namespace vel {
namespace {

using audio::testing::Rms;
using audio::testing::Sine;
using test::kRate;

TEST(SoundVolume, UserVolumeAndMuteGiveTheGraphAndPrimaryLevels) {
  struct Case {
    int volume, mute;
    long graph, primary;
  };
  const Case cases[] = {{100, 0, 0, 0},         {0, 0, -4000, -5000},   {50, 0, -2000, -2500},
                        {100, 1, -10000, -10000}, {0, 7, -10000, -10000}, {250, 0, 0, 0},
                        {-3, 0, -4000, -5000}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlaylistVolume(c.volume, c.mute), c.graph) << c.volume << " " << c.mute;
    EXPECT_EQ(PrimaryVolume(c.volume, c.mute), c.primary) << c.volume << " " << c.mute;
  }
}

class PlaylistTest : public test::LoopbackScene {
 protected:
  void SetUp() override {
    test::LoopbackScene::SetUp();
    if (!output) return;
    sound.UseSoundOutput(output);
    sound.StartAudioGraph(nullptr, {});
    sound.ApplyVolume(100, 0);
  }
  static FileData Tone(double amplitude, double seconds) {
    FileData f;
    f.data = audio::WriteWaveFile(Sine(500, amplitude, kRate, 2, seconds), 2, kRate);
    f.size = static_cast<std::uint32_t>(f.data.size());
    return f;
  }
  // Renders `seconds`, answering completions as the window procedure does.
  std::vector<std::int16_t> Play(double seconds) {
    std::vector<std::int16_t> all;
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      auto part = Render(0.01);
      all.insert(all.end(), part.begin(), part.end());
      sound.OnMediaEvent();
    }
    return all;
  }
  SoundPlayer sound;
};

TEST_F(PlaylistTest, FilesPlayInTurnSkippingOneThatDoesNotDecodeAndWrap) {
  // A loud 0.2 s, a damaged file, a quiet 0.2 s.
  const FileData a = Tone(0.5, 0.2), b = Tone(0.1, 0.2);
  FileData damaged;
  damaged.data.assign(500, 0x33);
  damaged.size = 500;
  sound.AddToPlaylist("a", &a);
  sound.AddToPlaylist("damaged", &damaged);
  sound.AddToPlaylist("b", &b);
  sound.NextAudio();
  EXPECT_EQ(sound.PlaylistPosition(), 1u);
  const auto out = Play(0.55);
  auto level = [&](double from) {
    const auto f = static_cast<std::size_t>(from * kRate);
    return Rms(out, 0, f, f + 4410);
  };
  const double loud = 0.5 / std::sqrt(2.0), quiet = 0.1 / std::sqrt(2.0);
  // Each completion is seen within 10 ms; a file starts at the next 10 ms step.
  EXPECT_NEAR(level(0.05), loud, 0.01);
  EXPECT_NEAR(level(0.27), quiet, 0.005);
  EXPECT_NEAR(level(0.43), loud, 0.01);  // wrapped to the first
  EXPECT_EQ(sound.PlaylistPosition(), 1u);
}

TEST_F(PlaylistTest, VolumeAndMuteActOnWhatIsPlaying) {
  const FileData a = Tone(0.5, 2.0);
  sound.AddToPlaylist("a", &a);
  sound.NextAudio();
  const double tone = 0.5 / std::sqrt(2.0);
  // Volume 80: graph -800 and primary -1000, together -18 dB = 0.1259.
  sound.ApplyVolume(80, 0);
  EXPECT_NEAR(Rms(Play(0.2), 0, 4410, 8820), tone * 0.1259, 0.003);
  sound.ApplyVolume(80, 1);
  EXPECT_NEAR(Rms(Play(0.2), 0, 4410, 8820), 0.0, 1e-4);
  sound.ApplyVolume(100, 0);
  EXPECT_NEAR(Rms(Play(0.2), 0, 4410, 8820), tone, 0.005);
  sound.StopPrimary();
  EXPECT_NEAR(Rms(Play(0.2), 0, 4410, 8820), 0.0, 1e-4);
}

TEST_F(PlaylistTest, WithoutAnOutputOrFilesNothingHappens) {
  SoundPlayer silent;
  silent.StartAudioGraph(nullptr, {});
  FileData a = Tone(0.5, 0.1);
  silent.AddToPlaylist("a", &a);
  silent.NextAudio();
  silent.ApplyVolume(100, 0);
  EXPECT_EQ(silent.Graph(), nullptr);
  EXPECT_EQ(silent.FetchMediaEvent(), -1);
  silent.OnMediaEvent();
  silent.StopPrimary();
  sound.NextAudio();  // an empty playlist
  EXPECT_EQ(sound.PlaylistPosition(), 0u);
  EXPECT_FALSE(sound.Graph()->HasStream());
}

}  // namespace
}  // namespace vel
