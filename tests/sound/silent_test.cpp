// No sound device: OpenAL is given a driver list that opens none. The render
// host then plays the sound sample scene silently — its items make no buffer
// or graph, the playlist stays quiet — and says so once on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/scene_player.h"
#include "sound/sound_items.h"

namespace vel {
namespace {

class NoSoundDevice : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("ALSOFT_DRIVERS", "no-such-driver", 1); }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoSoundDevice);

TEST(NoSoundDevice, TheSceneRunsSilentAndThePlayerSaysSoOnce) {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "sound.dds", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bytes.empty());
  ::testing::internal::CaptureStderr();
  for (int run = 0; run < 2; ++run) {
    ScenePlayer player;
    player.Sound().StartSoundOutput();
    EXPECT_EQ(player.Sound().Output(), nullptr);
    std::string error;
    if (!player.CreateHeadlessDevice(32, 32, &error)) {
      ::testing::internal::GetCapturedStderr();
      GTEST_SKIP() << error;
    }
    EXPECT_EQ(player.Sound().Graph(), nullptr);
    player.StartScene(bytes);
    player.SetVolume(100, 0);
    for (int f = 0; f < 10; ++f) EXPECT_TRUE(player.RenderFrame(static_cast<float>(f) / 30.0f));
    player.OnAudioEvent();
    const auto& sounds = player.Root()->slides.at(0)->soundObjects;
    ASSERT_EQ(sounds.size(), 2u);
    auto* wav = dynamic_cast<DS_WAV_Constructor*>(sounds[0]->Constructor());
    auto* mp3 = dynamic_cast<DS_MP3_Constructor*>(sounds[1]->Constructor());
    ASSERT_TRUE(wav && mp3);
    EXPECT_EQ(wav->Buffer(), nullptr);
    EXPECT_EQ(wav->timeLine.visibleDuration.min.Value(), 300u);  // rain.wav: 3 s, read all the same
    EXPECT_EQ(mp3->Graph(), nullptr);
    EXPECT_EQ(mp3->timeLine.visibleDuration.min.Value(), 100u);  // kept as the document has it
    player.Sound().StopPrimary();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "vellumine: no sound device opens; playing without sound\n";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << "said once: " << err;
}

}  // namespace
}  // namespace vel
