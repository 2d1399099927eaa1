// The sound sample scene rendered headless with its sound track: the track
// is as long as the frames, repeats exactly, and carries the chime where its
// time line shows it, panned to the right.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/scene_runner.h"
#include "docload/scene_document.h"
#include "params/random.h"
#include "platform/gfx/device.h"
#include "tone.h"

namespace vel {
namespace {

constexpr int kRate = 44100;

std::vector<std::int16_t> RenderTrack(std::uint32_t frames, double fps) {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "sound.dds", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  auto device = gfx::Device::CreateHeadless(64, 36, &error);
  if (!device || bytes.empty()) return {};
  SceneDocument scene = LoadSceneDocument(bytes);
  scene.resources->SetDevice(device.get());
  vel::srand(1);
  SceneRunner runner(*device, *scene.root, scene.resources.get(), fps);
  if (!runner.EnableSoundTrack(kRate)) return {};
  runner.Start();
  for (std::uint32_t n = 0; n < frames; ++n) runner.Update(n);
  return runner.SoundTrack()->Samples();
}

// The `hz` amplitude of one side over 0.1 s from `fromSeconds`.
double Amplitude(const std::vector<std::int16_t>& s, int side, double fromSeconds, double hz) {
  return audio::testing::ToneAmplitude(s, side, static_cast<std::size_t>(fromSeconds * kRate), kRate / 10, hz, kRate);
}

TEST(SoundSampleScene, TheTrackFollowsTheFramesAndTheChimeItsTimeLine) {
  const auto track = RenderTrack(150, 30.0);
  if (track.empty()) GTEST_SKIP() << "no headless device or loopback output";
  ASSERT_EQ(track.size(), std::size_t{5} * kRate * 2);  // 150 frames at 30 fps: 5 s
  EXPECT_EQ(RenderTrack(150, 30.0), track);

  // The chime (880 Hz, 1 s visible, 3 s hidden, no fades) starts with the
  // scene and again after its hidden phase, about 4.1 s in; pan 80 gives a
  // balance of +2400: the left side 24 dB (x 0.063) below the right.
  const double right = Amplitude(track, 1, 0.2, 880), left = Amplitude(track, 0, 0.2, 880);
  EXPECT_GT(right, 0.05);
  EXPECT_NEAR(left / right, 0.063, 0.02);
  EXPECT_LT(Amplitude(track, 1, 2.5, 880), right * 0.1) << "hidden";
  EXPECT_GT(Amplitude(track, 1, 4.3, 880), right * 0.5) << "shown again";
}

}  // namespace
}  // namespace vel
