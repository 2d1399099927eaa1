// Sound buffers and the media graph on OpenAL Soft's loopback device: the
// samples they mix, their status and positions, and completion through the
// window's message queue.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/sound_output.h"
#include "platform/win/headless.h"
#include "tone.h"

namespace vel::audio {
namespace {

using testing::Rms;
using testing::Sine;

// Plays a known sine tone through the mixer and judges the result by the RMS level of each side
// over a chosen span of frames. The loopback device mixes only when a test asks for samples, so
// rendering is also what moves time on: positions, ends and completion messages come about through
// it, not through waiting. The fixture holds the one output that sound buffers and media graphs
// are built on. A test starts a sound, renders a stretch, then looks at levels, status or the
// window's queue.
constexpr int kRate = 44100;
constexpr double kAmp = 0.5;  // the test tone's peak
// A sine's RMS is its peak over the square root of 2: 0.5 / 1.414 = 0.354.
const double kToneRms = kAmp / std::sqrt(2.0);
// Frames after a start, stop or gain change by which OpenAL's short fades are over.
constexpr std::size_t kSettle = 2048;
// OpenAL dithers its 16-bit output: silence is below -80 dB.
constexpr double kSilence = 1e-4;

class Loopback : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so the tests use output without checking it for
  // null.
  void SetUp() override {
    output = SoundOutput::OpenLoopback(kRate);
    if (!output) GTEST_SKIP() << "OpenAL Soft has no loopback device here";
  }
  // Output is interleaved stereo, two samples per frame: 0.2 s gives 8820 frames in 17640 samples.
  std::vector<std::int16_t> Render(double seconds) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate) * 2);
    output->RenderSamples(out.data(), static_cast<int>(out.size() / 2));
    return out;
  }
  WaveFile Tone(double seconds, int channels = 2) {
    auto s = Sine(1000, kAmp, kRate, channels, seconds);
    std::string error;
    auto wave = ReadWaveFile(WriteWaveFile(s, channels, kRate), &error);
    EXPECT_TRUE(wave) << error;
    return *wave;
  }
  std::shared_ptr<SoundOutput> output;
};

TEST_F(Loopback, BufferVolumeAndPanSetEachSidesLevel) {
  struct Level {
    long volume, pan, primary;
    double left, right;  // expected RMS as a multiple of the tone's
  };
  // -600 mB = 10^(-0.3) = 0.501; -2000 mB = 0.1; pan attenuates the far side.
  const Level levels[] = {
      {0, 0, 0, 1.0, 1.0},
      {-600, 0, 0, 0.501, 0.501},
      {0, 2000, 0, 0.1, 1.0},
      {0, -2000, 0, 1.0, 0.1},
      {-600, 10000, 0, 0.0, 0.501},
      {0, 0, -600, 0.501, 0.501},
      {-10000, 0, 0, 0.0, 0.0},
  };
  // Mono and stereo share one table: at pan 0 a mono tone must reach both sides at full level, not
  // split between them.
  for (int channels : {1, 2}) {
    auto buffer = SoundBuffer::Create(output, Tone(0.5, channels), nullptr);
    ASSERT_TRUE(buffer);
    for (const Level& l : levels) {
      SCOPED_TRACE(::testing::Message() << channels << " ch, volume " << l.volume << " pan " << l.pan
                                      << " primary " << l.primary);
      // The output and the buffer outlive a row and keep their settings, so each row sets all
      // three levels again.
      output->SetPrimaryVolume(l.primary);
      buffer->SetVolume(l.volume);
      buffer->SetPan(l.pan);
      // Starting at 0 keeps the 0.2 s rendered here well inside the 0.5 s tone, whatever the row
      // before played.
      buffer->SetCurrentPosition(0);
      buffer->Play(false);
      auto out = Render(0.2);
      buffer->Stop();
      // OpenAL ramps gain changes over its first mixing steps: measure after them.
      EXPECT_NEAR(Rms(out, 0, kSettle, 8820), l.left * kToneRms, 0.005);
      EXPECT_NEAR(Rms(out, 1, kSettle, 8820), l.right * kToneRms, 0.005);
    }
  }
}

TEST_F(Loopback, BufferStatusFollowsPlayLoopAndEnd) {
  auto buffer = SoundBuffer::Create(output, Tone(0.1), nullptr);
  ASSERT_TRUE(buffer);
  // 0.1 s is 4410 frames of two 16-bit samples, 4 bytes each: 17640 bytes.
  EXPECT_EQ(buffer->Size(), 4410u * 4);
  EXPECT_EQ(buffer->GetStatus(), 0u);
  buffer->Play(true);
  EXPECT_EQ(buffer->GetStatus(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  auto looped = Render(0.35);  // three and a half times through
  // Three passes end at frame 13230, so a tone from there on shows that the buffer wrapped around.
  EXPECT_NEAR(Rms(looped, 0, 13230, 15000), kToneRms, 0.01);
  buffer->Stop();
  EXPECT_EQ(buffer->GetStatus(), 0u);
  EXPECT_NEAR(Rms(Render(0.1), 0, kSettle, 4410), 0.0, kSilence);

  buffer->SetCurrentPosition(0);
  buffer->Play(false);
  EXPECT_EQ(buffer->GetStatus(), DSBSTATUS_PLAYING);
  auto once = Render(0.2);
  // Nobody called Stop: rendering 8820 frames ran past the 4410 of the tone, and that alone clears
  // the status.
  EXPECT_EQ(buffer->GetStatus(), 0u);
  EXPECT_NEAR(Rms(once, 0, 100, 4300), kToneRms, 0.01);
  EXPECT_NEAR(Rms(once, 0, 4410 + kSettle, 8820), 0.0, kSilence);
}

TEST_F(Loopback, GraphPostsCompletionToTheWindowOnceAndReportsPositions) {
  win::ManualClock clock;
  auto display = win::CreateHeadlessDisplay(640, 480);
  auto windows = win::CreateHeadlessWindowSystem(display, &clock);
  // The procedure does nothing because the test takes the posted message straight from the queue
  // with PeekMessage.
  ASSERT_TRUE(windows->RegisterClass({"AudioTest", [](win::Window, std::uint32_t, win::WParam, win::LParam) -> win::LResult { return 0; }}));
  win::CreateWindowParams p;
  p.class_name = "AudioTest";
  p.rect = {0, 0, 10, 10};
  const win::Window window = windows->CreateWindow(p);

  MediaGraph graph(output);
  auto s = Sine(1000, kAmp, kRate, 2, 0.25);
  ASSERT_TRUE(graph.RenderFile(WriteWaveFile(s, 2, kRate), nullptr));
  graph.SetNotifyWindow(windows.get(), window, win::WM_APP);
  // Times are in units of 100 ns: 0.25 s is 2,500,000.
  EXPECT_EQ(graph.GetDuration(), 2'500'000);
  EXPECT_EQ(graph.GetState(), MediaGraph::State::Stopped);
  graph.SetVolume(-600);
  graph.SetBalance(-2000);
  ASSERT_TRUE(graph.Run());
  auto first = Render(0.1);
  EXPECT_NEAR(Rms(first, 0, kSettle, 4410), 0.501 * kToneRms, 0.005);
  // Volume and balance add up on the right side: -600 - 2000 = -2600 mB, or 10^(-1.3) = 0.0501.
  // The left side gets the volume only.
  EXPECT_NEAR(Rms(first, 1, kSettle, 4410), 0.0501 * kToneRms, 0.002);
  EXPECT_NEAR(static_cast<double>(graph.GetCurrentPosition()), 1'000'000, 20'000);
  win::Msg msg;
  EXPECT_FALSE(windows->PeekMessage(msg, win::PM_REMOVE));
  EXPECT_FALSE(graph.GetEvent());

  // With the 0.1 s before, this passes the tone's end at 0.25 s.
  Render(0.3);
  EXPECT_EQ(graph.GetCurrentPosition(), graph.GetStopPosition());
  // Reaching the end does not stop the graph; it stays Running with its position at the stop
  // position.
  EXPECT_EQ(graph.GetState(), MediaGraph::State::Running);
  ASSERT_TRUE(windows->PeekMessage(msg, win::PM_REMOVE));
  EXPECT_EQ(msg.message, win::WM_APP);
  // The message only announces the event; the event itself waits in the graph and is handed out
  // once.
  EXPECT_EQ(graph.GetEvent(), EC_COMPLETE);
  EXPECT_FALSE(graph.GetEvent());
  Render(0.1);
  EXPECT_FALSE(windows->PeekMessage(msg, win::PM_REMOVE));  // once per end

  // Back to the start: it plays again.
  graph.SetCurrentPosition(0);
  // No second Run is needed, since the graph never left the Running state.
  auto again = Render(0.1);
  EXPECT_NEAR(Rms(again, 0, kSettle, 4410), 0.501 * kToneRms, 0.005);
  graph.Stop();
  EXPECT_NEAR(Rms(Render(0.1), 0, kSettle, 4410), 0.0, kSilence);
}

TEST_F(Loopback, GraphRefusesADamagedFileAndStaysEmpty) {
  MediaGraph graph(output);
  const std::vector<std::uint8_t> junk(2000, 0x42);
  std::string error;
  EXPECT_FALSE(graph.RenderFile(junk, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(graph.HasStream());
  EXPECT_FALSE(graph.Run());
  EXPECT_EQ(graph.GetDuration(), 0);
  // Without an output even a well-formed file is refused.
  MediaGraph silent(nullptr);
  EXPECT_FALSE(silent.RenderFile(WriteWaveFile(Sine(1000, kAmp, kRate, 1, 0.01), 1, kRate), &error));
}

}  // namespace
}  // namespace vel::audio
