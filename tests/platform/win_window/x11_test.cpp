// The X11 backend against a private Xvfb: the desktop host, windows of other
// programs, messages between programs, monitors, and X errors that must not
// end the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// Xlib after GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "platform/win/message_client.h"
#include "platform/win/window.h"
#include "recorder.h"
#include "x11_client.h"
#include "xvfb_server.h"

namespace vel::win {
namespace {

using testing::RawX11Client;
using testing::Recorder;
using ::testing::ElementsAre;

// Upper limit in seconds for a wait on the X server; a wait whose condition holds earlier returns
// then.
constexpr double kTimeout = 5.0;

// Runs each test against its own X server with two connections: system, the window system under
// test, and other, a plain Xlib client standing for the rest of the desktop. What one connection
// does reaches the other as events, so tests pump messages until the result shows.
class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server = testing::XvfbServer::Start(&why);
    // A server that does not start skips the test and gives the reason; failing to connect to a
    // running one is an error.
    if (!server) GTEST_SKIP() << why;
    std::string error;
    system = CreateX11WindowSystem(nullptr, &error, name());
    ASSERT_TRUE(system) << error;
    recorder.system = system.get();
    ASSERT_TRUE(system->RegisterClass(recorder.Class(kPlayerWindowClass)));
    other = std::make_unique<RawX11Client>(server->display_name());
    ASSERT_TRUE(other->ok());
  }

  const char* name() const { return server->display_name().c_str(); }

  // Retrieves and dispatches messages of `sys` until `done` holds or time runs out.
  static bool PumpUntil(WindowSystem& sys, const std::function<bool()>& done, std::vector<Msg>* seen = nullptr) {
    SteadyClock clock;
    while (clock.Now() < kTimeout) {
      Msg msg;
      // Takes everything that is queued before asking done, so a WM_QUIT posted by the last
      // dispatch still lands in seen.
      while (sys.PeekMessage(msg, PM_REMOVE)) {
        if (seen != nullptr) seen->push_back(msg);
        sys.DispatchMessage(msg);
      }
      if (done()) return true;
      // Waits in slices of 10 ms, so done is asked again even when no message arrives.
      sys.WaitMessage(0.01);
    }
    return done();
  }

  Window Player(Window parent) {
    const Window w = system->CreateChildWindow(kPlayerWindowClass, parent);
    EXPECT_TRUE(w);
    return w;
  }

  // Order matters: the connections close before the server stops.
  std::unique_ptr<testing::XvfbServer> server;
  std::unique_ptr<WindowSystem> system;
  std::unique_ptr<RawX11Client> other;
  Recorder recorder;
};

TEST(X11WithoutDisplay, CreationFailsWithAClearError) {
  std::string error;
  EXPECT_EQ(CreateX11WindowSystem(nullptr, &error, ":4242.0-not-a-display"), nullptr);
  EXPECT_THAT(error, ::testing::HasSubstr("cannot open the X display"));
  EXPECT_THAT(error, ::testing::HasSubstr(":4242.0-not-a-display"));
  // The sending side opens a connection of its own and reports the same failure by returning
  // false.
  EXPECT_FALSE(SendToPlayer(WM_PLAYER_PAUSE, &error, ":4242.0-not-a-display"));

  // No DISPLAY at all.
  const char* saved = std::getenv("DISPLAY");
  // Copied first, because unsetenv may invalidate the pointer from getenv. DISPLAY has to be put
  // back for whatever runs later in this process.
  const std::string restore = saved != nullptr ? saved : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(CreateX11WindowSystem(nullptr, &error), nullptr);
  EXPECT_THAT(error, ::testing::HasSubstr("DISPLAY is not set"));
  if (saved != nullptr) setenv("DISPLAY", restore.c_str(), 1);
}

TEST_F(X11Windows, DesktopHostIsTheDesktopTypedWindowElseTheRoot) {
  EXPECT_EQ(system->FindDesktopHost(), system->GetRootWindow());
  // A window of ours under the root is desktop-typed but not the host.
  const Window wallpaper = Player(system->GetRootWindow());
  EXPECT_EQ(system->FindDesktopHost(), system->GetRootWindow());
  system->DestroyWindow(wallpaper);

  // Found by walking the tree: root > frame > desktop.
  const ::Window frame = other->CreateWindow(other->root(), "Frame", 0, 0, 1280, 720);
  const ::Window desktop = other->CreateWindow(frame, "Desktop", 0, 20, 1280, 700, true);
  EXPECT_EQ(system->FindDesktopHost(), Window{desktop});
  // Destroying the frame destroys the desktop inside it, so the host found before is no longer
  // valid and the root takes over.
  other->Destroy(frame);
  EXPECT_EQ(system->FindDesktopHost(), system->GetRootWindow());

  // Found through the window manager's client list when it sits deeper than the walk goes.
  ::Window parent = other->root();
  // Four nested frames put the desktop five levels below the root. The walk stops short of that,
  // so the root is the answer until the client list names the window.
  for (int i = 0; i < 4; ++i) parent = other->CreateWindow(parent, "Frame", 0, 0, 1280, 720);
  const ::Window deep = other->CreateWindow(parent, "Desktop", 0, 0, 1280, 720, true);
  EXPECT_EQ(system->FindDesktopHost(), system->GetRootWindow());
  other->SetClientList({deep});
  EXPECT_EQ(system->FindDesktopHost(), Window{deep});
}

TEST_F(X11Windows, PlayerWindowIsAChildOfTheHostSizedToIt) {
  const ::Window desktop = other->CreateWindow(other->root(), "Desktop", 0, 20, 1280, 700, true);
  const ::Window icons = other->CreateWindow(desktop, "Icons", 0, 0, 1280, 700);
  const Window host = system->FindDesktopHost();
  ASSERT_EQ(host, Window{desktop});
  const Window w = Player(host);
  Rect r;
  ASSERT_TRUE(system->GetWindowRect(w, &r));
  // The desktop starts at y 20 and is 700 high, so its bottom edge is 720; the child has the same
  // rectangle in screen coordinates.
  EXPECT_EQ(r, (Rect{0, 20, 1280, 720}));
  EXPECT_EQ(system->GetParent(w), host);
  EXPECT_EQ(system->GetClassName(w), kPlayerWindowClass);

  // Another program sees our class as WM_CLASS.
  XClassHint hint{};
  // XGetClassHint allocates both strings, and the caller releases them with XFree.
  ASSERT_NE(XGetClassHint(other->display(), static_cast<::Window>(w.id), &hint), 0);
  EXPECT_STREQ(hint.res_class, kPlayerWindowClass);
  XFree(hint.res_name);
  XFree(hint.res_class);

  // Shown: visible and asked to paint.
  EXPECT_FALSE(system->IsWindowVisible(w));
  system->ShowWindow(w, true);
  EXPECT_TRUE(system->IsWindowVisible(w));
  // The paint request starts as an event from the server, so it is awaited; no other message may
  // have reached the procedure before it.
  EXPECT_TRUE(PumpUntil(*system, [&] { return !recorder.log.empty(); }));
  EXPECT_EQ(recorder.log.front().message, WM_PAINT);

  // Stacking among the host's children.
  EXPECT_FALSE(system->HasSiblingAbove(w));
  other->Raise(icons);
  EXPECT_TRUE(system->HasSiblingAbove(w));
  EXPECT_TRUE(system->BringToTop(w));
  EXPECT_FALSE(system->HasSiblingAbove(w));
}

TEST_F(X11Windows, AnotherProcessSendsPauseResumeCloseInOrder) {
  const ::Window desktop = other->CreateWindow(other->root(), "Desktop", 0, 0, 1280, 720, true);
  const Window w = Player(system->FindDesktopHost());
  ASSERT_EQ(system->GetParent(w), Window{desktop});

  // Numbers other programs may not send, and foreign message types, are dropped.
  other->SendClientMessage(static_cast<::Window>(w.id), "_VELLUMINE_MESSAGE", 5000);
  other->SendClientMessage(static_cast<::Window>(w.id), "_VELLUMINE_MESSAGE", WM_COMMAND, 419);
  other->SendClientMessage(static_cast<::Window>(w.id), "_VELLUMINE_MESSAGE", WM_DESTROY);
  other->SendClientMessage(static_cast<::Window>(w.id), "_SOMEONE_ELSE", WM_CLOSE);

  // An Xlib connection cannot be shared across fork, so the child opens its own through
  // SendToPlayer and touches neither system nor other.
  const pid_t child = fork();
  if (child == 0) {
    // A separate process with its own connection, as `vellumine --send` is.
    const bool ok = SendToPlayer(WM_PLAYER_PAUSE, nullptr, name()) && SendToPlayer(WM_PLAYER_RESUME, nullptr, name()) &&
                    SendToPlayer(WM_CLOSE, nullptr, name());
    // _exit leaves without returning into the test framework, so the child neither tears down the
    // fixture nor flushes output that the parent has buffered.
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // The parent handles no events while it waits here, so sending has to succeed without any answer
  // from the player.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::vector<Msg> seen;
  ASSERT_TRUE(PumpUntil(*system, [&] { return !system->IsWindow(w); }, &seen));
  // The four messages sent first are missing here, although they were sent before the child's.
  EXPECT_THAT(testing::Numbers(seen), ElementsAre(WM_PLAYER_PAUSE, WM_PLAYER_RESUME, WM_CLOSE, WM_QUIT));
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_PLAYER_PAUSE, WM_PLAYER_RESUME, WM_CLOSE, WM_DESTROY));
}

TEST_F(X11Windows, SendToPlayerFindsAPlayerOutsideTheHostByClass) {
  std::string error;
  EXPECT_FALSE(SendToPlayer(WM_PLAYER_PAUSE, &error, name()));
  EXPECT_THAT(error, ::testing::HasSubstr("no running player"));

  const ::Window frame = other->CreateWindow(other->root(), "Frame", 0, 0, 800, 600);
  // The frame is not desktop-typed, so the root is the host and the player lies one level too deep
  // for a search among the host's children; it is found by its class alone.
  const Window w = Player(Window{frame});
  EXPECT_TRUE(SendToPlayer(WM_PLAYER_PAUSE, &error, name()));
  std::vector<Msg> seen;
  EXPECT_TRUE(PumpUntil(*system, [&] { return !seen.empty(); }, &seen));
  EXPECT_EQ(seen.front().message, WM_PLAYER_PAUSE);
  EXPECT_EQ(seen.front().hwnd, w);
}

TEST_F(X11Windows, StartingPlayerClosesAnEarlierPreviewPlayer) {
  other->CreateWindow(other->root(), "Desktop", 0, 0, 1280, 720, true);
  // The earlier player: another connection with its own window system.
  std::string error;
  std::unique_ptr<WindowSystem> earlier = CreateX11WindowSystem(nullptr, &error, name());
  ASSERT_TRUE(earlier) << error;
  Recorder earlier_log;
  // Each window system needs its own Recorder, because the procedure posts the quit to the system
  // it points to.
  earlier_log.system = earlier.get();
  ASSERT_TRUE(earlier->RegisterClass(earlier_log.Class(kPreviewWindowClass)));
  const Window preview = earlier->CreateChildWindow(kPreviewWindowClass, earlier->FindDesktopHost());
  ASSERT_TRUE(preview);

  const Window host = system->FindDesktopHost();
  EXPECT_EQ(system->FindChildWindow(host, kPlayerWindowClass), Window{});
  const Window found = system->FindChildWindow(host, kPreviewWindowClass);
  ASSERT_EQ(found, preview);
  EXPECT_TRUE(system->PostMessage(found, WM_CLOSE, 0, 0));

  // Both sides run in this one process, so each has to be pumped: earlier to act on WM_CLOSE, then
  // system until it too sees the window gone.
  EXPECT_TRUE(PumpUntil(*earlier, [&] { return !earlier->IsWindow(preview); }));
  EXPECT_THAT(earlier_log.Messages(), ElementsAre(WM_CLOSE, WM_DESTROY));
  EXPECT_TRUE(PumpUntil(*system, [&] { return !system->IsWindow(found); }));
}

TEST_F(X11Windows, TopLevelWindowCloseButtonBecomesWmClose) {
  CreateWindowParams p;
  p.class_name = kPlayerWindowClass;
  p.title = "Vellumine";
  p.rect = {0, 0, 320, 200};
  const Window w = system->CreateWindow(p);
  ASSERT_TRUE(w);
  // This is what a window manager sends for the close button. Atoms are the same for all clients
  // of a server, so the one interned through other means the same to system.
  other->SendClientMessage(static_cast<::Window>(w.id), "WM_PROTOCOLS",
                           static_cast<long>(XInternAtom(other->display(), "WM_DELETE_WINDOW", False)));
  EXPECT_TRUE(PumpUntil(*system, [&] { return !system->IsWindow(w); }));
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_CLOSE, WM_DESTROY));
}

// A request that names a destroyed window makes the server send an error, and Xlib's default
// handler then ends the process. Each call has to turn that into its own failure value: false, an
// empty handle, an empty string or 0.
TEST_F(X11Windows, VanishedWindowsOfOtherProgramsFailSoftly) {
  const ::Window gone = other->CreateWindow(other->root(), "Gone", 0, 0, 100, 100);
  other->Destroy(gone);
  const Window w{gone};
  Rect r;
  EXPECT_FALSE(system->IsWindow(w));
  EXPECT_FALSE(system->GetWindowRect(w, &r));
  EXPECT_EQ(system->GetClassName(w), "");
  EXPECT_FALSE(system->PostMessage(w, WM_CLOSE, 0, 0));
  EXPECT_EQ(system->SendMessage(w, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(system->BringToTop(w));
  EXPECT_FALSE(system->HasSiblingAbove(w));
  EXPECT_FALSE(system->ShowWindow(w, true));
  EXPECT_FALSE(system->GetParent(w));
  EXPECT_EQ(system->FindChildWindow(w, kPlayerWindowClass), Window{});
  EXPECT_FALSE(system->CreateChildWindow(kPlayerWindowClass, w));
  CreateWindowParams p;
  p.class_name = kPlayerWindowClass;
  p.parent = w;
  p.rect = {0, 0, 10, 10};
  EXPECT_FALSE(system->CreateWindow(p));
  // The connection is still good.
  EXPECT_TRUE(Player(system->GetRootWindow()));
}

// The server destroys the player's window together with the desktop around it. No WM_CLOSE comes
// first, but the procedure still gets its WM_DESTROY, on which the Recorder posts the quit.
TEST_F(X11Windows, HostDestroyedUnderThePlayerDestroysThePlayerWindow) {
  const ::Window desktop = other->CreateWindow(other->root(), "Desktop", 0, 0, 1280, 720, true);
  const Window w = Player(system->FindDesktopHost());
  other->Destroy(desktop);
  EXPECT_TRUE(PumpUntil(*system, [&] { return !system->IsWindow(w); }));
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_DESTROY));
}

// Any client can send any event to our windows: a made-up DestroyNotify,
// ConfigureNotify or button release must neither end nor resize the player.
TEST_F(X11Windows, EventsOtherClientsMakeUpAreIgnored) {
  const Window w = Player(system->FindDesktopHost());
  const ::Window xw = static_cast<::Window>(w.id);
  XEvent destroy{};
  destroy.xdestroywindow.type = DestroyNotify;
  destroy.xdestroywindow.event = xw;
  destroy.xdestroywindow.window = xw;
  XEvent configure{};
  configure.xconfigure.type = ConfigureNotify;
  configure.xconfigure.event = xw;
  configure.xconfigure.window = xw;
  configure.xconfigure.width = configure.xconfigure.height = 3;
  XEvent button{};
  button.xbutton.type = ButtonRelease;
  button.xbutton.window = xw;
  button.xbutton.button = Button3;
  for (XEvent* e : {&destroy, &configure, &button}) {
    // The mask picks the clients that have selected such events on the window, which is how
    // genuine ones are delivered. The server marks whatever comes through XSendEvent, so a
    // receiver can tell the difference.
    XSendEvent(other->display(), xw, False, StructureNotifyMask | ButtonReleaseMask, e);
  }
  // Events from one client arrive in the order sent. Once this pause is seen, the three before it
  // have been dealt with, so their absence from the log is a result and not a matter of timing. A
  // client message also travels through XSendEvent, so the server's mark alone must not rule it
  // out.
  other->SendClientMessage(xw, "_VELLUMINE_MESSAGE", WM_PLAYER_PAUSE);  // a real message, last

  std::vector<Msg> seen;
  ASSERT_TRUE(PumpUntil(*system, [&] { return !seen.empty(); }, &seen));
  EXPECT_THAT(testing::Numbers(seen), ElementsAre(WM_PLAYER_PAUSE));
  EXPECT_TRUE(system->IsOwnWindow(w));
  EXPECT_THAT(recorder.Messages(), ElementsAre(WM_PLAYER_PAUSE));
}

// `--send` reaches the owner of the player selection even when another
// client puts a window of the player's class above it.
TEST_F(X11Windows, SendToPlayerPrefersTheSelectionOwnerOverADecoy) {
  const ::Window desktop = other->CreateWindow(other->root(), "Desktop", 0, 0, 1280, 720, true);
  const Window w = Player(system->FindDesktopHost());
  const ::Window decoy = other->CreateWindow(desktop, kPlayerWindowClass, 0, 0, 10, 10);
  // The decoy was created later and lies above the player, so a search by class alone would pick
  // it.
  ASSERT_EQ(system->FindChildWindow(Window{desktop}, kPlayerWindowClass), Window{decoy});
  ASSERT_TRUE(ClaimPlayerSelection(*system, w));
  EXPECT_EQ(PlayerSelection(*system), "_VELLUMINE_PLAYER_S0");

  const pid_t child = fork();
  if (child == 0) _exit(SendToPlayer(WM_PLAYER_PAUSE, nullptr, name()) ? 0 : 1);
  ASSERT_GT(child, 0);
  int status = 0;
  // The player processes nothing meanwhile: the server itself answers who owns the selection, so
  // the child needs no reply from this process.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<Msg> seen;
  ASSERT_TRUE(PumpUntil(*system, [&] { return !seen.empty(); }, &seen));
  EXPECT_EQ(seen.front().hwnd, w);
  EXPECT_EQ(seen.front().message, WM_PLAYER_PAUSE);

  // The server drops the ownership with the window.
  system->DestroyWindow(w);
  EXPECT_EQ(system->SelectionOwner(PlayerSelection(*system)), Window{});
}

TEST_F(X11Windows, MonitorsComeFromRandr) {
  EXPECT_EQ(system->Monitors(), (MonitorList{Monitor{1, Rect{0, 0, 1280, 720}}}));

  // Two virtual monitors side by side over the one screen.
  Display* d = other->display();
  int major = 0, minor = 0;
  // Version 1.5 becomes 105 and passes, while 1.4 becomes 104 and skips the rest.
  if (!XRRQueryVersion(d, &major, &minor) || major * 100 + minor < 105) GTEST_SKIP() << "RandR 1.5 needed";
  // As `xrandr --setmonitor`: LEFT takes over the screen's output, whose automatic
  // monitor then goes away; RIGHT is a monitor without an output.
  XRRScreenResources* res = XRRGetScreenResources(d, other->root());
  ASSERT_TRUE(res != nullptr && res->noutput > 0);
  const char* names[] = {"LEFT", "RIGHT"};
  const int xs[] = {0, 640};
  for (int i = 0; i < 2; ++i) {
    // The last argument is the number of outputs to reserve room for: one for LEFT, none for
    // RIGHT.
    XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    m->name = XInternAtom(d, names[i], False);
    if (i == 0) m->outputs[0] = res->outputs[0];
    m->x = xs[i];
    m->y = 0;
    m->width = 640;
    m->height = 720;
    m->mwidth = 170;
    m->mheight = 190;
    XRRSetMonitor(d, other->root(), m);
    XFree(m);
  }
  XRRFreeScreenResources(res);
  // Makes sure the server has both monitors before system asks over its own connection.
  XSync(d, False);
  MonitorList monitors = system->Monitors();
  std::vector<Rect> rects;
  for (const Monitor& m : monitors) rects.push_back(m.rect);
  // The comparison leaves the order of the monitors open. RIGHT begins at x 640 and is 640 wide,
  // so its right edge is 1280.
  EXPECT_THAT(rects, ::testing::UnorderedElementsAre(Rect{0, 0, 640, 720}, Rect{640, 0, 1280, 720}));
  EXPECT_NE(monitors[0].handle, monitors[1].handle);
}

// MessageBox blocks the test until the box is closed, so the closing has to come from inside:
// while the box is open, timer messages still reach the Ticker procedure, and its third tick acts
// as the user.
TEST_F(X11Windows, MessageBoxIsModalButTimersKeepRunning) {
  int ticks = 0;
  bool closed_it = false;
  ASSERT_TRUE(system->RegisterClass(WindowClass{"Ticker", [&](Window, std::uint32_t m, WParam, LParam) -> LResult {
                                                  if (m != WM_TIMER) return 0;
                                                  // Frames would be rendered here; after a few,
                                                  // the user closes the box.
                                                  if (++ticks == 3) {
                                                    std::string error;
                                                    // The test has no handle to the box, so a separate
                                                    // client looks it up by class.
                                                    auto user = CreateX11WindowSystem(nullptr, &error, name());
                                                    const Window box = user->FindWindowByClass("VellumineMessage");
                                                    if (box) {
                                                      other->SendClientMessage(
                                                          static_cast<::Window>(box.id), "WM_PROTOCOLS",
                                                          static_cast<long>(
                                                              XInternAtom(other->display(), "WM_DELETE_WINDOW", False)));
                                                      closed_it = true;
                                                    }
                                                  }
                                                  return 0;
                                                }}));
  CreateWindowParams p;
  p.class_name = "Ticker";
  p.rect = {0, 0, 10, 10};
  const Window ticker = system->CreateWindow(p);
  ASSERT_EQ(system->SetTimer(ticker, 1, 10), 1u);

  // Closing the box through the window manager's message also yields IDOK.
  EXPECT_EQ(system->MessageBox("Cannot open file: Wrong file format.", "Quorvane", MB_ICONERROR), IDOK);
  EXPECT_TRUE(closed_it);
  // Not exactly three, because the timer may fire again before the close message is handled.
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(system->FindWindowByClass("VellumineMessage"), Window{});
}

}  // namespace
}  // namespace vel::win
