// The readers of the menu, dialog and string resources, and the browser launch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shell/launch.h"
#include "platform/shell/templates.h"

namespace vel::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Two spaces make one level, so the four-space items land inside "Picture position" and the
// two-space lines after them return to the first popup. The comment line must leave neither an
// item nor a problem.
TEST(ShellTemplates, MenuNestsByIndentation) {
  std::vector<std::string> problems;
  const Menu menu = ParseMenu(
      "# comment\n"
      "popup\n"
      "  item 40008 Settings...\r\n"
      "  popup Picture position\n"
      "    item 40014 Stretch\n"
      "    item 40015 Fit\n"
      "  separator\n"
      "  item 40001 Exit now\n"
      "popup Second\n",
      &problems);
  EXPECT_THAT(problems, SizeIs(0));
  // The size checks are fatal because the lines after them index into the vectors.
  ASSERT_THAT(menu.items, SizeIs(2));
  const auto& popup = menu.items[0].items;
  // Settings, Picture position, the separator and Exit now are the four children; Stretch and Fit
  // count only under their own popup.
  ASSERT_THAT(popup, SizeIs(4));
  EXPECT_EQ(popup[0].id, 40008);
  // This line of the input ends in \r\n, so the text would carry a stray \r if the ending were cut
  // at \n alone.
  EXPECT_EQ(popup[0].text, "Settings...");
  EXPECT_EQ(popup[1].kind, MenuItem::Kind::Popup);
  EXPECT_EQ(popup[1].text, "Picture position");
  ASSERT_THAT(popup[1].items, SizeIs(2));
  EXPECT_EQ(popup[1].items[1].id, 40015);
  EXPECT_EQ(popup[2].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(popup[3].text, "Exit now");
  EXPECT_EQ(menu.items[1].text, "Second");
}

// Each text has a single faulty line, and ElementsAre demands exactly one message carrying its
// number, counted from 1.
TEST(ShellTemplates, BadLinesAreSkippedAndNamed) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // Six spaces would be level three while only level one is open, and a single space is no whole
  // level. 70000 fails because ids stop at 65535.
  const Case menus[] = {
      {"popup\n      item 1 Too deep\n", "line 2: indentation does not match an open popup"},
      {"popup\n  item x Text\n", "line 2: an item needs an id from 1 to 65535"},
      {"popup\n  item 70000 Text\n", "line 2: an item needs an id from 1 to 65535"},
      {"popup\n  entry 1 Text\n", "line 2: expected popup, item or separator"},
      {" popup\n", "line 1: indentation does not match an open popup"},
  };
  for (const Case& c : menus) {
    std::vector<std::string> problems;
    const Menu menu = ParseMenu(c.text, &problems);
    EXPECT_THAT(problems, ElementsAre(c.problem)) << c.text;
    // The bad line must have added nothing. For " popup" there is not even a top-level item, so
    // empty() has to come before items[0].
    EXPECT_TRUE(menu.items.empty() || menu.items[0].items.empty()) << c.text;
  }
  // A zero, an oversized and a missing number share one message per line kind: width 0, width 9999
  // and an absent height all read as a malformed control. Ids must be unique across kinds, so a
  // button cannot reuse a label's 7.
  const Case dialogs[] = {
      {"dialog 0 10\n", "line 1: expected one \"dialog WIDTH HEIGHT [CAPTION]\" line"},
      {"dialog 10 10\ndialog 10 10\n", "line 2: expected one \"dialog WIDTH HEIGHT [CAPTION]\" line"},
      {"dialog 10 10\nslider 1 0 0 1 1\n", "line 2: unknown control kind"},
      {"dialog 10 10\nbutton 1 0 0 0 1\n", "line 2: expected KIND ID X Y WIDTH HEIGHT [TEXT]"},
      {"dialog 10 10\nbutton 1 0 0 9999 1\n", "line 2: expected KIND ID X Y WIDTH HEIGHT [TEXT]"},
      {"dialog 10 10\nbutton 1 0 0 5\n", "line 2: expected KIND ID X Y WIDTH HEIGHT [TEXT]"},
      {"dialog 10 10\nlabel 7 0 0 5 5\nbutton 7 0 0 5 5\n", "line 3: a second control with this id"},
  };
  for (const Case& c : dialogs) {
    std::vector<std::string> problems;
    ParseDialog(c.text, &problems);
    EXPECT_THAT(problems, ElementsAre(c.problem)) << c.text;
  }
}

TEST(ShellTemplates, DialogControlsKeepTheirPlaceAndText) {
  const DialogTemplate d = ParseDialog(
      "dialog 420 356 Settings\n"
      "tab 1025 8 80 404 124\n"
      "checkbox 1007 16 248 396 24 Start at login\n"
      "combobox 1024 190 212 222 28\n");
  EXPECT_EQ(d.width, 420);
  EXPECT_EQ(d.height, 356);
  EXPECT_EQ(d.caption, "Settings");
  ASSERT_THAT(d.controls, SizeIs(3));
  const ControlTemplate* check = d.Find(1007);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->kind, ControlKind::CheckBox);
  EXPECT_EQ(check->x, 16);
  EXPECT_EQ(check->y, 248);
  EXPECT_EQ(check->width, 396);
  EXPECT_EQ(check->text, "Start at login");
  EXPECT_EQ(d.Find(1025)->kind, ControlKind::Tab);
  // The text after the six fixed fields is optional, and a line without it gives an empty string.
  EXPECT_EQ(d.Find(1024)->text, "");
  EXPECT_EQ(d.Find(9), nullptr);
}

TEST(ShellTemplates, StringTablesCutLongTextsAtCharacters) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "é";  // two bytes each
  std::vector<std::string> problems;
  // Only the first space separates id from text, so "?a=b&c=d" stays whole. An id alone, like 324,
  // is a valid entry with empty text.
  const StringTable t = ParseStringTable("3 ?a=b&c=d\n324\n313 Get more wallpapers…\n9 " + long_text + "\nx y\n",
                                         &problems);
  EXPECT_EQ(t.at(3), "?a=b&c=d");
  EXPECT_EQ(t.at(324), "");
  EXPECT_EQ(t.at(313), "Get more wallpapers…");
  // The 600 bytes come down to 518, which is 259 whole characters of two bytes, so no character is
  // split.
  EXPECT_EQ(t.at(9).size(), 259u * 2);
  EXPECT_THAT(problems, ElementsAre("line 5: a string needs an id from 0 to 65535"));
  EXPECT_EQ(CutUtf8("aé", 1), "a");
  EXPECT_EQ(CutUtf8("\x80\x80\x80", 2), "\x80\x80");  // stray continuation bytes still count
}

// A stand-in browser that writes its arguments, one a line, to a file.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("vel_browser_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    script_ = dir_ / "browser";
    // The script writes args.tmp and then renames it, so a reader waiting for args cannot see it
    // half written. The stream is a temporary, closed at the end of this statement, before the
    // script can be run.
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / "args").string()
                           << ".tmp\"\nmv \"" << (dir_ / "args").string() << ".tmp\" \"" << (dir_ / "args").string()
                           << "\"\n";
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    const char* old = std::getenv("BROWSER");
    // The value is copied because the pointer from getenv may not survive the setenv calls in the
    // tests.
    if (old) old_browser_ = old;
  }
  void TearDown() override {
    if (old_browser_) {
      ::setenv("BROWSER", old_browser_->c_str(), 1);
    } else {
      ::unsetenv("BROWSER");
    }
    std::filesystem::remove_all(dir_);
  }
  // The script runs in its own process and may finish after OpenUrl returns, so this polls for up
  // to 500 times 10 ms, five seconds. If the file never appears the result is an empty string.
  std::string Args() {
    const auto file = dir_ / "args";
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::stringstream s;
    s << std::ifstream(file).rdbuf();
    return s.str();
  }
  std::filesystem::path dir_, script_;
  // Empty means the variable was unset, which TearDown restores differently from a variable set to
  // "".
  std::optional<std::string> old_browser_;
};

TEST_F(FakeBrowser, TheUrlIsOneArgumentAndNeverShellText) {
  ::setenv("BROWSER", (script_.string() + ":firefox").c_str(), 1);
  // Spaces, quotes, a semicolon, ${IFS}, $( ) and backquotes would all be split or expanded if the
  // URL passed through a shell.
  const std::string url = "https://example.org/a b?x=\"1\";touch${IFS}pwned&y=$(id)`id`";
  // BROWSER is a colon-separated list; the script stands before firefox and is chosen.
  EXPECT_THAT(BrowserCommand(url), ElementsAre(script_.string(), url));
  ASSERT_TRUE(OpenUrl(url));
  // The script prints one line per argument, so a URL split at its space would show up as two
  // lines.
  EXPECT_EQ(Args(), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(FakeBrowser, NoBrowserOrABadUrlStartsNothing) {
  ::setenv("BROWSER", (dir_ / "missing").c_str(), 1);
  EXPECT_FALSE(OpenUrl("https://example.org/"));
  ::setenv("BROWSER", script_.c_str(), 1);
  // BROWSER names a working script again, so the refusals here come from the URL: empty, or
  // containing a newline.
  EXPECT_FALSE(OpenUrl(""));
  EXPECT_FALSE(OpenUrl("https://example.org/\nsecond line"));
  ::unsetenv("BROWSER");
  // With BROWSER unset only the command is inspected, so no real browser is launched.
  EXPECT_EQ(BrowserCommand("u").front(), "xdg-open");
}

}  // namespace
}  // namespace vel::shell
