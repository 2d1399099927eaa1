// The desktop folder through GIO and the layout stores, in a private home
// (set before GLib reads the environment): listing, watching, opening with
// the default application, renaming, the trash, pcmanfm's items file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/desktop_folder.h"
#include "desktop/icons_files.h"
#include "desktop/desktop_icons.h"
#include "docload/scene_document.h"
#include "platform/gfx/bitmap.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// A fresh home for this program, made before main so GLib sees only it.
const fs::path& Home() {
  static const fs::path home = [] {
    char tmpl[] = "/tmp/vellumine-icons-XXXXXX";
    fs::path h = mkdtemp(tmpl);
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h / ".cache").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
    // A handler for text/plain that writes the file it was given to a marker,
    // in place before GIO first looks at the applications.
    const fs::path script = h / "handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (h / "opened").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(h / ".local/share/applications");
    std::ofstream(h / ".local/share/applications/vel-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Handler\nExec=" << script.string()
        << " %f\nMimeType=text/plain;\nNoDisplay=true\n";
    fs::create_directories(h / ".config");
    std::ofstream(h / ".config/mimeapps.list") << "[Default Applications]\ntext/plain=vel-test-handler.desktop\n";
    return h;
  }();
  return home;
}
[[maybe_unused]] const fs::path& kHomeAtStart = Home();

using testing::Slurp;
using testing::Write;

class DesktopFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = Home() / ("Desktop-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
  }
  std::vector<std::string> Names(const DesktopFolder& f) {
    std::vector<std::string> n;
    for (const IconEntry& e : f.List(48)) n.push_back(e.name);
    return n;
  }
  fs::path dir;
};

TEST_F(DesktopFolderTest, ListsShownFilesWithIconsAndSeesFilesComeAndGo) {
  Write(dir / "b.txt", "b");
  Write(dir / "a.txt", "a");
  Write(dir / ".hidden", "h");
  Write(dir / "backup.txt~", "old");
  DesktopFolder folder(dir.string());
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (const IconEntry& e : folder.List(48)) EXPECT_EQ(e.displayName, e.name);

  ASSERT_TRUE(folder.Watch());
  folder.Poll();
  Write(dir / "c.txt", "c");
  auto sees = [&] {
    for (int i = 0; i < 500; ++i) {
      if (folder.Poll()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  EXPECT_TRUE(sees());
  EXPECT_EQ(Names(folder).size(), 3u);
  fs::remove(dir / "a.txt");
  EXPECT_TRUE(sees());
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"b.txt", "c.txt"}));
}

TEST_F(DesktopFolderTest, DesktopEntriesShowTheirNames) {
  Write(dir / "tool.desktop", "[Desktop Entry]\nType=Application\nName=My Tool\nExec=/bin/true\n");
  DesktopFolder folder(dir.string());
  const std::vector<IconEntry> entries = folder.List(48);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "tool.desktop");
  EXPECT_EQ(entries[0].displayName, "My Tool");
}

TEST_F(DesktopFolderTest, OpenRunsTheDefaultApplicationWithTheFile) {
  const fs::path marker = Home() / "opened";
  Write(dir / "note with space.txt", "hello");
  DesktopFolder folder(dir.string());
  std::string error;
  ASSERT_TRUE(folder.Open("note with space.txt", &error)) << error;
  bool done = false;
  for (int i = 0; i < 500 && !done; ++i) {
    done = Slurp(marker) == (dir / "note with space.txt").string();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(done) << Slurp(marker);
  EXPECT_FALSE(folder.Open("missing.txt", &error));
}

TEST_F(DesktopFolderTest, RenameAndTrash) {
  Write(dir / "old.txt", "x");
  Write(dir / "taken.txt", "y");
  DesktopFolder folder(dir.string());
  std::string error;
  EXPECT_EQ(folder.Rename("old.txt", "new.txt", &error), std::optional<std::string>("new.txt")) << error;
  EXPECT_TRUE(fs::exists(dir / "new.txt"));
  struct Case {
    const char* to;
  } refused[] = {{"taken.txt"}, {""}, {"a/b"}, {".."}};
  for (const Case& c : refused) {
    EXPECT_FALSE(folder.Rename("new.txt", c.to, &error)) << c.to;
    EXPECT_TRUE(fs::exists(dir / "new.txt")) << c.to;
  }
  EXPECT_EQ(Slurp(dir / "taken.txt"), "y");
  ASSERT_TRUE(folder.Trash("new.txt", &error)) << error;
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  EXPECT_TRUE(fs::exists(Home() / ".local/share/Trash/files/new.txt"));
}

TEST(IconLayoutStoreTest, PcmanfmItemsFileKeepsItsOtherSettings) {
  const fs::path file = Home() / "layout/desktop-items-0.conf";
  Write(file, "[*]\ndesktop_font=Sans 10\n\n[a.txt]\nx=30\ny=40\n\n[broken]\nx=zz\n");
  auto store = MakeKeyFileLayout(file.string());
  IconPositions read = store->Read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read["a.txt"].x, 30);
  EXPECT_EQ(read["a.txt"].y, 40);

  ASSERT_TRUE(store->Write("b (1).txt", {500, 600}));
  store->Forget("a.txt");
  store->Forget("never stored");
  read = store->Read();
  EXPECT_EQ(read.count("a.txt"), 0u);
  EXPECT_EQ(read["b (1).txt"].x, 500);
  // A name a key file cannot hold as a group is refused and changes nothing.
  const std::string before = Slurp(file);
  EXPECT_FALSE(store->Write("c [2].txt", {1, 1}));
  EXPECT_EQ(Slurp(file), before);
  EXPECT_NE(Slurp(file).find("desktop_font=Sans 10"), std::string::npos);

  // A file that is not a key file is never overwritten; a missing one is made.
  const fs::path bad = Home() / "layout/bad.conf";
  Write(bad, "not [ a key file\x01");
  EXPECT_FALSE(MakeKeyFileLayout(bad.string())->Write("a", {1, 2}));
  EXPECT_EQ(Slurp(bad), "not [ a key file\x01");
  EXPECT_TRUE(MakeKeyFileLayout((Home() / "layout/new/items.conf").string())->Write("a", {1, 2}));
}

TEST(IconLayoutStoreTest, RealDesktopChoosesTheStoreAndStyle) {
  Write(Home() / ".config/libfm/libfm.conf", "[ui]\nbig_icon_size=64\n");
  Write(Home() / ".config/pcmanfm/default/desktop-items-0.conf", "[*]\ndesktop_fg=#ff0000\ndesktop_shadow=#00ff00\n");
  const RealDesktop pcmanfm = DescribeRealDesktop("pcmanfm", 0);
  EXPECT_EQ(pcmanfm.kind, RealDesktop::Kind::Pcmanfm);
  EXPECT_EQ(pcmanfm.style.iconSize, 64);
  EXPECT_EQ(pcmanfm.style.foreground, 0xFF0000u);
  EXPECT_EQ(pcmanfm.style.shadow, 0x00FF00u);
  EXPECT_EQ(DescribeRealDesktop("", 0).kind, RealDesktop::Kind::None);
  EXPECT_EQ(DescribeRealDesktop("Caja", 0).kind, RealDesktop::Kind::Caja);

  // pcmanfm's store is its items file; with no file manager, ours.
  MakeLayoutStore(pcmanfm, "/nowhere", 0)->Write("x.txt", {1, 2});
  EXPECT_NE(Slurp(Home() / ".config/pcmanfm/default/desktop-items-0.conf").find("[x.txt]"), std::string::npos);
  MakeLayoutStore(DescribeRealDesktop("", 0), "/nowhere", 0)->Write("y.txt", {3, 4});
  EXPECT_NE(Slurp(Home() / ".config/vellumine/desktop-items.conf").find("[y.txt]"), std::string::npos);
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// The icons on the render host, headless: captured only when the view
// changed, drawn over the scene only over the icons, hidden by the toggle.
TEST(DesktopIconsTest, CapturesOnChangeOnlyAndDrawsOverTheScene) {
  const fs::path dir = Home() / "Desktop-capture";
  fs::create_directories(dir);
  Write(dir / "a.txt", "a");
  auto windows = win::CreateHeadlessWindowSystem(320, 240, nullptr);
  ScenePlayer player;
  std::string error;
  if (!player.CreateHeadlessDevice(320, 240, &error)) GTEST_SKIP() << "no headless device: " << error;
  SceneDocument doc;
  doc.root->slides.push_back(std::make_shared<DS_SlideContainer>());
  player.StartScene(WriteSceneDocument(doc));
  DesktopIcons icons(*windows, player);
  icons.Attach(win::Window{}, dir.string());
  EXPECT_EQ(icons.Desktop().kind, RealDesktop::Kind::None);

  auto frame = [&] {
    icons.SyncIcons();
    player.RenderFrame(0.0f);
    gfx::Bitmap shot;
    EXPECT_TRUE(gfx::Succeeded(player.Device()->ReadBackBuffer(&shot)));
    return shot;
  };
  const gfx::Bitmap first = frame();
  EXPECT_EQ(icons.Captures(), 1);
  // a.txt in the first cell: its picture's centre (7 + 53, 4 + 28) is the
  // page icon, light grey over the scene's clear colour (0xF00FFF).
  const std::uint32_t scene = first.Pixel(300, 200);
  const std::uint32_t icon = first.Pixel(60, 32);
  auto lightGrey = [](std::uint32_t p) {
    return (p & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && ((p >> 16) & 0xFF) > 180;
  };
  EXPECT_TRUE(lightGrey(icon)) << std::hex << icon;
  EXPECT_FALSE(lightGrey(scene)) << std::hex << scene;
  // The overlay covers the icons only.
  const IconRect painted = icons.View().PaintBounds();
  EXPECT_LT(painted.right, 160);
  EXPECT_LT(painted.bottom, 120);

  // Nothing changed: no capture, however many frames.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(icons.Captures(), 1);

  // A file that appears is captured once it is seen.
  Write(dir / "b.txt", "b");
  for (int i = 0; i < 300 && icons.View().Count() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    frame();
  }
  EXPECT_EQ(icons.View().Count(), 2u);
  EXPECT_EQ(icons.Captures(), 2);
  EXPECT_TRUE(lightGrey(frame().Pixel(60, 138)));

  // Hidden: the scene alone; shown: the icons again.
  icons.ToggleIcons();
  EXPECT_FALSE(icons.IconsVisible());
  EXPECT_EQ(frame().Pixel(60, 32), scene);
  icons.ToggleIcons();
  EXPECT_EQ(frame().Pixel(60, 32), icon);
}

}  // namespace
}  // namespace vel
