// The player executable on an X11 desktop: a private Xvfb of 1920 x 1080, a
// fake desktop made with Xlib, the player run as a child process with a
// configuration directory of its own. What a user would see: the wallpaper
// inside the desktop, pause / resume / close from another program, the
// hand-over to a second player, the root window as the desktop when there is
// none, and the message for a document that cannot be read.
#include <gtest/gtest.h>
// Xlib after GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/win/scoped_user.h"
#include "../platform/win_window/x11_client.h"
#include "../platform/win_window/xvfb_server.h"
#include "platform/gfx/bitmap.h"
#include "platform/win/registry.h"
#include "platform/win/x11_error_trap.h"
#include "player/settings.h"
#include "player_process.h"

#ifndef VELLUMINE_PLAYER
#error "VELLUMINE_PLAYER must name the player executable"
#endif

namespace vel {
namespace {

using testing::PlayerProcess;
using testing::WaitFor;

constexpr int kScreenW = 1920, kScreenH = 1080;
// Start-up includes the 400 ms hand-over wait and preparing the scene on a
// software rasteriser (slower still under the sanitizers).
constexpr double kStartTimeout = 60.0;
constexpr double kTimeout = 20.0;
// The fake desktop's flat colour.
constexpr unsigned long kDesktopColour = 0xC040C0;

// ---- looking at the display -----------------------------------------------------------

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

std::optional<Geometry> GetGeometry(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) == 0 || trap.FailedSoFar()) return std::nullopt;
  return Geometry{a.x, a.y, a.width, a.height, a.map_state == IsViewable};
}

std::vector<::Window> Children(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<::Window> out;
  if (XQueryTree(d, w, &root, &parent, &children, &count) != 0) out.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return out;  // bottom of the stacking order first
}

::Window ParentOf(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return 0;
  if (children != nullptr) XFree(children);
  return parent;
}

std::string ClassOf(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) == 0) return {};
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

std::string TitleOf(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  char* name = nullptr;
  if (XFetchName(d, w, &name) == 0 || name == nullptr) return {};
  std::string out = name;
  XFree(name);
  return out;
}

long PidOf(Display* d, ::Window w) {
  win::X11ErrorTrap trap(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &rest, &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    pid = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// Every window of the display, searched from the root.
template <typename Match>
std::vector<::Window> FindWindows(Display* d, Match&& match) {
  std::vector<::Window> out, pending{DefaultRootWindow(d)};
  while (!pending.empty()) {
    const ::Window w = pending.back();
    pending.pop_back();
    for (const ::Window c : Children(d, w)) {
      if (match(c)) out.push_back(c);
      pending.push_back(c);
    }
  }
  return out;
}

std::vector<::Window> PlayerWindows(Display* d) {
  return FindWindows(d, [&](::Window w) { return ClassOf(d, w) == "OrvManager"; });
}

// The root window's picture as the user sees it.
gfx::Bitmap Screenshot(Display* d) {
  gfx::Bitmap shot;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = kScreenW;
  shot.height = kScreenH;
  shot.bgra.resize(static_cast<std::size_t>(kScreenW) * kScreenH * 4);
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const unsigned long p = XGetPixel(image, x, y);  // 24-bit TrueColor: 0xRRGGBB
      std::uint8_t* o = &shot.bgra[(static_cast<std::size_t>(y) * kScreenW + x) * 4];
      o[0] = static_cast<std::uint8_t>(p & 0xFF);
      o[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
      o[2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      o[3] = 0xFF;
    }
  }
  XDestroyImage(image);
  return shot;
}

struct Stats {
  double r = 0, g = 0, b = 0;   // mean channel values
  double lumaSpread = 0;        // standard deviation of the luminance
  double flatFraction = 0;      // share of pixels of exactly `flat`
};

Stats Measure(const gfx::Bitmap& img, int x0, int y0, int x1, int y1, std::uint32_t flat) {
  Stats s;
  double sumL = 0, sumL2 = 0;
  std::size_t n = 0, flatCount = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t p = img.Pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0xFFFFFF;
      const double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      const double l = 0.299 * r + 0.587 * g + 0.114 * b;
      s.r += r;
      s.g += g;
      s.b += b;
      sumL += l;
      sumL2 += l * l;
      if (p == flat) ++flatCount;
      ++n;
    }
  }
  if (n == 0) return s;
  const double dn = static_cast<double>(n);
  s.r /= dn;
  s.g /= dn;
  s.b /= dn;
  s.lumaSpread = std::sqrt(std::max(0.0, sumL2 / dn - (sumL / dn) * (sumL / dn)));
  s.flatFraction = static_cast<double>(flatCount) / dn;
  return s;
}

std::ostream& operator<<(std::ostream& o, const Stats& s) {
  return o << "mean rgb (" << s.r << ", " << s.g << ", " << s.b << "), luma spread " << s.lumaSpread
           << ", flat " << s.flatFraction;
}

// Bytes of every file below `dir`, by relative path.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out[std::filesystem::relative(it->path(), dir).string()] = s.str();
  }
  return out;
}

// ---- the fixture ------------------------------------------------------------------------

class PlayerOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    win::InstallX11ErrorHandler();
    std::string why;
    server_ = win::testing::XvfbServer::Start(&why, "1920x1080x24");
    if (!server_) GTEST_SKIP() << why;
    x_ = std::make_unique<win::testing::RawX11Client>(server_->display_name());
    ASSERT_TRUE(x_->ok());
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.path() / "config";
    std::filesystem::create_directories(config_);
    // These tests look at the desktop: a user who turned the settings
    // dialog off at start-up keeps it clear.
    ASSERT_TRUE(RegistryStore(config_ / "vellumine/registry")
                    .CreateKey(kSettingsKeyPath)
                    ->SetDword(setting_names::kShowDialog, 0));
  }

  Display* d() const { return x_->display(); }

  // Everything the player finds of the user is private to the test.
  std::map<std::string, std::string> Env() const {
    return {{"DISPLAY", server_->display_name()},
            {"XDG_CONFIG_HOME", config_.string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"VELLUMINE_FORCE_2X", ""}};
  }

  std::unique_ptr<PlayerProcess> StartPlayer(const std::vector<std::string>& args = {}) {
    auto p = std::make_unique<PlayerProcess>(VELLUMINE_PLAYER, args, Env(), dir_.path());
    EXPECT_GT(p->pid(), 0);
    return p;
  }

  // `vellumine --send what`: its exit status (-1 when it did not end in time).
  int Send(const std::string& what, std::string* err = nullptr) {
    return testing::RunToEnd(VELLUMINE_PLAYER, {"--send", what}, Env(), dir_.path(), kTimeout, err).value_or(-1);
  }

  // A mapped top-level window of a flat colour, like the desktop of a file
  // manager (typed as the desktop) or an application window.
  ::Window FlatWindow(::Window parent, const char* cls, int x, int y, int w, int h, unsigned long colour,
                      bool desktop) {
    const ::Window win = x_->CreateWindow(parent, cls, x, y, w, h, desktop);
    XSetWindowBackground(d(), win, colour);
    XClearWindow(d(), win);
    XSync(d(), False);
    return win;
  }

  ::Window FakeDesktop() {
    return FlatWindow(x_->root(), "FakeDesktop", 0, 0, kScreenW, kScreenH, kDesktopColour, true);
  }

  // The one viewable player window of process `pid`, once it is there.
  ::Window WaitForPlayerWindow(pid_t pid, double seconds = kStartTimeout) {
    ::Window found = 0;
    WaitFor(
        [&] {
          for (const ::Window w : PlayerWindows(d())) {
            const auto g = GetGeometry(d(), w);
            if (g && g->viewable && PidOf(d(), w) == pid) found = w;
          }
          return found != 0;
        },
        seconds);
    return found;
  }

  // Waits until the screen inside (x0, y0)-(x1, y1) is no longer `flat`
  // (the player has drawn a frame there) and returns the screenshot.
  gfx::Bitmap WaitForPicture(int x0, int y0, int x1, int y1, std::uint32_t flat) {
    gfx::Bitmap shot;
    WaitFor(
        [&] {
          shot = Screenshot(d());
          return Measure(shot, x0, y0, x1, y1, flat).flatFraction < 0.01;
        },
        kStartTimeout);
    return shot;
  }

  std::filesystem::path Save(const gfx::Bitmap& shot, const std::string& name) const {
    const std::filesystem::path path = dir_.path() / name;
    EXPECT_TRUE(gfx::WritePng(shot, path.string()));
    if (const char* keep = std::getenv("VELLUMINE_KEEP_SHOTS"); keep != nullptr && *keep != '\0') {
      std::error_code ec;
      std::filesystem::create_directories(keep, ec);
      std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return path;
  }

  // Declared first, destroyed last: the players and the connection end
  // before the server does.
  std::unique_ptr<win::testing::XvfbServer> server_;
  vel::testing::TempDir dir_;
  std::filesystem::path config_;
  std::unique_ptr<win::testing::RawX11Client> x_;
};

// ---- the tests --------------------------------------------------------------------------

// The player finds the desktop-typed window, puts its OrvManager window into
// it at the desktop's size and draws the storm wallpaper: a picture that is
// neither the desktop's flat colour nor flat, with a dark blue-grey sky.
TEST_F(PlayerOnX11, DrawsTheWallpaperInsideTheDesktopWindow) {
  const ::Window desktop = FakeDesktop();
  const gfx::Bitmap before = Screenshot(d());
  ASSERT_GT(Measure(before, 0, 0, kScreenW, kScreenH, kDesktopColour).flatFraction, 0.99);

  auto player = StartPlayer();
  const ::Window w = WaitForPlayerWindow(player->pid());
  ASSERT_NE(w, 0u) << player->Stderr();
  EXPECT_EQ(ParentOf(d(), w), desktop);
  const auto g = GetGeometry(d(), w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 0);
  EXPECT_EQ(g->y, 0);
  EXPECT_EQ(g->width, kScreenW);
  EXPECT_EQ(g->height, kScreenH);
  EXPECT_EQ(PlayerWindows(d()).size(), 1u);

  const gfx::Bitmap shot = WaitForPicture(0, 0, kScreenW, kScreenH, kDesktopColour);
  Save(shot, "wallpaper.png");
  const Stats all = Measure(shot, 0, 0, kScreenW, kScreenH, kDesktopColour);
  EXPECT_LT(all.flatFraction, 0.01) << all;
  EXPECT_GT(all.lumaSpread, 10.0) << all;  // a picture, not a cleared screen
  // The storm's sky: dark, blue above red, no channel far from the others.
  const Stats sky = Measure(shot, 0, 0, kScreenW, kScreenH / 5, kDesktopColour);
  EXPECT_LT(sky.r + sky.g + sky.b, 3 * 110.0) << sky;
  EXPECT_GT(sky.r + sky.g + sky.b, 3 * 15.0) << sky;
  EXPECT_GE(sky.b, sky.r) << sky;
  EXPECT_LT(std::max({sky.r, sky.g, sky.b}) - std::min({sky.r, sky.g, sky.b}), 60.0) << sky;

  // It keeps animating: a later frame differs (rain, lightning).
  WaitFor([] { return false; }, 0.5);
  const gfx::Bitmap later = Screenshot(d());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < shot.bgra.size(); i += 4) changed += shot.bgra[i + 1] != later.bgra[i + 1];
  EXPECT_GT(changed, 1000u);

  EXPECT_EQ(Send("close"), 0);
  EXPECT_EQ(player->Wait(kTimeout), 0) << player->Stderr();
}

// Messages from another program: pause hides the window (the desktop shows
// again), resume shows it, close ends the player with status 0. A name the
// sender does not know is refused before anything is sent.
TEST_F(PlayerOnX11, PauseResumeAndCloseFromAnotherProcess) {
  std::string err;
  EXPECT_EQ(Send("pause", &err), 1) << "no player runs yet";
  EXPECT_NE(err.find("no running player"), std::string::npos) << err;

  FakeDesktop();
  auto player = StartPlayer();
  const ::Window w = WaitForPlayerWindow(player->pid());
  ASSERT_NE(w, 0u) << player->Stderr();
  WaitForPicture(0, 0, kScreenW, kScreenH, kDesktopColour);

  EXPECT_NE(Send("stop", &err), 0);
  EXPECT_NE(err.find("pause, resume, settings or close"), std::string::npos) << err;
  EXPECT_NE(Send("", &err), 0);
  WaitFor([] { return false; }, 0.3);
  EXPECT_TRUE(player->Running());
  EXPECT_TRUE(GetGeometry(d(), w)->viewable);

  ASSERT_EQ(Send("pause"), 0);
  EXPECT_TRUE(WaitFor([&] { return !GetGeometry(d(), w)->viewable; }, kTimeout));
  const gfx::Bitmap paused = Screenshot(d());
  EXPECT_GT(Measure(paused, 0, 0, kScreenW, kScreenH, kDesktopColour).flatFraction, 0.99)
      << "the desktop shows while the player is paused";
  EXPECT_TRUE(player->Running());

  ASSERT_EQ(Send("resume"), 0);
  EXPECT_TRUE(WaitFor([&] { return GetGeometry(d(), w)->viewable; }, kTimeout));
  EXPECT_TRUE(player->Running());
  WaitFor([] { return false; }, 0.3);  // a few frames
  // The scene was released with the pause: frames go on without it, so the
  // rain stands still.
  const gfx::Bitmap resumed = Screenshot(d());
  WaitFor([] { return false; }, 0.3);
  EXPECT_EQ(Screenshot(d()).bgra, resumed.bgra);

  ASSERT_EQ(Send("close"), 0);
  EXPECT_EQ(player->Wait(kTimeout), 0) << player->Stderr();
  EXPECT_TRUE(WaitFor([&] { return PlayerWindows(d()).empty(); }, kTimeout));
  EXPECT_EQ(Send("resume"), 1) << "the player is gone";
}

// A second player closes the first (which quits normally) and takes its place.
TEST_F(PlayerOnX11, SecondPlayerTakesOverFromTheFirst) {
  const ::Window desktop = FakeDesktop();
  auto first = StartPlayer();
  ASSERT_NE(WaitForPlayerWindow(first->pid()), 0u) << first->Stderr();

  auto second = StartPlayer();
  EXPECT_EQ(first->Wait(kStartTimeout), 0) << first->Stderr();
  const ::Window w = WaitForPlayerWindow(second->pid());
  ASSERT_NE(w, 0u) << second->Stderr();
  EXPECT_EQ(ParentOf(d(), w), desktop);
  EXPECT_TRUE(WaitFor([&] { return PlayerWindows(d()).size() == 1; }, kTimeout));
  const std::vector<::Window> players = PlayerWindows(d());
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(PidOf(d(), players.front()), second->pid());
  EXPECT_TRUE(second->Running());

  ASSERT_EQ(Send("close"), 0);
  EXPECT_EQ(second->Wait(kTimeout), 0) << second->Stderr();
}

// Without a desktop window the player is the desktop itself: a child of the
// root at the screen's size that stays below application windows, those open
// before it started and those opened later.
TEST_F(PlayerOnX11, WithoutADesktopWindowThePlayerStaysBelowApplications) {
  constexpr unsigned long kEarly = 0x20A040, kLate = 0x2040E0;
  const ::Window early = FlatWindow(x_->root(), "Early", 100, 100, 500, 300, kEarly, false);
  auto player = StartPlayer();
  const ::Window w = WaitForPlayerWindow(player->pid());
  ASSERT_NE(w, 0u) << player->Stderr();
  EXPECT_EQ(ParentOf(d(), w), x_->root());
  const auto g = GetGeometry(d(), w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, kScreenW);
  EXPECT_EQ(g->height, kScreenH);

  const ::Window late = FlatWindow(x_->root(), "Late", 900, 500, 400, 300, kLate, false);
  auto stackIndex = [&](::Window of) {
    const std::vector<::Window> order = Children(d(), x_->root());
    return std::find(order.begin(), order.end(), of) - order.begin();
  };
  // Many frames later (each frame may restack the player) it is still below both.
  gfx::Bitmap shot = WaitForPicture(700, 0, kScreenW, 400, 0);
  WaitFor([] { return false; }, 1.0);
  shot = Screenshot(d());
  EXPECT_LT(stackIndex(w), stackIndex(early));
  EXPECT_LT(stackIndex(w), stackIndex(late));
  EXPECT_EQ(Measure(shot, 100, 100, 600, 400, kEarly).flatFraction, 1.0);
  EXPECT_EQ(Measure(shot, 900, 500, 1300, 800, kLate).flatFraction, 1.0);
  const Stats outside = Measure(shot, 0, 850, kScreenW, kScreenH, 0);
  EXPECT_GT(outside.lumaSpread, 5.0) << "the wallpaper shows around the windows: " << outside;
  Save(shot, "root_desktop.png");

  // An application raised above the player later stays above it too.
  x_->Raise(early);
  WaitFor([] { return false; }, 0.3);
  EXPECT_LT(stackIndex(w), stackIndex(early));

  ASSERT_EQ(Send("close"), 0);
  EXPECT_EQ(player->Wait(kTimeout), 0) << player->Stderr();
}

// A file that is no scene document: the message box "Quorvane" with the
// format error, the player ends with status 1 once it is closed, and the
// settings the user had are untouched.
TEST_F(PlayerOnX11, AnUnreadableDocumentShowsTheFormatErrorAndKeepsTheSettings) {
  {
    PlayerSettings settings(RegistryStore(config_ / "vellumine" / "registry"),
                            config_ / "autostart" / "Vellumine.desktop");
    settings.SetPriority(2);
    settings.SetPicturePosition(1);
    settings.SetLanguage(2);
    settings.SetVolume(40);
    settings.SetMute(0);
  }
  const auto before = Snapshot(config_ / "vellumine");
  ASSERT_FALSE(before.empty());

  const std::filesystem::path garbage = dir_.path() / "garbage.dds";
  {
    std::ofstream out(garbage, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) >> 3));
  }
  FakeDesktop();
  auto player = StartPlayer({"--scene", garbage.string()});
  std::vector<::Window> boxes;
  ASSERT_TRUE(WaitFor(
      [&] {
        boxes = FindWindows(d(), [&](::Window c) {
          const auto g = GetGeometry(d(), c);
          return TitleOf(d(), c) == "Quorvane" && g && g->viewable;
        });
        return !boxes.empty() || !player->Running();
      },
      kStartTimeout));
  ASSERT_EQ(boxes.size(), 1u) << player->Stderr();
  Save(Screenshot(d()), "format_error.png");
  // Modal: the player waits for the user.
  WaitFor([] { return false; }, 0.3);
  EXPECT_TRUE(player->Running());

  x_->SendClientMessage(boxes.front(), "WM_PROTOCOLS", static_cast<long>(XInternAtom(d(), "WM_DELETE_WINDOW", False)));
  EXPECT_EQ(player->Wait(kTimeout), 1) << player->Stderr();
  EXPECT_TRUE(WaitFor([&] { return PlayerWindows(d()).empty(); }, kTimeout));
  EXPECT_EQ(Snapshot(config_ / "vellumine"), before);
}

// Without a display the same document gives the same message on stderr when
// rendering headless, and no frame.
TEST(PlayerHeadless, AnUnreadableDocumentIsReportedOnStderr) {
  vel::testing::TempDir dir;
  const std::filesystem::path garbage = dir.path() / "garbage.dds";
  std::ofstream(garbage, std::ios::binary) << "DOZ v 4.0.0 but nothing that follows makes sense";
  std::string err;
  const auto status = testing::RunToEnd(
      VELLUMINE_PLAYER, {"--render", (dir.path() / "frames").string(), "--frames", "2", "--scene", garbage.string()},
      {{"DISPLAY", ""}, {"XDG_CONFIG_HOME", (dir.path() / "config").string()}}, dir.path(), kStartTimeout, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Quorvane: Cannot open file: Wrong file format."), std::string::npos) << err;
  // The reason, as the scene tool gives it too.
  EXPECT_NE(err.find("cannot read the scene document: the document ends early"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames" / "frame_00000.png"));
}

}  // namespace
}  // namespace vel
