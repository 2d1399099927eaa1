// The desktop icons over the playing wallpaper, end to end: the player on a
// private Xvfb with openbox, with pcmanfm drawing the desktop (and then with
// no file manager, on the root window), a temporary home with files on its
// desktop, real pointer and key input through XTest. Screenshots of every
// step are written to $VELLUMINE_ICON_SHOTS when it names a folder.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "desktop/icons_files.h"
#include "platform/gfx/bitmap.h"
#include "platform/win/registry.h"
#include "platform/win_window/xvfb_server.h"
#include "player/settings.h"
#include "player_x11/player_process.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing::PlayerProcess;
using testing::WaitFor;

using testing::Slurp;
using testing::Write;

// The program's path on $PATH, or empty.
std::string OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  for (std::string d; std::getline(ss, d, ':');) {
    if (access((fs::path(d) / program).c_str(), X_OK) == 0) return (fs::path(d) / program).string();
  }
  return {};
}

// One cell of the icon grid holds an icon 48 pixels wide centred in 106
// pixels, 4 pixels below the position: its picture's centre.
struct Spot {
  int x, y;
};
Spot IconCentre(int px, int py) { return {px + 53, py + 28}; }

class IconsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    openbox_ = OnPath("openbox");
    pcmanfmPath_ = OnPath("pcmanfm");
    if (openbox_.empty() || pcmanfmPath_.empty()) GTEST_SKIP() << "openbox or pcmanfm not installed";
    std::string why;
    xvfb_ = win::testing::XvfbServer::Start(&why, "800x600x24");
    if (!xvfb_) GTEST_SKIP() << why;
    char tmpl[] = "/tmp/vellumine-icons-x11-XXXXXX";
    home_ = mkdtemp(tmpl);
    desktop_ = home_ / "Desktop";
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) Write(desktop_ / f, "text");
    // These tests look at the desktop: the settings dialog stays closed at
    // start-up, as for a user who turned it off.
    ASSERT_TRUE(RegistryStore(home_ / ".config/vellumine/registry")
                    .CreateKey(kSettingsKeyPath)
                    ->SetDword(setting_names::kShowDialog, 0));
    // A handler for text/plain that writes the file it got to a marker.
    const fs::path script = home_ / "handler.sh";
    Write(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + (home_ / "opened").string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    Write(home_ / ".local/share/applications/vel-open.desktop",
          "[Desktop Entry]\nType=Application\nName=Open\nExec=" + script.string() +
              " %f\nMimeType=text/plain;\nNoDisplay=true\n");
    Write(home_ / ".config/mimeapps.list", "[Default Applications]\ntext/plain=vel-open.desktop\n");
    env_ = {{"DISPLAY", xvfb_->display_name()},
            {"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DATA_HOME", (home_ / ".local/share").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"XDG_RUNTIME_DIR", ""},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"GIO_USE_VFS", "local"},
            {"NO_AT_BRIDGE", "1"}};
    display_ = XOpenDisplay(xvfb_->display_name().c_str());
    ASSERT_NE(display_, nullptr);
    wm_ = std::make_unique<PlayerProcess>(openbox_, std::vector<std::string>{}, env_, home_);
    // The window manager is up once it names its check window on the root.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(WaitFor(
        [&] {
          Atom type;
          int format;
          unsigned long n = 0, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, AnyPropertyType, &type, &format,
                             &n, &after, &data);
          if (data) XFree(data);
          return n == 1;
        },
        15))
        << wm_->Stderr();
  }

  void TearDown() override {
    player_.reset();
    pcmanfm_.reset();
    wm_.reset();
    if (display_) XCloseDisplay(display_);
    if (!home_.empty()) fs::remove_all(home_);
  }

  void StartPcmanfm() {
    pcmanfm_ = std::make_unique<PlayerProcess>(pcmanfmPath_, std::vector<std::string>{"--desktop"}, env_, home_);
    ASSERT_TRUE(WaitFor([&] { return HasWindowOfClass("pcmanfm"); }, 15)) << "pcmanfm drew no desktop: " << pcmanfm_->Stderr();
  }

  void StartPlayer() {
    player_ = std::make_unique<PlayerProcess>(VELLUMINE_PLAYER, std::vector<std::string>{}, env_, home_);
    ASSERT_TRUE(WaitFor([&] { return HasWindowOfClass("OrvManager"); }, 20)) << player_->Stderr();
  }

  bool HasWindowOfClass(const char* cls) {
    std::vector<::Window> todo{DefaultRootWindow(display_)};
    while (!todo.empty()) {
      const ::Window w = todo.back();
      todo.pop_back();
      XClassHint hint{};
      if (XGetClassHint(display_, w, &hint)) {
        const bool match = (hint.res_class && std::string(hint.res_class).find(cls) != std::string::npos) ||
                           (hint.res_name && std::string(hint.res_name) == cls);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        if (match) {
          XWindowAttributes a;
          if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return true;
        }
      }
      ::Window root, parent, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(display_, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) todo.push_back(children[i]);
        if (children) XFree(children);
      }
    }
    return false;
  }

  gfx::Bitmap Shot(const std::string& name) {
    XSync(display_, False);
    const ::Window root = DefaultRootWindow(display_);
    XWindowAttributes a;
    XGetWindowAttributes(display_, root, &a);
    gfx::Bitmap bm;
    XImage* img = XGetImage(display_, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return bm;
    bm.width = a.width;
    bm.height = a.height;
    bm.bgra.resize(static_cast<std::size_t>(a.width) * a.height * 4);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        std::uint8_t* d = &bm.bgra[(static_cast<std::size_t>(y) * a.width + x) * 4];
        d[0] = p & 0xFF;
        d[1] = (p >> 8) & 0xFF;
        d[2] = (p >> 16) & 0xFF;
        d[3] = 255;
      }
    XDestroyImage(img);
    if (const char* dir = std::getenv("VELLUMINE_ICON_SHOTS")) {
      fs::create_directories(dir);
      gfx::WritePng(bm, (fs::path(dir) / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                          "-" + name + ".png"))
                            .string());
    }
    return bm;
  }

  static int Brightness(const gfx::Bitmap& bm, Spot s) {
    const std::uint32_t p = bm.Pixel(static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y));
    return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    usleep(60 * 1000);
  }
  void Button(int button, bool down) {
    XTestFakeButtonEvent(display_, button, down, 0);
    XSync(display_, False);
    usleep(60 * 1000);
  }
  void Click(Spot s) {
    MoveTo(s.x, s.y);
    Button(1, true);
    Button(1, false);
  }
  void Key(KeySym k) {
    const KeyCode code = XKeysymToKeycode(display_, k);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    usleep(40 * 1000);
  }
  void Drag(Spot from, Spot to) {
    MoveTo(from.x, from.y);
    Button(1, true);
    MoveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
    MoveTo(to.x, to.y);
    Button(1, false);
    usleep(300 * 1000);
  }

  // The whole walk through: icons at the real desktop's positions over the
  // moving wallpaper, open, drag, rename, a new file. `layout` is the file
  // the real desktop keeps positions in.
  void WalkThrough(const fs::path& layout) {
    const Spot a = IconCentre(300, 200);
    const Spot b = IconCentre(7, 4), c = IconCentre(7, 110);
    // The player's first frame and capture can come late on a loaded
    // machine: wait for the wallpaper (pcmanfm's desktop alone is black) and
    // the icons over it.
    gfx::Bitmap first;
    auto wallpaperShown = [](const gfx::Bitmap& bm) {
      int lit = 0;
      for (std::uint32_t y = 300; y < 600; y += 7)
        for (std::uint32_t x = 200; x < 800; x += 7) lit += (bm.Pixel(x, y) & 0xFFFFFF) != 0;
      return lit > 100;
    };
    WaitFor([&] { return wallpaperShown(Shot("wait")) && Brightness(Shot("wait"), a) > 170; }, 20);
    usleep(300 * 1000);
    first = Shot("start");
    // The wallpaper animates behind the icons: somewhere away from them a
    // later shot differs, while the icons stay as they are.
    gfx::Bitmap second;
    int changed = 0;
    WaitFor(
        [&] {
          usleep(200 * 1000);
          second = Shot("later");
          changed = 0;
          for (std::uint32_t y = 300; y < 600; y += 7)
            for (std::uint32_t x = 200; x < 800; x += 7) changed += first.Pixel(x, y) != second.Pixel(x, y);
          return changed > 20;
        },
        10);
    EXPECT_GT(changed, 20);
    for (const Spot s : {a, b, c}) {
      EXPECT_GT(Brightness(first, s), 170) << "no icon at " << s.x << "," << s.y;
      EXPECT_EQ(first.Pixel(s.x, s.y), second.Pixel(s.x, s.y)) << "the icon flickers";
    }

    // A double click opens b.txt with the default application.
    Click(b);
    Click(b);
    EXPECT_TRUE(WaitFor([&] { return Slurp(home_ / "opened") == (desktop_ / "b.txt").string(); }, 10))
        << Slurp(home_ / "opened");

    // A drag moves a.txt by (200, 150); the real desktop's layout holds it.
    Drag(a, {a.x + 200, a.y + 150});
    EXPECT_TRUE(WaitFor([&] { return Slurp(layout).find("[a.txt]\nx=500\ny=350") != std::string::npos; }, 5))
        << Slurp(layout);
    gfx::Bitmap moved;
    EXPECT_TRUE(WaitFor(
        [&] {
          moved = Shot("dragged");
          return Brightness(moved, {a.x + 200, a.y + 150}) > 170 && Brightness(moved, a) < 170;
        },
        10));

    // F2 renames c.txt in place; it stays where it was.
    Click(c);
    usleep(500 * 1000);  // not a double click
    Key(XK_F2);
    for (int i = 0; i < 5; ++i) Key(XK_BackSpace);
    Key(XK_z);
    Key(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(desktop_ / "z"); }, 5));
    EXPECT_TRUE(WaitFor([&] { return Slurp(layout).find("[z]\nx=7\ny=110") != std::string::npos; }, 5))
        << Slurp(layout);
    usleep(500 * 1000);
    EXPECT_TRUE(WaitFor([&] { return Brightness(Shot("renamed"), c) > 170; }, 10));

    // A new file appears in the first free cell (where a.txt was, b and z
    // keep theirs).
    Write(desktop_ / "d.txt", "new");
    const Spot d = IconCentre(7, 216);
    EXPECT_TRUE(WaitFor([&] { return Brightness(Shot("new-file"), d) > 170; }, 10));
  }

  std::unique_ptr<win::testing::XvfbServer> xvfb_;
  std::string openbox_, pcmanfmPath_;
  fs::path home_, desktop_;
  std::map<std::string, std::string> env_;
  Display* display_ = nullptr;
  std::unique_ptr<PlayerProcess> wm_, pcmanfm_, player_;
};

TEST_F(IconsX11Test, OverPcmanfmsDesktopAtItsPositions) {
  const fs::path layout = home_ / ".config/pcmanfm/default/desktop-items-0.conf";
  Write(layout, "[*]\ndesktop_bg=#000000\ndesktop_fg=#ffffff\ndesktop_shadow=#000000\n\n[a.txt]\nx=300\ny=200\n");
  StartPcmanfm();
  usleep(1000 * 1000);
  // pcmanfm itself shows a.txt at its stored place.
  EXPECT_GT(Brightness(Shot("pcmanfm-alone"), IconCentre(300, 200)), 170);
  StartPlayer();
  WalkThrough(layout);
}

TEST_F(IconsX11Test, OnTheRootWindowWithoutAFileManager) {
  const fs::path layout = home_ / ".config/vellumine/desktop-items.conf";
  Write(layout, "[a.txt]\nx=300\ny=200\n");
  StartPlayer();
  WalkThrough(layout);
}

}  // namespace
}  // namespace vel
