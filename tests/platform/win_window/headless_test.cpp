// The message queue, timers, window tree and cross-program messages, on the
// headless display with a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/win/headless.h"
#include "platform/win/message_client.h"
#include "platform/win/window.h"
#include "recorder.h"

namespace vel::win {
namespace {

using testing::Recorder;
using ::testing::ElementsAre;

// Holds one headless display, a window system on it and a Recorder as window procedure. Time
// stands still unless a test moves the clock, so timer results are exact. system keeps a pointer
// to clock, which is declared first and therefore outlives it.
class HeadlessWindows : public ::testing::Test {
 protected:
  HeadlessWindows() {
    display = CreateHeadlessDisplay(1280, 720);
    system = CreateHeadlessWindowSystem(display, &clock);
    // The Recorder's procedure dereferences this pointer for WM_CLOSE, WM_PAINT and WM_DESTROY, so
    // it is set before any window exists.
    recorder.system = system.get();
    EXPECT_TRUE(system->RegisterClass(recorder.Class(kPlayerWindowClass)));
  }

  Window Create(Window parent = {}, Rect rect = {0, 0, 640, 360}) {
    CreateWindowParams p;
    p.class_name = kPlayerWindowClass;
    p.parent = parent;
    p.rect = rect;
    return system->CreateWindow(p);
  }

  // The player's loop: peek with removal, dispatch, or let 5 ms pass. Returns the
  // WM_QUIT code, or -1 if `max_passes` ran out first.
  long RunLoop(int max_passes, std::vector<Msg>* seen = nullptr) {
    Msg msg;
    system->PeekMessage(msg, PM_NOREMOVE);
    // Each pass either handles one message or advances the clock by 5 ms, so 100 passes cover at
    // most 0.5 s of simulated time.
    for (int i = 0; i < max_passes; ++i) {
      if (system->PeekMessage(msg, PM_REMOVE)) {
        if (seen != nullptr) seen->push_back(msg);
        if (msg.message == WM_QUIT) return static_cast<long>(msg.wParam);
        system->DispatchMessage(msg);
      } else {
        clock.Sleep(0.005);
      }
    }
    return -1;
  }

  ManualClock clock;
  std::shared_ptr<HeadlessDisplay> display;
  std::unique_ptr<WindowSystem> system;
  Recorder recorder;
};

TEST_F(HeadlessWindows, PostedMessagesKeepTheirOrderAndPeekWithoutRemovalLeavesThem) {
  const Window w = Create();
  ASSERT_TRUE(w);
  ASSERT_TRUE(system->PostMessage(w, WM_APP, 1, 10));
  ASSERT_TRUE(system->PostMessage(w, WM_COMMAND, 2, 20));
  ASSERT_TRUE(system->PostMessage(w, WM_APP + 5, 3, 30));

  Msg msg;
  ASSERT_TRUE(system->PeekMessage(msg, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_APP);
  ASSERT_TRUE(system->PeekMessage(msg, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_APP);

  std::vector<Msg> got = testing::Drain(*system);
  ASSERT_THAT(testing::Numbers(got), ElementsAre(WM_APP, WM_COMMAND, WM_APP + 5));
  EXPECT_EQ(got[1].wParam, 2u);
  EXPECT_EQ(got[1].lParam, 20);
  EXPECT_EQ(got[1].hwnd, w);
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));
  // Each was dispatched to the class procedure.
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_APP, WM_COMMAND, WM_APP + 5));
}

// The quit is posted between two messages but is retrieved after both: a quit waits until no
// posted message is left.
TEST_F(HeadlessWindows, QuitComesAfterPostedMessagesAndEndsTheLoop) {
  const Window w = Create();
  system->PostMessage(w, WM_APP, 0, 0);
  system->PostQuitMessage(3);
  system->PostMessage(w, WM_COMMAND, 0, 0);
  std::vector<Msg> seen;
  EXPECT_EQ(RunLoop(100, &seen), 3);
  EXPECT_THAT(testing::Numbers(seen), ElementsAre(WM_APP, WM_COMMAND, WM_QUIT));
  // The Recorder would answer a message it received with its number plus 1000, so zero means that
  // no procedure ran.
  EXPECT_FALSE(system->DispatchMessage(seen.back()));  // WM_QUIT is never dispatched
  EXPECT_EQ(RunLoop(10), -1);                        // and retrieved once
}

// WM_CLOSE goes from the Recorder to DefWindowProc, which destroys the window; the WM_DESTROY this
// sends makes the Recorder post quit code 0, and that ends the loop.
TEST_F(HeadlessWindows, WmCloseThroughTheDefaultProcedureDestroysAndQuits) {
  const Window w = Create();
  system->PostMessage(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunLoop(100), 0);
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_CLOSE, WM_DESTROY));
  EXPECT_FALSE(system->IsWindow(w));
}

// Messages are retrieved by kind, not by age: at 0.5 s the timer has been due since 0.03 s and the
// window is waiting for paint, yet the message posted last comes first.
TEST_F(HeadlessWindows, PostedThenPaintThenTimer) {
  const Window w = Create();
  system->SetTimer(w, 1, 30);
  system->ShowWindow(w, true);  // exposes the window
  clock.Set(0.5);
  system->PostMessage(w, WM_APP, 0, 0);
  std::vector<Msg> got = testing::Drain(*system);
  // Paint is retrieved once; the overdue timer yields one message, not many.
  EXPECT_THAT(testing::Numbers(got), ElementsAre(WM_APP, WM_PAINT, WM_TIMER));
  EXPECT_EQ(got[2].wParam, 1u);

  // Peeking without removal must not use up the pending paint. The clock has not moved, so the
  // timer adds nothing here.
  system->InvalidateWindow(w);
  Msg msg;
  ASSERT_TRUE(system->PeekMessage(msg, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_PAINT));
}

TEST_F(HeadlessWindows, TimerFiresAtItsPeriodOnTheManualClock) {
  const Window w = Create();
  clock.Set(10.0);
  ASSERT_EQ(system->SetTimer(w, 1, 30), 1u);
  std::vector<double> fired;
  Msg msg;
  // Steps 6, 12, 18, 24, 30 and 36 fall on multiples of 30 ms, so six messages are due by 200 ms;
  // the next would come at 210 ms.
  for (int step = 0; step <= 40; ++step) {  // 10.000 .. 10.200 in 5 ms steps
    clock.Set(10.0 + step * 0.005);
    while (system->PeekMessage(msg, PM_REMOVE)) {
      if (msg.message == WM_TIMER) fired.push_back(clock.Now() - 10.0);
    }
  }
  ASSERT_EQ(fired.size(), 6u);
  for (std::size_t i = 0; i < fired.size(); ++i) EXPECT_NEAR(fired[i], 0.030 * static_cast<double>(i + 1), 1e-9);

  // A long stall gives one message, and the timer keeps its 30 ms grid.
  clock.Set(11.001);
  // The grid from 10.000 has points at 10.990 and 11.020. The missed points up to 10.990 collapse
  // into one message, and the next stays due at 11.020 instead of moving to 11.031.
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_TIMER));
  clock.Set(11.019);
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));
  clock.Set(11.020);
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_TIMER));

  // Setting the timer again restarts it from now with the new period.
  clock.Set(11.025);
  // 60 ms from 11.025 is 11.085. The old grid would have fired at 11.050 and 11.080, so silence at
  // 11.080 shows that the old schedule is gone.
  system->SetTimer(w, 1, 60);
  clock.Set(11.080);
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));
  clock.Set(11.085);
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_TIMER));

  EXPECT_TRUE(system->KillTimer(w, 1));
  EXPECT_FALSE(system->KillTimer(w, 1));
  clock.Set(20.0);
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));
}

TEST_F(HeadlessWindows, TimerPeriodHasAFloorAndNeedsAnOwnWindow) {
  const Window w = Create();
  // A period of zero is raised to 10 ms: nothing at 9 ms, a message at 10 ms.
  system->SetTimer(w, 1, 0);
  clock.Set(0.009);
  Msg msg;
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));
  clock.Set(0.010);
  EXPECT_TRUE(system->PeekMessage(msg, PM_REMOVE));
  // Zero reports failure, since a timer needs a window that belongs to this window system; neither
  // the root nor an empty handle does.
  EXPECT_EQ(system->SetTimer(display->Root(), 1, 30), 0u);
  EXPECT_EQ(system->SetTimer(Window{}, 1, 30), 0u);
}

// Timer 2 is set first but is due at 50 ms, timer 1 at 20 ms, so the due time decides and not the
// order of setting. Timer 1 would also have been due at 40 and 60 ms, yet it gives one message.
TEST_F(HeadlessWindows, TwoTimersComeEarliestFirst) {
  const Window w = Create();
  system->SetTimer(w, 2, 50);
  system->SetTimer(w, 1, 20);
  clock.Set(0.060);
  std::vector<Msg> got = testing::Drain(*system);
  ASSERT_THAT(testing::Numbers(got), ElementsAre(WM_TIMER, WM_TIMER));
  EXPECT_EQ(got[0].wParam, 1u);
  EXPECT_EQ(got[1].wParam, 2u);
}

// Two window procedures nest: the outer one sends WM_USER to the Recorder's window and has the
// reply, WM_USER plus 1000, in hand before it returns its own 7.
TEST_F(HeadlessWindows, SendMessageRunsTheProcedureNow) {
  const Window w = Create();
  std::vector<std::string> order;
  ASSERT_TRUE(system->RegisterClass(WindowClass{"Nested", [&](Window, std::uint32_t m, WParam, LParam) -> LResult {
                                                  order.push_back("nested " + std::to_string(m));
                                                  // A procedure may send to another window in turn.
                                                  if (m == WM_APP) {
                                                    order.push_back("inner result " +
                                                                    std::to_string(system->SendMessage(w, WM_USER, 0, 0)));
                                                  }
                                                  return 7;
                                                }}));
  CreateWindowParams p;
  p.class_name = "Nested";
  const Window n = system->CreateWindow(p);
  EXPECT_EQ(system->SendMessage(n, WM_APP, 0, 0), 7);
  EXPECT_THAT(order, ElementsAre("nested 32768", "inner result " + std::to_string(WM_USER + 1000)));
  Msg msg;
  EXPECT_FALSE(system->PeekMessage(msg, PM_REMOVE));  // nothing went through the queue
  EXPECT_EQ(system->SendMessage(Window{}, WM_APP, 0, 0), 0);
}

TEST_F(HeadlessWindows, DestroyWindowSendsWmDestroyParentFirstAndDropsItsMessages) {
  const Window parent = Create();
  const Window child = Create(parent);
  ASSERT_TRUE(child);
  system->PostMessage(child, WM_APP, 0, 0);
  system->PostMessage(parent, WM_APP, 0, 0);
  system->SetTimer(child, 1, 10);

  ASSERT_TRUE(system->DestroyWindow(parent));
  // One call destroys the whole tree: the parent's procedure hears of it first, then the child's,
  // and nothing else is recorded.
  ASSERT_EQ(recorder.log.size(), 2u);
  EXPECT_EQ(recorder.log[0], (testing::Received{parent, WM_DESTROY, 0, 0}));
  EXPECT_EQ(recorder.log[1], (testing::Received{child, WM_DESTROY, 0, 0}));
  EXPECT_FALSE(system->IsWindow(parent));
  EXPECT_FALSE(system->IsWindow(child));
  EXPECT_FALSE(system->DestroyWindow(parent));

  // The two WM_DESTROY procedures each posted a quit; nothing of the windows is left.
  clock.Set(1.0);
  // Repeated quits merge into one message. The clock is far past the child's 10 ms timer, which
  // would be due by now if it still existed.
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_QUIT));
  // A message retrieved before its window went away is not dispatched.
  EXPECT_EQ(system->DispatchMessage(Msg{child, WM_APP, 0, 0, 0}), 0);
  EXPECT_EQ(recorder.log.size(), 2u);
}

// The display removes the desktop together with the window below it, as if the desktop's program
// had gone away. The player gets WM_DESTROY without a WM_CLOSE first, and the Recorder's quit then
// ends the loop with 0.
TEST_F(HeadlessWindows, AParentVanishingUnderUsDestroysOurChild) {
  const Window desktop = display->CreateForeignWindow(display->Root(), "Desktop", {0, 0, 1280, 720}, true);
  const Window w = system->CreateChildWindow(kPlayerWindowClass, desktop);
  ASSERT_TRUE(w);
  display->DestroyAnyWindow(desktop);
  EXPECT_EQ(RunLoop(10), 0);
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_DESTROY));
  EXPECT_FALSE(system->IsWindow(w));
}

// Four of the seven messages are dropped: 5000, WM_COMMAND, WM_DESTROY and -1. The recorded
// WM_DESTROY comes after WM_CLOSE, so it stems from the default procedure and not from the one the
// client sent.
TEST_F(HeadlessWindows, OnlyPauseResumeAndCloseArriveFromOtherPrograms) {
  const Window w = Create();
  display->SendClientMessage(w, WM_PLAYER_PAUSE, 1, 2);
  display->SendClientMessage(w, 5000, 0, 0);
  display->SendClientMessage(w, WM_COMMAND, 419, 0);
  display->SendClientMessage(w, WM_PLAYER_RESUME, 0, 0);
  display->SendClientMessage(w, WM_DESTROY, 0, 0);
  display->SendClientMessage(w, -1, 0, 0);
  display->SendClientMessage(w, WM_CLOSE, 0, 0);
  std::vector<Msg> got = testing::Drain(*system);
  ASSERT_THAT(testing::Numbers(got), ElementsAre(WM_PLAYER_PAUSE, WM_PLAYER_RESUME, WM_CLOSE, WM_QUIT));
  EXPECT_EQ(got[0].wParam, 1u);
  EXPECT_EQ(got[0].lParam, 2);
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_PLAYER_PAUSE, WM_PLAYER_RESUME, WM_CLOSE, WM_DESTROY));
}

TEST_F(HeadlessWindows, DesktopHostIsTheDesktopWindowElseTheRoot) {
  EXPECT_EQ(system->FindDesktopHost(), display->Root());
  // Our own window under the root is desktop-typed too, but never the host.
  const Window wallpaper = system->CreateChildWindow(kPlayerWindowClass, display->Root());
  ASSERT_TRUE(wallpaper);
  EXPECT_EQ(system->FindDesktopHost(), display->Root());

  const Window frame = display->CreateForeignWindow(display->Root(), "Frame", {0, 0, 1280, 720});
  const Window desktop = display->CreateForeignWindow(frame, "Desktop", {0, 0, 1280, 720}, true);
  EXPECT_EQ(system->FindDesktopHost(), desktop);
  // Remembered while it exists: a second desktop does not replace it.
  const Window later = display->CreateForeignWindow(display->Root(), "Desktop", {0, 0, 1280, 720}, true);
  EXPECT_EQ(system->FindDesktopHost(), desktop);
  // Removing the frame takes the remembered desktop with it, so the search runs anew and finds the
  // second one.
  display->DestroyAnyWindow(frame);
  EXPECT_EQ(system->FindDesktopHost(), later);
  display->DestroyAnyWindow(later);
  EXPECT_EQ(system->FindDesktopHost(), display->Root());
}

TEST_F(HeadlessWindows, ChildOfTheHostIsSizedToItAndKeptOnTopOfItsSiblings) {
  const Window desktop = display->CreateForeignWindow(display->Root(), "Desktop", {0, 20, 1280, 720}, true);
  const Window icons = display->CreateForeignWindow(desktop, "Icons", {0, 0, 1280, 700});
  const Window w = system->CreateChildWindow(kPlayerWindowClass, system->FindDesktopHost());
  ASSERT_TRUE(w);
  Rect r;
  ASSERT_TRUE(system->GetWindowRect(w, &r));
  // The host covers 20 to 720 vertically in screen coordinates. The child fills it, and
  // GetWindowRect reports the child in screen coordinates too, not relative to its parent.
  EXPECT_EQ(r, (Rect{0, 20, 1280, 720}));
  EXPECT_EQ(system->GetParent(w), desktop);
  EXPECT_FALSE(system->IsWindowVisible(w));
  system->ShowWindow(w, true);
  EXPECT_TRUE(system->IsWindowVisible(w));

  // The player was created after the icons and so starts above them. Raising the icons or lowering
  // the player puts a sibling above it again.
  EXPECT_FALSE(system->HasSiblingAbove(w));
  system->BringToTop(icons);
  EXPECT_TRUE(system->HasSiblingAbove(w));
  system->BringToTop(w);
  EXPECT_FALSE(system->HasSiblingAbove(w));
  system->SendToBottom(w);
  EXPECT_TRUE(system->HasSiblingAbove(w));
}

// Under the root the siblings are ordinary applications. The app created later lies above the
// wallpaper, yet HasSiblingAbove says no and BringToTop reports success without changing the
// order, so code that keeps the player on top has no effect here. The last entry of Children is
// the topmost window.
TEST_F(HeadlessWindows, WallpaperWindowUnderTheRootIsNeverRaisedOverApplications) {
  const Window w = system->CreateChildWindow(kPlayerWindowClass, display->Root());
  const Window app = display->CreateForeignWindow(display->Root(), "App", {0, 0, 100, 100});
  EXPECT_FALSE(system->HasSiblingAbove(w));
  EXPECT_TRUE(system->BringToTop(w));
  EXPECT_EQ(display->Children(display->Root()).back(), app);
}

TEST_F(HeadlessWindows, SendToPlayerFindsThePlayerOfAnotherProgram) {
  const Window desktop = display->CreateForeignWindow(display->Root(), "Desktop", {0, 0, 1280, 720}, true);
  const Window player = system->CreateChildWindow(kPlayerWindowClass, desktop);
  ASSERT_TRUE(player);

  // A second window system on the same display stands for the other program. It has registered no
  // class and owns no window.
  std::unique_ptr<WindowSystem> client = CreateHeadlessWindowSystem(display, &clock);
  for (const char* name : {"pause", "resume", "close"}) {
    const std::optional<std::uint32_t> message = PlayerMessageFromName(name);
    ASSERT_TRUE(message) << name;
    EXPECT_TRUE(SendToPlayer(*client, *message)) << name;
  }
  // All three messages were waiting before the loop began. The close ends the player, so the send
  // after it finds nobody.
  EXPECT_EQ(RunLoop(100), 0);
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_PLAYER_PAUSE, WM_PLAYER_RESUME, WM_CLOSE, WM_DESTROY));
  EXPECT_FALSE(SendToPlayer(*client, WM_PLAYER_PAUSE));
}

TEST_F(HeadlessWindows, SendToPlayerFallsBackToAnyWindowOfThePlayerClass) {
  const Window app = display->CreateForeignWindow(display->Root(), "Frame", {0, 0, 800, 600});
  const Window player = Create(app);  // e.g. `--window` inside a window-manager frame
  ASSERT_TRUE(player);
  std::unique_ptr<WindowSystem> client = CreateHeadlessWindowSystem(display, &clock);
  // No window is desktop-typed, so the host is the root and the player is a grandchild of it.
  // FindChildWindow sees direct children only, which leaves the search by class over all windows.
  EXPECT_EQ(client->FindChildWindow(client->FindDesktopHost(), kPlayerWindowClass), Window{});
  EXPECT_TRUE(SendToPlayer(*client, WM_PLAYER_PAUSE));
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_PLAYER_PAUSE));
}

// The host is searched for each player class, and WM_CLOSE is posted to the match. The preview
// belongs to another program, so the message shows up in what the display recorded for that window
// and not in system's queue.
TEST_F(HeadlessWindows, StartingPlayerClosesEarlierPlayersUnderTheHost) {
  const Window desktop = display->CreateForeignWindow(display->Root(), "Desktop", {0, 0, 1280, 720}, true);
  const Window preview = display->CreateForeignWindow(desktop, kPreviewWindowClass, {0, 0, 1280, 720});
  display->CreateForeignWindow(desktop, "Other", {0, 0, 10, 10});
  const Window host = system->FindDesktopHost();
  const Window found = system->FindChildWindow(host, kPreviewWindowClass);
  ASSERT_EQ(found, preview);
  EXPECT_EQ(system->FindChildWindow(host, kPlayerWindowClass), Window{});
  EXPECT_TRUE(system->PostMessage(found, WM_CLOSE, 0, 0));
  const std::vector<Msg> received = display->ReceivedByForeign(preview);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, WM_CLOSE);
}

// The player is found by the selection it owns, not by a class name that any
// program can give its windows: a decoy of the player's class above the real
// player gets nothing.
TEST_F(HeadlessWindows, SendToPlayerPrefersTheOwnerOfThePlayerSelection) {
  const Window desktop = display->CreateForeignWindow(display->Root(), "Desktop", {0, 0, 1280, 720}, true);
  const Window player = system->CreateChildWindow(kPlayerWindowClass, desktop);
  ASSERT_TRUE(player);
  // Created after the player and thus above it, so a search by class meets the decoy first.
  const Window decoy = display->CreateForeignWindow(desktop, kPlayerWindowClass, {0, 0, 10, 10});
  std::unique_ptr<WindowSystem> client = CreateHeadlessWindowSystem(display, &clock);
  ASSERT_EQ(client->FindChildWindow(desktop, kPlayerWindowClass), decoy);

  EXPECT_EQ(client->SelectionOwner(PlayerSelection(*client)), Window{});
  EXPECT_FALSE(client->SetSelectionOwner(PlayerSelection(*client), decoy)) << "only own windows";
  ASSERT_TRUE(ClaimPlayerSelection(*system, player));
  EXPECT_EQ(client->SelectionOwner("_VELLUMINE_PLAYER_S0"), player);
  EXPECT_EQ(FindRunningPlayer(*client), player);
  EXPECT_TRUE(SendToPlayer(*client, WM_PLAYER_PAUSE));
  EXPECT_THAT(testing::Numbers(testing::Drain(*system)), ElementsAre(WM_PLAYER_PAUSE));
  EXPECT_TRUE(display->ReceivedByForeign(decoy).empty());

  // The ownership goes with the window; the class is the fallback again.
  system->DestroyWindow(player);
  EXPECT_EQ(client->SelectionOwner(PlayerSelection(*client)), Window{});
  EXPECT_EQ(FindRunningPlayer(*client), decoy);
}

// Another program can send messages faster than the player takes them: the
// queue keeps at most kMaxQueuedMessages, drops the rest with one message on
// stderr, and takes messages again once it has room.
TEST_F(HeadlessWindows, TheQueueIsBoundedAndSaysOnceThatItDrops) {
  const Window w = Create();
  ::testing::internal::CaptureStderr();
  // This is 500 more than fit; the surplus is dropped when the first peek takes the messages in.
  for (std::size_t i = 0; i < kMaxQueuedMessages + 500; ++i) display->SendClientMessage(w, WM_PLAYER_PAUSE, 0, 0);
  Msg msg;
  ASSERT_TRUE(system->PeekMessage(msg, PM_NOREMOVE));  // takes in what arrived
  EXPECT_FALSE(system->PostMessage(w, WM_APP, 0, 0)) << "a full queue refuses posts too";
  std::size_t queued = 0;
  while (system->PeekMessage(msg, PM_REMOVE)) ++queued;
  for (std::size_t i = 0; i < 500; ++i) display->SendClientMessage(w, WM_PLAYER_PAUSE, 0, 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(queued, kMaxQueuedMessages);
  EXPECT_TRUE(system->PostMessage(w, WM_APP, 0, 0));
  // The 500 sent after the queue was emptied, plus the one posted just above.
  EXPECT_EQ(testing::Drain(*system).size(), 501u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("message queue"), std::string::npos) << err;
}

// Names match exactly: a capital letter, a trailing space, an empty string or a message number in
// digits is refused.
TEST(PlayerMessageNames, OnlyTheThreeCommandsAreKnown) {
  EXPECT_EQ(PlayerMessageFromName("pause"), WM_PLAYER_PAUSE);
  EXPECT_EQ(PlayerMessageFromName("resume"), WM_PLAYER_RESUME);
  EXPECT_EQ(PlayerMessageFromName("close"), WM_CLOSE);
  for (const char* bad : {"", "Pause", "pause ", "quit", "1026"}) EXPECT_FALSE(PlayerMessageFromName(bad)) << bad;
}

// The fixture has already registered the player class, so a second registration fails. An empty
// name and a missing procedure are refused as well, and 999999 is a handle that no window has.
TEST_F(HeadlessWindows, ClassesAndWindowCreationRefuseBadInput) {
  EXPECT_FALSE(system->RegisterClass(recorder.Class(kPlayerWindowClass)));  // twice
  EXPECT_FALSE(system->RegisterClass(WindowClass{"", recorder.Class("x").proc}));
  EXPECT_FALSE(system->RegisterClass(WindowClass{"NoProc", nullptr}));
  CreateWindowParams p;
  p.class_name = "Unregistered";
  EXPECT_FALSE(system->CreateWindow(p));
  EXPECT_FALSE(system->CreateChildWindow(kPlayerWindowClass, Window{999999}));
  EXPECT_FALSE(system->PostMessage(Window{999999}, WM_CLOSE, 0, 0));
}

// Without an override there is one monitor as large as the 1280 by 720 display. The second
// injected one spans 1920 to 3200, so it is 1280 wide and touches the first. Passing nullopt ends
// the override.
TEST_F(HeadlessWindows, MonitorsAreTheRenderSizeUnlessInjected) {
  EXPECT_EQ(system->Monitors(), (MonitorList{Monitor{1, Rect{0, 0, 1280, 720}}}));
  const MonitorList two{Monitor{1, Rect{0, 0, 1920, 1080}}, Monitor{2, Rect{1920, 0, 3200, 1024}}};
  system->OverrideMonitors(two);
  EXPECT_EQ(system->Monitors(), two);
  system->OverrideMonitors(std::nullopt);
  EXPECT_EQ(system->Monitors().size(), 1u);
}

TEST_F(HeadlessWindows, MessageBoxPrintsCaptionAndText) {
  ::testing::internal::CaptureStderr();
  // Returns IDOK without waiting for input, and prints the caption before the text although the
  // text is the first argument.
  EXPECT_EQ(system->MessageBox("Cannot open file: Wrong file format.", "Quorvane", MB_ICONERROR), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quorvane: Cannot open file: Wrong file format.\n");
}

TEST_F(HeadlessWindows, OtherThreadsMayPostToOurWindows) {
  const Window w = Create();
  constexpr int kCount = 2000;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) system->PostMessage(w, WM_APP, static_cast<WParam>(i), 0);
  });
  // The main thread retrieves while the worker posts, so the queue is used from both sides at
  // once. One poster's messages have to keep their order, hence got[i] equals i.
  std::vector<WParam> got;
  Msg msg;
  while (got.size() < kCount) {
    if (system->PeekMessage(msg, PM_REMOVE) && msg.message == WM_APP) got.push_back(msg.wParam);
  }
  // Joined before the ASSERTs: a fatal failure returns at once, and destroying a joinable
  // std::thread ends the process.
  worker.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], static_cast<WParam>(i));
}

}  // namespace
}  // namespace vel::win
