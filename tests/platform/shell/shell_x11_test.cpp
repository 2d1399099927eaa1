// The player's notification icon, menu and settings dialog on a private Xvfb,
// with a tray host running: an XEmbed tray (trayer), or a StatusNotifier
// watcher of this test's own on a private session bus. Screenshots are kept
// in $VELLUMINE_KEEP_SHOTS when it is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../player_x11/player_process.h"
#include "../win/scoped_user.h"
#include "../win_window/xvfb_server.h"
#include "platform/gfx/bitmap.h"
#include "platform/win/registry.h"
#include "player/settings.h"

namespace vel {
namespace {

using testing::PlayerProcess;
using testing::WaitFor;

// Must agree with the screen size SetUp gives to the server: Shot reads this whole area, and
// XGetImage fails for a rectangle reaching beyond the screen.
constexpr int kScreenW = 1024, kScreenH = 768;
// Start-up prepares the scene on a software rasteriser, slower still under
// the sanitizers.
constexpr double kTimeout = 60;

// The program's path on $PATH, or empty.
std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // With "/a:/b" the passes cover 0 to 2 and 3 to 5, then start is 6 and the loop ends. The <=
  // gives a last entry that is empty its own pass too.
  for (std::size_t start = 0; start <= dirs.size();) {
    // find returns npos behind the last colon; min turns that into the end of the string.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A copy of what the X server said during the walk. The window may have moved or gone since, so a
// test that waits for a change has to search again.
struct FoundWindow {
  ::Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  bool viewable = false, override_redirect = false;
  std::string name, res_class;
};

// Gives each test its own X server and its own directory for settings and runtime files. The
// player and the tray host run as child processes with the environment from Env, while the test
// watches the screen, the window tree and the stored settings from outside.
class ShellOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = win::testing::XvfbServer::Start(&why, "1024x768x24");
    // The skip returns from this function only, and TearDown still runs afterwards. That is why
    // TearDown tests display_ and why a derived SetUp has to ask IsSkipped.
    if (!server_) GTEST_SKIP() << why;
    // Windows of the player come and go while the tree is walked.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(server_->display_name().c_str());
    ASSERT_NE(display_, nullptr);
    config_ = dir_.path() / "config";
    run_ = dir_.path() / "run";
    std::filesystem::create_directories(config_);
    // XDG wants the runtime directory to be open to its owner alone, hence the mode set next.
    std::filesystem::create_directories(run_);
    ::chmod(run_.c_str(), 0700);
  }
  // The clients end before the display is closed, and the server goes last, when the fixture's
  // members are destroyed.
  void TearDown() override {
    player_.reset();
    host_.reset();
    if (display_) XCloseDisplay(display_);
  }

  std::map<std::string, std::string> Env() const {
    // The settings, data and runtime paths lie in the temporary directory. While bus_ is empty the
    // bus address names a socket that the fixture does not create there, so the player does not
    // reach the session bus of whoever runs the tests.
    return {{"DISPLAY", server_->display_name()},
            {"XDG_CONFIG_HOME", config_.string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"XDG_RUNTIME_DIR", run_.string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.empty() ? "unix:path=" + (dir_.path() / "no-bus").string() : bus_},
            {"NO_AT_BRIDGE", "1"},
            {"BROWSER", "/bin/true"},
            {"LANG", "C"},
            {"LANGUAGE", ""},
            {"LC_ALL", ""},
            {"VELLUMINE_FORCE_2X", ""}};
  }

  // Writes straight into the store the player uses. A setting meant for start-up has to be written
  // before StartPlayer.
  void SetDword(std::string_view name, std::uint32_t value) {
    ASSERT_TRUE(Store().CreateKey(kSettingsKeyPath)->SetDword(name, value));
  }
  // Opens the store anew for each query, so a polling test does not look at an object it opened
  // before the player's change.
  std::optional<std::uint32_t> Dword(std::string_view name) {
    return Store().CreateKey(kSettingsKeyPath)->QueryDword(name);
  }
  // The path lies below the XDG_CONFIG_HOME handed to the player; the two must keep naming the
  // same place, or tests and player would not see each other's values.
  RegistryStore Store() const { return RegistryStore(config_ / "vellumine/registry"); }

  void StartPlayer() {
    player_ = std::make_unique<PlayerProcess>(VELLUMINE_PLAYER, std::vector<std::string>{}, Env(), dir_.path());
    ASSERT_GT(player_->pid(), 0);
  }
  // trayer as the XEmbed tray: a panel at the top right.
  bool StartXEmbedTray() {
    const std::string trayer = Which("trayer");
    // The result is false both for a missing program and for a panel that does not show up in
    // time; the tests skip in either case.
    if (trayer.empty()) return false;
    host_ = std::make_unique<PlayerProcess>(
        trayer,
        std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                                 "--height", "32", "--SetDockType", "false"},
        Env(), dir_.path());
    // The panel has to be on the screen before the player starts, so that the icon finds a tray to
    // dock in.
    return WaitFor([&] { return Find([](const FoundWindow& w) { return w.name == "panel" && w.viewable; }); },
                   kTimeout);
  }

  // The first window of the tree (depth first) that `match` accepts.
  std::optional<FoundWindow> Find(const std::function<bool(const FoundWindow&)>& match) {
    std::optional<FoundWindow> found;
    // A lambda cannot call itself by name, so the recursion goes through a std::function. The
    // levels share found, and a hit in a deep one also stops the loops above it.
    std::function<void(::Window)> walk = [&](::Window w) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      // A window can vanish between being listed and being asked about. The error handler set in
      // SetUp swallows the X error, and the failed call just ends this branch.
      if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return;
      for (unsigned int i = 0; i < n && !found; ++i) {
        FoundWindow f;
        f.id = children[i];
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, f.id, &a)) continue;
        ::Window child = 0;
        // The attributes hold a position relative to the parent. A docked icon sits inside the
        // tray's window, so its origin is translated to the root to get coordinates that can be
        // clicked.
        XTranslateCoordinates(display_, f.id, DefaultRootWindow(display_), 0, 0, &f.x, &f.y, &child);
        f.width = a.width;
        f.height = a.height;
        // IsViewable also requires the ancestors to be mapped, so a window inside a hidden parent
        // does not count.
        f.viewable = a.map_state == IsViewable;
        f.override_redirect = a.override_redirect;
        f.name = Name(f.id);
        XClassHint hint{};
        // Xlib allocates both strings of the hint and leaves freeing them to the caller.
        if (XGetClassHint(display_, f.id, &hint)) {
          f.res_class = hint.res_class ? hint.res_class : "";
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
        // A window is tested before its children, and the children of a match are not visited.
        if (match(f)) {
          found = f;
        } else {
          walk(f.id);
        }
      }
      if (children) XFree(children);
    };
    walk(DefaultRootWindow(display_));
    return found;
  }
  // The window's title: _NET_WM_NAME (UTF-8) where set, else WM_NAME.
  std::string Name(::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length of 1024 counts units of 32 bits, so up to 4096 bytes of title are read.
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
      name.assign(reinterpret_cast<const char*>(data), count);
    } else if (char* plain = nullptr; XFetchName(display_, w, &plain) && plain) {
      name = plain;
      XFree(plain);
    }
    // Freed after either branch, because the fallback is also taken when a buffer came back with a
    // format other than 8.
    if (data) XFree(data);
    return name;
  }
  std::optional<FoundWindow> WaitForWindow(const std::function<bool(const FoundWindow&)>& match) {
    std::optional<FoundWindow> found;
    // The predicate stores its latest search in found, so after a timeout the result is empty.
    WaitFor([&] { return (found = Find(match)).has_value(); }, kTimeout);
    return found;
  }
  // The icon in the tray: the window GtkStatusIcon names after the tip.
  std::optional<FoundWindow> TrayIcon() {
    // The lower-case class tells the icon from the popups, whose class is written "Vellumine", and
    // the width limit keeps larger windows of the same name out.
    return Find([](const FoundWindow& w) {
      return w.name == "Vellumine" && w.res_class == "vellumine" && w.viewable && w.width <= 64;
    });
  }
  // The player, with its dialog kept closed at start-up, and its icon once in the tray.
  std::optional<FoundWindow> StartPlayerInTray() {
    // Stored before the launch, because the choice has to be in place when the player starts up.
    SetDword(setting_names::kShowDialog, 0);
    StartPlayer();
    std::optional<FoundWindow> icon;
    WaitFor([&] { return (icon = TrayIcon()).has_value(); }, kTimeout);
    return icon;
  }
  // A menu or a combo box's list: an override-redirect window of the player's.
  static bool IsPopup(const FoundWindow& w) {
    // The lower bound on the width leaves out small windows; the tray icon, for one, is at most 64
    // wide.
    return w.override_redirect && w.viewable && w.res_class == "Vellumine" && w.width > 100;
  }
  // Only waits. The click that opens the popup has to come first.
  std::optional<FoundWindow> OpenMenu() { return WaitForWindow(IsPopup); }

  // xdotool with its arguments; true when it ran to a good end.
  bool Xdo(const std::vector<std::string>& args) {
    // No exit code at all, as opposed to a bad one, becomes -1 and so counts as a failure too.
    return testing::RunToEnd(Which("xdotool"), args, Env(), dir_.path(), kTimeout).value_or(-1) == 0;
  }
  // No window is named, so the keys go to whatever holds the keyboard at that moment. Wait for
  // OpenMenu first. The delay of 120 ms between keys gives the menu time to follow.
  bool Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "120"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdo(args);
  }
  // Takes screen coordinates. The pause between moving and clicking lets the window under the
  // pointer notice it before the button goes down.
  bool ClickAt(int x, int y, int button = 1) {
    return Xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", std::to_string(button)});
  }

  gfx::Bitmap Shot(const std::string& name) {
    gfx::Bitmap shot;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, kScreenW, kScreenH, AllPlanes, ZPixmap);
    // A failed grab gives back a bitmap without pixels.
    if (!image) return shot;
    shot.width = kScreenW;
    shot.height = kScreenH;
    shot.bgra.resize(static_cast<std::size_t>(kScreenW) * kScreenH * 4);
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        // Rows are packed without padding: x = 2, y = 1 gives (1024 + 2) * 4 = 4104.
        std::uint8_t* o = &shot.bgra[(static_cast<std::size_t>(y) * kScreenW + x) * 4];
        // Splits a 24-bit pixel with blue in the low byte: 0x102030 is stored as 30 20 10 and an
        // opaque FF.
        o[0] = p & 0xFF, o[1] = (p >> 8) & 0xFF, o[2] = (p >> 16) & 0xFF, o[3] = 0xFF;
      }
    XDestroyImage(image);
    // Polling tests pass the same name again and again, so the file kept is the last picture
    // taken, which for a failed wait shows the state at the end.
    if (const char* keep = std::getenv("VELLUMINE_KEEP_SHOTS"); keep && *keep) {
      std::filesystem::create_directories(keep);
      gfx::WritePng(shot, (std::filesystem::path(keep) / name).string());
    }
    return shot;
  }

  // Declared first and therefore destroyed last, after the child processes that draw on it.
  std::unique_ptr<win::testing::XvfbServer> server_;
  Display* display_ = nullptr;
  vel::testing::TempDir dir_;
  std::filesystem::path config_, run_;
  // Stays empty in this fixture; the derived one sets it once it knows the address of its private
  // bus.
  std::string bus_;
  std::unique_ptr<PlayerProcess> host_, player_;
};

// How many pixels of a rectangle equal its top-left one.
double Uniform(const gfx::Bitmap& shot, int x0, int y0, int x1, int y1) {
  // The result is a share up to 1, not a count. The right and bottom edges are exclusive.
  const std::uint32_t first = shot.Pixel(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0));
  int same = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++all)
      same += shot.Pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == first;
  // The rectangle must hold at least one pixel, or this divides by zero. When all pixels match,
  // the quotient is exactly 1, so callers may compare with ==.
  return static_cast<double>(same) / all;
}

// Plain ints, so that sums and differences such as c.b < c.r - 20 cannot wrap around as bytes
// would.
struct Rgb {
  int r, g, b;
};
Rgb At(const gfx::Bitmap& shot, int x, int y) {
  const std::uint32_t p = shot.Pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

TEST_F(ShellOnX11, TheTrayIconsMenuChangesThePictureAndExitQuits) {
  if (!StartXEmbedTray()) GTEST_SKIP() << "no XEmbed tray host (trayer)";
  const std::optional<FoundWindow> icon = StartPlayerInTray();
  ASSERT_TRUE(icon) << player_->Stderr();

  // The badge (icon 101) in the tray: deep blue to violet with a pale moon.
  const auto painted = [&] {
    // Takes a new picture per attempt, since the icon's window can be in the tray before anything
    // is drawn in it.
    const gfx::Bitmap tray = Shot("tray_icon.png");
    bool blue = false, moon = false;
    for (int y = icon->y; y < icon->y + icon->height; ++y)
      for (int x = icon->x; x < icon->x + icon->width; ++x) {
        const Rgb c = At(tray, x, y);
        // One pixel of each kind is enough. For example (30, 20, 110) passes as blue, since 110
        // exceeds 70 and 60.
        blue |= c.b > c.r + 40 && c.b > c.g + 40;
        // (240, 230, 180) passes as moon; pure white does not, because its blue is not 20 below
        // its red.
        moon |= c.r > 200 && c.g > 190 && c.b > 120 && c.b < c.r - 20;
      }
    return blue && moon;
  };
  EXPECT_TRUE(WaitFor(painted, kTimeout));
  // Fill (the default): the picture covers the screen down to its foot.
  EXPECT_TRUE(WaitFor([&] { return Uniform(Shot("tray_fill.png"), 0, 700, 800, 760) < 0.9; }, kTimeout));

  // Worked out once and used for both clicks, which relies on the icon keeping its place in the
  // tray.
  const int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
  ASSERT_TRUE(ClickAt(cx, cy, 1));
  const std::optional<FoundWindow> menu = OpenMenu();
  ASSERT_TRUE(menu) << "a left click opens the menu";
  Shot("tray_menu.png");
  // Picture position > Fit.
  ASSERT_TRUE(Keys({"Down", "Down", "Down", "Right", "Down", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return Dword(setting_names::kPicturePosition) == 1u; }, kTimeout));
  // Fit letterboxes the 16:9 picture on the 4:3 screen: 96 rows of clear
  // colour above and below it.
  gfx::Bitmap fit;
  EXPECT_TRUE(WaitFor(
      [&] {
        fit = Shot("tray_fit.png");
        // The picture takes 1024 * 9 / 16 = 576 of the 768 rows, so the bars are rows 0 to 95 and
        // 672 to 767. The upper sample starts at row 40 and ends at column 800 to stay clear of
        // the tray panel, which is 32 high and fills the right 200 columns.
        return Uniform(fit, 0, 680, 1024, 768) == 1.0 && Uniform(fit, 0, 40, 800, 92) == 1.0;
      },
      kTimeout));
  // The sample lies wholly inside the picture, between the bars, and shows that the screen was not
  // simply cleared.
  EXPECT_LT(Uniform(fit, 0, 100, 1024, 660), 0.5);

  // A right click opens it too; Exit ends the player cleanly and takes the icon away.
  ASSERT_TRUE(ClickAt(cx, cy, 3));
  ASSERT_TRUE(OpenMenu()) << "a right click opens the menu";
  // Four steps down the top level: Settings..., Icons, Picture position, Exit.
  ASSERT_TRUE(Keys({"Down", "Down", "Down", "Down", "Return"}));
  // Waiting for the process comes first, so the search for the icon below sees the state after the
  // player has gone.
  EXPECT_EQ(player_->Wait(kTimeout), 0) << player_->Stderr();
  EXPECT_FALSE(TrayIcon());
}

TEST_F(ShellOnX11, TheDialogOpensFromTheMenuAndSwitchesItsLanguageAtOnce) {
  if (!StartXEmbedTray()) GTEST_SKIP() << "no XEmbed tray host (trayer)";
  const std::optional<FoundWindow> icon = StartPlayerInTray();
  ASSERT_TRUE(icon) << player_->Stderr();
  // If the dialog were already open, the wait after the menu click would prove nothing.
  EXPECT_FALSE(Find([](const FoundWindow& w) { return w.name == "Settings" && w.viewable; }));

  ASSERT_TRUE(ClickAt(icon->x + icon->width / 2, icon->y + icon->height / 2));
  ASSERT_TRUE(OpenMenu());
  ASSERT_TRUE(Keys({"Down", "Return"}));  // Settings...
  const auto dialog = WaitForWindow([](const FoundWindow& w) { return w.name == "Settings" && w.viewable; });
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->width, 620);
  // The banner's night sky at its top left once drawn: dark, blue above red.
  EXPECT_TRUE(WaitFor(
      [&] {
        // Three pixels in from the dialog's corner; a colour like (20, 20, 60) passes.
        const Rgb sky = At(Shot("dialog_1033.png"), dialog->x + 3, dialog->y + 3);
        return sky.r < 70 && sky.b > sky.r + 20;
      },
      kTimeout));

  // The language combo box (at 290, 212 in dialog 108): the next entry each time.
  struct Step {
    const char* title;
    const char* shot;
    std::uint32_t language;
  };
  // The order is that of the combo box's list, because each pass moves one entry down from the one
  // chosen before.
  const Step steps[] = {{"Einstellungen", "dialog_1031.png", 1},
                        {"Paramètres", "dialog_1036.png", 2},
                        {"Ajustes", "dialog_1034.png", 3}};
  for (const Step& step : steps) {
    // 60 and 14 pixels in from the combo box's corner, so the click lands inside it.
    ASSERT_TRUE(ClickAt(dialog->x + 290 + 60, dialog->y + 212 + 14));
    ASSERT_TRUE(OpenMenu()) << "the combo box's list opens";
    ASSERT_TRUE(Keys({"Down", "Return"}));
    // The old list has to be gone before the next pass, or OpenMenu would take it for the new one.
    ASSERT_TRUE(WaitFor([&] { return !Find(IsPopup); }, kTimeout));
    const std::string title = step.title;
    EXPECT_TRUE(WaitForWindow([&](const FoundWindow& w) { return w.name == title && w.viewable; })) << title;
    // Read once without waiting, so the setting has to be stored by the time the new title can be
    // seen.
    EXPECT_EQ(Dword(setting_names::kLanguage), step.language);
    ::usleep(300 * 1000);  // the relabelled dialog drawn, for the screenshot
    Shot(step.shot);
  }
  // The menu follows at its next opening: Spanish now.
  ASSERT_TRUE(ClickAt(icon->x + icon->width / 2, icon->y + icon->height / 2));
  ASSERT_TRUE(OpenMenu());
  Shot("tray_menu_1034.png");
  ASSERT_TRUE(Keys({"Escape"}));
}

// --- a StatusNotifier host of our own on a private session bus ---------------

constexpr char kWatcherXml[] =
    "<node>"
    " <interface name='org.kde.StatusNotifierWatcher'>"
    "  <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "  <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "  <property name='ProtocolVersion' type='i' access='read'/>"
    "  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    " </interface>"
    " <interface name='org.freedesktop.Notifications'>"
    "  <method name='Notify'>"
    "   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "  </method>"
    " </interface>"
    "</node>";

// Filled by OnWatcherCall while Serve runs the main context. Both happen on the test's thread, so
// no lock is needed.
struct Watcher {
  std::string item_sender, item_path;
  std::vector<std::pair<std::string, std::string>> notifications;  // summary, body
};

// Handles the calls of both interfaces. Every branch answers its invocation, as the caller would
// otherwise wait until its call times out.
void OnWatcherCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // The sender is the caller's unique name on the bus; Call later uses it as the destination.
    w->item_sender = sender;
    // An item may register with an object path or with a bus name. A leading slash marks a path,
    // which is kept; for a name the customary path is used.
    w->item_path = service && service[0] == '/' ? service : "/StatusNotifierItem";
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_strcmp0(method, "Notify") == 0) {
    const gchar *summary = nullptr, *body = nullptr;
    // Arguments 3 and 4 of Notify, counted from 0, are the summary and the body. The strings are
    // borrowed from parameters and copied into the list before the reply.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    w->notifications.emplace_back(summary, body);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* OnWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer) {
  // TRUE tells the player that there is a host to show its item.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is the list of registered items, answered as an empty array of the declared type.
  return g_variant_new_strv(nullptr, 0);
}

// One menu entry of a com.canonical.dbusmenu layout.
struct DbusMenuEntry {
  // The number sent back in an Event call to choose this entry.
  int id;
  std::string label;
  // Stays -1 when the entry has no toggle-state property.
  int toggle_state;
};

// Flattens the tree depth first, so the entries of a submenu come right after the entry that opens
// it.
void CollectLayout(GVariant* node, std::vector<DbusMenuEntry>& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out references of their own, which are released at the end of the function.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  DbusMenuEntry e{id, "", -1};
  const gchar* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
  gint32 state = -1;
  if (g_variant_lookup(props, "toggle-state", "i", &state)) e.toggle_state = state;
  // Nodes without a label are left out of the list, but their children are still visited.
  if (!e.label.empty()) out.push_back(e);
  GVariantIter it;
  g_variant_iter_init(&it, children);
  while (GVariant* child = g_variant_iter_next_value(&it)) {
    // The children come wrapped in variants; the node itself has to be unpacked before the
    // recursion can read it.
    GVariant* inner = g_variant_get_variant(child);
    CollectLayout(inner, out);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

// Adds a private session bus on which the test itself plays the tray's watcher and the
// notification service. The player's calls arrive through the main context, so a test has to wait
// with Serve rather than with WaitFor alone.
class StatusNotifierHost : public ShellOnX11 {
 protected:
  void SetUp() override {
    ShellOnX11::SetUp();
    // A skip in the base class returns only from its own SetUp. Going on without a server would
    // make Env use a null pointer.
    if (IsSkipped()) return;
    const std::string daemon = Which("dbus-daemon");
    if (daemon.empty()) GTEST_SKIP() << "no dbus-daemon";
    const std::filesystem::path socket = dir_.path() / "bus";
    // Set before Env is called, so that the child processes are given this address.
    bus_ = "unix:path=" + socket.string();
    // With --nofork the daemon stays the process started here, so resetting daemon_ ends it.
    daemon_ = std::make_unique<PlayerProcess>(
        daemon,
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + bus_}, Env(),
        dir_.path());
    // The daemon creates the socket while starting up; a connection tried earlier would fail.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket); }, kTimeout));
    GError* error = nullptr;
    bus_connection_ = g_dbus_connection_new_for_address_sync(
        bus_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus_connection_, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {OnWatcherCall, OnWatcherProperty, nullptr, {}};
    // The index also picks the interface, so the paths must keep the order of the interfaces in
    // kWatcherXml.
    for (int i = 0; i < 2; ++i) {
      const char* path = i == 0 ? "/StatusNotifierWatcher" : "/org/freedesktop/Notifications";
      // The address of watcher_ goes along as the handlers' data, so the connection must not
      // outlive the fixture.
      ASSERT_GT(g_dbus_connection_register_object(bus_connection_, path, info->interfaces[i], &vtable, &watcher_,
                                                  nullptr, nullptr),
                0u);
    }
    g_dbus_node_info_unref(info);
    // The names are taken after the objects are registered, so whoever sees a name can already
    // call what is behind it.
    for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"}) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      ASSERT_NE(reply, nullptr);
      g_variant_unref(reply);
    }
  }
  // The player stops before its bus does, and the connection is released while the daemon still
  // runs.
  void TearDown() override {
    player_.reset();
    if (bus_connection_) g_object_unref(bus_connection_);
    daemon_.reset();
    ShellOnX11::TearDown();
  }

  // Runs the bus while waiting.
  bool Serve(const std::function<bool()>& done) {
    return WaitFor(
        [&] {
          // Handles what is pending without blocking, then tests the condition. Without these
          // iterations the player's calls would stay unanswered.
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return done();
        },
        kTimeout);
  }
  // Needs a registered item, as the destination is its sender name. The caller owns the reply,
  // which is null when the call fails or the reply has another type.
  GVariant* Call(const std::string& path, const char* interface, const char* method, GVariant* args,
                 const char* reply_type) {
    GVariant* reply = nullptr;
    // The predicate returns true at once, so the call is made a single time, after pending
    // messages have been handled.
    Serve([&] {
      // Sinking the floating reference keeps args from being used up by the call; the matching
      // unref follows below.
      reply = g_dbus_connection_call_sync(bus_connection_, watcher_.item_sender.c_str(), path.c_str(), interface,
                                          method, args ? g_variant_ref_sink(args) : nullptr,
                                          G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      return true;
    });
    if (args) g_variant_unref(args);
    return reply;
  }
  std::string ItemProperty(const char* name) {
    GVariant* reply = Call(watcher_.item_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    // A text that fits no expected value, so a failed call is readable in the test's output.
    if (!reply) return "<no reply>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Title and the like are strings, while Menu is an object path. Other types come back as an
    // empty string.
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }
  std::vector<DbusMenuEntry> MenuLayout(const std::string& menu) {
    std::vector<DbusMenuEntry> entries;
    const gchar* all_properties[] = {nullptr};
    // Asks for the children of entry 0, the root, to any depth; the empty name list means all
    // properties. The reply holds a revision number first and the layout second.
    GVariant* reply = Call(menu, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))");
    if (!reply) return entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    CollectLayout(layout, entries);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
  }
  void Click(const std::string& menu, int id) {
    GVariant* reply = Call(menu, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  // The result points into entries and is valid while that vector is left unchanged.
  static const DbusMenuEntry* Entry(const std::vector<DbusMenuEntry>& entries, const std::string& label) {
    for (const DbusMenuEntry& e : entries)
      if (e.label == label) return &e;
    return nullptr;
  }

  std::unique_ptr<PlayerProcess> daemon_;
  GDBusConnection* bus_connection_ = nullptr;
  Watcher watcher_;
};

TEST_F(StatusNotifierHost, TheItemRegistersWithItsMenuAndTheMenuDrivesThePlayer) {
  SetDword(setting_names::kShowDialog, 0);
  StartPlayer();
  // The calls below have no destination until the item has registered.
  ASSERT_TRUE(Serve([&] { return !watcher_.item_sender.empty(); })) << player_->Stderr();
  EXPECT_EQ(ItemProperty("Title"), "Vellumine");
  EXPECT_EQ(ItemProperty("Status"), "Active");
  EXPECT_EQ(ItemProperty("IconName"), "vellumine-tray");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ItemProperty("IconThemePath")) / "vellumine-tray.png"));
  // The balloon: string 302 over string 301.
  ASSERT_TRUE(Serve([&] { return !watcher_.notifications.empty(); }));
  EXPECT_EQ(watcher_.notifications[0].first, "Vellumine");
  EXPECT_EQ(watcher_.notifications[0].second,
            "Your animated wallpaper is running. Click this icon for the menu and the settings.");

  const std::string menu = ItemProperty("Menu");
  std::vector<DbusMenuEntry> entries = MenuLayout(menu);
  std::vector<std::string> labels;
  for (const DbusMenuEntry& e : entries) labels.push_back(e.label);
  // Also checks the nesting, since the submenu entries have to follow directly after Icons and
  // Picture position.
  EXPECT_THAT(labels, ::testing::ElementsAre("Settings...", "Icons", "Show desktop icons", "Icon smoothing",
                                             "Picture position", "Stretch", "Fit", "Fill", "Exit",
                                             "Get more wallpapers"));
  const DbusMenuEntry* fill = Entry(entries, "Fill");
  const DbusMenuEntry* fit = Entry(entries, "Fit");
  ASSERT_TRUE(fill && fit);
  EXPECT_EQ(fill->toggle_state, 1);

  Click(menu, fit->id);
  ASSERT_TRUE(Serve([&] { return Dword(setting_names::kPicturePosition) == 1u; }));
  // The host is given the menu again with the new check.
  ASSERT_TRUE(Serve([&] {
    // Asks for the menu's path again on each attempt instead of reusing the one read before the
    // click.
    const std::vector<DbusMenuEntry> now = MenuLayout(ItemProperty("Menu"));
    const DbusMenuEntry* checked = Entry(now, "Fit");
    return checked && checked->toggle_state == 1;
  }));

  // Fetched anew, so that the id for Exit comes from the menu as it is now. The pointers fill and
  // fit must not be used from here on.
  entries = MenuLayout(ItemProperty("Menu"));
  const DbusMenuEntry* exit = Entry(entries, "Exit");
  ASSERT_TRUE(exit);
  Click(ItemProperty("Menu"), exit->id);
  EXPECT_EQ(player_->Wait(kTimeout), 0) << player_->Stderr();
}

}  // namespace
}  // namespace vel
