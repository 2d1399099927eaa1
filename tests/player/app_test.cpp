/*
 * Runs PlayerApp from start-up to exit without a real display, device or waiting. The fixture
 * joins a headless display, a manual clock and a fake render host; the app's sleep option records
 * each wait and moves the clock on by it. Run returns once a quit is posted, so most tests post
 * one, or the messages that lead to one, from the onStarted callback. Afterwards they check the
 * host's log, the recorded sleeps, the messages other windows got and the frame deadlines.
 */
#include "player/app.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../platform/win/scoped_user.h"
#include "../platform/win_window/recorder.h"
#include "platform/win/clock.h"
#include "platform/win/headless.h"

namespace vel {
namespace {

using namespace win;

// Records what the spine asks of the render host.
class FakeHost final : public RenderHost {
 public:
  explicit FakeHost(Clock& clock) : clock_(clock) {}
  bool CreateDevice(Window) override {
    // Logged before the result is known, so a refused device still leaves its entry; StartScene
    // does the same before it throws.
    log.push_back("device");
    return deviceOk;
  }
  void StartScene() override {
    log.push_back("scene");
    if (throwOnStart) throw std::runtime_error("bad document");
  }
  void ApplySettings(int position, int, int, int) override { log.push_back("apply " + std::to_string(position)); }
  void RenderFrame() override {
    // Frames are counted rather than logged, so the exact log comparisons do not depend on how
    // many were drawn.
    ++frames;
    if (onFrame) onFrame();
  }
  void ReleaseScene() override { log.push_back("release"); }
  void Pause(bool paused) override { log.push_back(paused ? "pause" : "resume"); }
  void StopSound() override { log.push_back("stop sound"); }
  void OnAudioEvent() override { log.push_back("audio"); }
  double Now() override { return clock_.Now(); }

  std::vector<std::string> log;
  int frames = 0;
  std::function<void()> onFrame;
  bool deviceOk = true;
  bool throwOnStart = false;

 private:
  Clock& clock_;
};

class PlayerAppTest : public ::testing::Test {
 protected:
  PlayerAppTest()
      : display_(std::make_shared<HeadlessDisplay>(1920, 1080)),
        windows_(CreateHeadlessWindowSystem(display_, &clock_)),
        host_(clock_) {}

  PlayerApp MakeApp(std::function<void()> onStarted = {}) {
    PlayerApp::Options o;
    o.sleep = [this](double s) {
      slept_.push_back(s);
      clock_.Advance(s);
    };
    o.onStarted = std::move(onStarted);
    return PlayerApp(*windows_, settings_, host_, o);
  }

  // The order of these members matters: clock_ must exist before windows_ and host_, which are
  // given it, and display_ before windows_, which is created on it.
  vel::testing::FreshUser user_;
  ManualClock clock_{100.0};
  std::shared_ptr<HeadlessDisplay> display_;
  std::unique_ptr<WindowSystem> windows_;
  PlayerSettings settings_;
  FakeHost host_;
  std::vector<double> slept_;
};

TEST_F(PlayerAppTest, OnlyExactlyMinusDDelaysStartUp) {
  for (const std::string line : {"-d", " -d", "-d x", "", "-D"}) {
    slept_.clear();
    PlayerApp app = MakeApp([&] { windows_->PostQuitMessage(0); });
    EXPECT_EQ(app.Run(line), 0);
    // Guards the front() call below, which is undefined on an empty vector. Start-up without the
    // delay still sleeps once, for the hand-over wait of 0.4 s, so the first entry tells the two
    // cases apart.
    ASSERT_GE(slept_.size(), 1u);
    EXPECT_EQ(slept_.front() == 5.0, line == "-d") << "command line '" << line << "'";
  }
}

TEST_F(PlayerAppTest, StartsInOrderAndAttachesUnderTheDesktopHost) {
  Window player;
  PlayerApp app = MakeApp([&] { windows_->PostQuitMessage(0); });
  app.Run("");
  player = app.PlayerWindow();
  EXPECT_EQ(host_.log, (std::vector<std::string>{"device", "scene", "apply 2"}));  // Fill by default
  EXPECT_EQ(slept_.front(), 0.4);  // the hand-over wait
  EXPECT_EQ(windows_->GetClassName(player), kPlayerWindowClass);
}

TEST_F(PlayerAppTest, EarlierPlayerWindowsAreSentClose) {
  const Window host = windows_->FindDesktopHost();
  const Window preview = display_->CreateForeignWindow(host, kPreviewWindowClass, {0, 0, 10, 10});
  const Window older = display_->CreateForeignWindow(host, kPlayerWindowClass, {0, 0, 10, 10});
  PlayerApp app = MakeApp([&] { windows_->PostQuitMessage(0); });
  app.Run("");
  for (const Window w : {preview, older}) {
    const auto got = display_->ReceivedByForeign(w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
  }
}

// The earlier player is the owner of the player selection, whatever its
// class; the new player owns the selection once it runs.
TEST_F(PlayerAppTest, TheOwnerOfThePlayerSelectionIsSentCloseAndTheSelectionTakenOver) {
  const Window host = windows_->FindDesktopHost();
  // A second window system on the same display plays the other program. Its class name is not the
  // player's, so a search by class would miss the window and only the selection leads to it.
  auto earlier = CreateHeadlessWindowSystem(display_, &clock_);
  ASSERT_TRUE(earlier->RegisterClass({"Renamed", [](Window, std::uint32_t, WParam, LParam) { return LResult{0}; }}));
  const Window older = earlier->CreateChildWindow("Renamed", host);
  ASSERT_TRUE(ClaimPlayerSelection(*earlier, older));

  Window owner;
  PlayerApp app = MakeApp([&] {
    // Read inside the callback because the claim has to be seen while the app is running, not
    // after Run has returned.
    owner = windows_->SelectionOwner(PlayerSelection(*windows_));
    windows_->PostQuitMessage(0);
  });
  EXPECT_EQ(app.Run(""), 0);
  EXPECT_THAT(win::testing::Numbers(win::testing::Drain(*earlier)), ::testing::ElementsAre(WM_CLOSE));
  EXPECT_EQ(owner, app.PlayerWindow());
}

// The message box keeps its exact text; stderr also says why loading failed.
TEST_F(PlayerAppTest, AFormatErrorShowsTheMessageAndFails) {
  host_.throwOnStart = true;
  ::testing::internal::CaptureStderr();
  // No callback here: nothing in this test posts a quit, so Run has to return by itself when the
  // scene fails to load.
  PlayerApp app = MakeApp();
  EXPECT_EQ(app.Run(""), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Quorvane: Cannot open file: Wrong file format.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("vellumine: cannot read the scene document: bad document\n"), std::string::npos) << err;
}

TEST_F(PlayerAppTest, NoDeviceEndsStartUpSilently) {
  host_.deviceOk = false;
  ::testing::internal::CaptureStderr();
  PlayerApp app = MakeApp();
  EXPECT_EQ(app.Run(""), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PlayerAppTest, PauseReleasesAndHidesResumeShowsAndCloseQuits) {
  PlayerApp app = MakeApp([&] {
    const Window w = windows_->FindChildWindow(windows_->FindDesktopHost(), kPlayerWindowClass);
    // The three messages are queued together and handled in this order; the close comes last
    // because it ends Run.
    windows_->PostMessage(w, WM_PLAYER_PAUSE, 0, 0);
    windows_->PostMessage(w, WM_PLAYER_RESUME, 0, 0);
    windows_->PostMessage(w, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(app.Run(""), 0);
  // Skips the three start-up entries "device", "scene" and "apply". In the rest, the pause gives
  // "release" and "pause", and the close gives "stop sound" and the second "release".
  const std::vector<std::string> tail(host_.log.begin() + 3, host_.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"release", "pause", "resume", "stop sound", "release"}));
}

TEST_F(PlayerAppTest, FramePacingFollowsThePriorityTable) {
  struct Case {
    int priority;
    double tickAhead;  // a timer tick pushes the deadline two intervals ahead
    double loopAhead;  // a loop frame pushes it one interval ahead
  };
  for (const Case c : {Case{0, 0.020, 0.010}, Case{1, 0.060, 0.030}, Case{2, 0.120, 0.060}}) {
    settings_.SetPriority(c.priority);
    PlayerApp app = MakeApp([&] { windows_->PostQuitMessage(0); });
    app.Run("");
    // Time stands still unless the test advances it, which allows the tight tolerance. With
    // priority 1 the armed deadline is t0 + 0.060; a call at t0 draws nothing, one at t0 + 0.061
    // draws a frame and sets the next deadline 0.030 after that.
    const double t0 = clock_.Now();
    app.ArmFrameTimer();
    EXPECT_NEAR(app.NextFrameDeadline() - t0, c.tickAhead, 1e-9) << "priority " << c.priority;

    const int before = host_.frames;
    app.PaceFrame();  // deadline not passed: no frame
    EXPECT_EQ(host_.frames, before);
    clock_.Advance(c.tickAhead + 0.001);
    app.PaceFrame();
    EXPECT_EQ(host_.frames, before + 1);
    EXPECT_NEAR(app.NextFrameDeadline() - clock_.Now(), c.loopAhead, 1e-9);
  }
}

TEST_F(PlayerAppTest, PaintRendersEvenBeforeTheDeadline) {
  // The callbacks need the app before MakeApp has returned it, so they go through this pointer. It
  // is set before Run, and they are not called earlier.
  PlayerApp* app = nullptr;
  double deadlineAtFrame = 0, timeAtFrame = 0;
  host_.onFrame = [&] {
    deadlineAtFrame = app->NextFrameDeadline();
    timeAtFrame = clock_.Now();
    // Quitting from within the first frame keeps the count at one, so the times captured here
    // belong to the painted frame.
    windows_->PostQuitMessage(0);
  };
  PlayerApp a = MakeApp([&] { windows_->InvalidateWindow(app->PlayerWindow()); });
  app = &a;
  EXPECT_EQ(a.Run(""), 0);
  EXPECT_EQ(host_.frames, 1);
  EXPECT_LT(timeAtFrame, deadlineAtFrame);  // the paint, not the pacing, drew it
}

}  // namespace
}  // namespace vel
