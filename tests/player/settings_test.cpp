/*
 * Checks PlayerSettings against real files in a fresh user's configuration directory, together
 * with the autorun desktop entry it writes there. A PlayerSettings object keeps the values it has
 * read, so the tests build a new one when they want to see what is stored, while Key() looks into
 * the store directly. DesktopValue and ExecArguments read the entry back independently, undoing
 * its two layers of escaping one after the other. The last two tests cover the free functions for
 * frame pacing and language mapping and need no fixture.
 */
#include "player/settings.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../platform/win/scoped_user.h"
#include "platform/win/sysinfo.h"

namespace vel {
namespace {

namespace names = setting_names;
using vel::testing::FreshUser;
using vel::testing::ReadAll;
using vel::testing::ScopedEnv;
using vel::testing::WriteRaw;

// The value of `key` in a desktop entry's main group, with the string escapes
// (\s \n \t \r \\) undone.
std::string DesktopValue(const std::string& file, const std::string& key) {
  // The leading newline keeps a key from matching the tail of a longer one, as "Name" would in
  // "GenericName". It also means a key on the very first line is not found, which suits a file
  // that opens with its group header.
  std::size_t at = file.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // Steps over the key and the two characters around it, the newline and the '='.
  at += key.size() + 2;
  // On a last line without a newline, find gives npos and the count becomes huge; substr then
  // stops at the end of the file.
  const std::string raw = file.substr(at, file.find('\n', at) - at);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      // A character without a special meaning stands for itself, which is how a doubled backslash
      // becomes a single one. A lone backslash at the very end takes the other branch and is kept.
      out.push_back(e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Splits an Exec value into arguments the way a desktop launcher does: %%
// is a literal %, double quotes group, and inside them a backslash escapes
// the next character.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  // Tells an empty argument from none at all: "" in quotes yields an empty string, while a run of
  // spaces yields nothing.
  bool in_arg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // Tested before the quote state, so %% also shrinks to % inside quotes. For example, "a b%%"
    // -d gives the two arguments a b% and -d.
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      current.push_back('%');
      in_arg = true;
      ++i;
    } else if (quoted) {
      if (c == '"') {
        // A closing quote does not end the argument, only a space or the end of the text does, so
        // quoted and plain pieces that touch are joined.
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
    } else if (c == '"') {
      quoted = in_arg = true;
    } else if (c == ' ') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current.push_back(c);
      in_arg = true;
    }
  }
  // The last argument has no space after it to push it.
  if (in_arg) args.push_back(current);
  return args;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExecutablePathOverride(exe_); }
  // The overrides outlive the fixture object, so they are cleared here to keep one test's program
  // path or language out of the next.
  void TearDown() override {
    SetExecutablePathOverride(std::nullopt);
    SetSystemLangIdOverride(std::nullopt);
  }

  // Opens the store anew on each call, so it follows whichever user directory is in force at that
  // moment, including a FreshUser created inside a test.
  RegistryKey Key() { return *RegistryStore().CreateKey(kSettingsKeyPath); }
  std::filesystem::path Entry() const { return user_.config() / "autostart/Vellumine.desktop"; }

  FreshUser user_;
  std::filesystem::path exe_ = "/usr/lib/vellumine/vellumine";
};

TEST_F(SettingsTest, AFreshUserGetsTheDefaults) {
  PlayerSettings settings;
  EXPECT_EQ(settings.Priority(), kPriorityNormal);
  EXPECT_EQ(settings.PicturePosition(), kPictureFill);
  EXPECT_EQ(settings.IconSmoothing(), 0);
  EXPECT_EQ(settings.Volume(), 100);
  EXPECT_EQ(settings.Mute(), 1);
  EXPECT_EQ(settings.ShowDialog(), 1);
  EXPECT_EQ(settings.Language(), kLanguageNotChosen);

  // Start-up is what turns "not chosen" into a real language; merely reading Language() above left
  // it alone.
  const StartupSettingsResult r = settings.StartupSettings();
  EXPECT_TRUE(r.settingsKeyOpened);
  EXPECT_FALSE(r.minimiseAllWindows);
  EXPECT_EQ(r.resourceLanguage, kResourceEnglish);
  EXPECT_EQ(settings.ShowDialog(), 1);
  EXPECT_EQ(settings.Language(), kLanguageEnglish);
  // Only the derived language is written; the other defaults stay implicit.
  const auto values = Key().Values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, names::kLanguage);
  EXPECT_EQ(values[0].dword, 0u);
  EXPECT_TRUE(std::filesystem::exists(Entry()));
}

TEST_F(SettingsTest, FirstStartStoresTheSystemLanguage) {
  const struct {
    const char* lang;
    int language;
    std::uint16_t resource;
  } cases[] = {
      {"de_DE.UTF-8", kLanguageGerman, kResourceGerman},
      {"de_AT.UTF-8", kLanguageGerman, kResourceGerman},
      {"fr_CA.UTF-8", kLanguageFrench, kResourceFrench},
      {"es_MX.UTF-8", kLanguageSpanish, kResourceSpanish},
      {"it_IT.UTF-8", kLanguageEnglish, kResourceEnglish},
      {"C", kLanguageEnglish, kResourceEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // Each case needs its own user: a language stored by the case before would count as chosen and
    // be kept. Only the language part of the locale decides, so de_AT gives German like de_DE,
    // while it_IT and C, which have no translation here, fall to English.
    FreshUser user;
    ScopedEnv lang("LANG", c.lang);
    PlayerSettings settings;
    EXPECT_EQ(settings.StartupSettings().resourceLanguage, c.resource);
    EXPECT_EQ(Key().QueryDword(names::kLanguage), static_cast<std::uint32_t>(c.language));
  }
}

TEST_F(SettingsTest, AChosenLanguageIsKept) {
  ASSERT_TRUE(Key().SetDword(names::kLanguage, kLanguageSpanish));
  // 0x0407 is German, so a start that ignored the stored choice would show up as the wrong
  // language.
  SetSystemLangIdOverride(0x0407);
  PlayerSettings settings;
  EXPECT_EQ(settings.StartupSettings().resourceLanguage, kResourceSpanish);
  EXPECT_EQ(Key().QueryDword(names::kLanguage), 3u);
}

TEST_F(SettingsTest, ValuesAreFoundByTheirExactNames) {
  const RegistryKey key = Key();
  // Without their quotes the names belong to other values.
  for (const auto name : {"Sleep time", "PicPos", "Icon smoothing", "Sound Volume", "Mute",
                          "Language", "\"Show dialog\""}) {
    // Zero differs from each default checked below, so a value picked up under a wrong name would
    // be noticed. Icon smoothing is not checked there because its default is zero as well.
    ASSERT_TRUE(key.SetDword(name, 0));
  }
  {
    PlayerSettings settings;
    EXPECT_EQ(settings.Priority(), kPriorityNormal);
    EXPECT_EQ(settings.PicturePosition(), kPictureFill);
    EXPECT_EQ(settings.Volume(), 100);
    EXPECT_EQ(settings.Mute(), 1);
    EXPECT_EQ(settings.ShowDialog(), 1);
    EXPECT_EQ(settings.Language(), kLanguageNotChosen);
  }
  ASSERT_TRUE(key.SetDword(names::kPriority, 2));
  ASSERT_TRUE(key.SetDword(names::kPicturePosition, 0));
  ASSERT_TRUE(key.SetDword(names::kIconSmoothing, 1));
  ASSERT_TRUE(key.SetDword(names::kVolume, 35));
  ASSERT_TRUE(key.SetDword(names::kMute, 0));
  ASSERT_TRUE(key.SetDword(names::kLanguage, 2));
  ASSERT_TRUE(key.SetDword(names::kShowDialog, 0));
  // A new object is needed to see the values just stored, as the earlier one would have kept its
  // defaults.
  PlayerSettings settings;
  EXPECT_EQ(settings.Priority(), kPriorityLow);
  EXPECT_EQ(settings.PicturePosition(), kPictureStretch);
  EXPECT_EQ(settings.IconSmoothing(), 1);
  EXPECT_EQ(settings.Volume(), 35);
  EXPECT_EQ(settings.Mute(), 0);
  EXPECT_EQ(settings.Language(), kLanguageFrench);
  EXPECT_EQ(settings.ShowDialog(), 0);
}

TEST_F(SettingsTest, OutOfRangeStoredValuesFallBack) {
  const struct {
    std::string_view name;
    std::uint32_t stored;
    // The getters return int&, so the pointer type has to say so too.
    int& (PlayerSettings::*get)();
    int expected;
  } cases[] = {
      {names::kPriority, 7, &PlayerSettings::Priority, kPriorityNormal},
      {names::kPriority, 0xFFFFFFFF, &PlayerSettings::Priority, kPriorityNormal},
      {names::kPicturePosition, 3, &PlayerSettings::PicturePosition, kPictureFill},
      {names::kVolume, 500, &PlayerSettings::Volume, 100},
      {names::kVolume, 0xFFFFFFFB, &PlayerSettings::Volume, 0},
      {names::kLanguage, 9, &PlayerSettings::Language, kLanguageNotChosen},
      {names::kLanguage, 0xFFFFFFFF, &PlayerSettings::Language, kLanguageNotChosen},
      {names::kMute, 5, &PlayerSettings::Mute, 5},  // any nonzero value means muted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
    ASSERT_TRUE(Key().SetDword(c.name, c.stored));
    // Built inside the loop, after the store was changed, because a value is read only once per
    // object.
    PlayerSettings s;
    EXPECT_EQ((s.*c.get)(), c.expected);
  }
  // The setters keep to the same ranges.
  PlayerSettings s;
  s.SetVolume(250);
  EXPECT_EQ(s.Volume(), 100);
  // The clamped number is what gets stored, not the 250 passed in.
  EXPECT_EQ(Key().QueryDword(names::kVolume), 100u);
  s.SetPriority(-3);
  EXPECT_EQ(s.Priority(), kPriorityNormal);
}

TEST_F(SettingsTest, ValuesAreReadOnceAndSettersWriteThrough) {
  PlayerSettings settings;
  EXPECT_EQ(settings.Volume(), 100);
  // Changed behind its back: the in-memory value stays.
  ASSERT_TRUE(Key().SetDword(names::kVolume, 10));
  EXPECT_EQ(settings.Volume(), 100);

  EXPECT_TRUE(settings.SetPriority(kPriorityHigh));
  EXPECT_TRUE(settings.SetPicturePosition(kPictureFit));
  EXPECT_TRUE(settings.SetIconSmoothing(1));
  EXPECT_TRUE(settings.SetVolume(55));
  EXPECT_TRUE(settings.SetMute(0));
  EXPECT_TRUE(settings.SetLanguage(kLanguageGerman));
  EXPECT_TRUE(settings.SetShowDialog(0));
  // Had the setter changed only the store, this would still give the 100 read at the top.
  EXPECT_EQ(settings.Volume(), 55);

  // Reads everything back from the store, which shows that the setters wrote through and did not
  // just change memory.
  PlayerSettings again;
  EXPECT_EQ(again.Priority(), kPriorityHigh);
  EXPECT_EQ(again.PicturePosition(), kPictureFit);
  EXPECT_EQ(again.IconSmoothing(), 1);
  EXPECT_EQ(again.Volume(), 55);
  EXPECT_EQ(again.Mute(), 0);
  EXPECT_EQ(again.Language(), kLanguageGerman);
  EXPECT_EQ(again.ShowDialog(), 0);
  EXPECT_EQ(again.StartupSettings().resourceLanguage, kResourceGerman);
}

TEST_F(SettingsTest, WriteFailuresAreIgnored) {
  // The configuration directory is blocked by a file: nothing can be stored.
  {
    // The path names a regular file, so no directory can be made beneath it and both the settings
    // key and the autorun entry fail.
    ScopedEnv xdg("XDG_CONFIG_HOME", (user_.config() / "blocked").string());
    WriteRaw(user_.config() / "blocked", "x");
    PlayerSettings settings;
    EXPECT_FALSE(settings.SetVolume(20));
    // A setter reports the failed write but still takes the value, so the running program behaves
    // as the user asked.
    EXPECT_EQ(settings.Volume(), 20);
    const StartupSettingsResult r = settings.StartupSettings();
    EXPECT_FALSE(r.settingsKeyOpened);
    EXPECT_TRUE(r.minimiseAllWindows);  // no autorun entry could be written
    EXPECT_EQ(settings.Language(), kLanguageEnglish);
    EXPECT_EQ(settings.Mute(), 1);
  }
  // Root may write whatever the mode bits say, so the failures expected below would not happen.
  if (!testing::PermissionsApply()) GTEST_SKIP() << "directory permissions do not bind root";
  PlayerSettings settings;
  ASSERT_TRUE(settings.SetMute(0));
  const std::filesystem::path dir = Key().file().parent_path();
  // Mode 0500 still lets the directory be listed and entered, so stored values stay readable, but
  // no file can be created in it.
  ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
  EXPECT_FALSE(settings.SetMute(1));
  EXPECT_EQ(settings.Mute(), 1);
  // The new object finds the 0 stored before the directory was closed, while the old one holds 1
  // in memory.
  EXPECT_EQ(PlayerSettings().Mute(), 0);
}

TEST_F(SettingsTest, AReadOnlyStoreIsLeftUnwrittenAndKeepsTheValuesInMemory) {
  ASSERT_TRUE(PlayerSettings().SetVolume(40));
  const std::filesystem::path file = Key().file();
  // Only the file is made read-only and its directory stays writable. Replacing the file by a
  // rename would therefore still be possible, and the test makes sure that it does not happen.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string before = ReadAll(file);

  PlayerSettings settings;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(settings.SetVolume(70));
  EXPECT_FALSE(settings.SetMute(0));
  settings.StartupSettings();  // would store the system language
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(settings.Volume(), 70);
  EXPECT_EQ(settings.Mute(), 0);
  EXPECT_EQ(settings.Language(), kLanguageEnglish);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0444));
  // One message however many values could not be stored.
  std::size_t messages = 0;
  // Counts each occurrence of the phrase by searching on from one past the last hit. Three values
  // were refused above, the volume, the mute flag and the language, yet only one message may
  // appear.
  for (std::size_t at = err.find("read-only"); at != std::string::npos; at = err.find("read-only", at + 1)) {
    ++messages;
  }
  EXPECT_EQ(messages, 1u) << err;
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
}

// A write killed half-way leaves its temporary file beside the target. The
// next start removes ours (the exact name pattern, made by a process that is
// gone or long ago) and nothing else.
TEST_F(SettingsTest, StartUpRemovesStaleTemporariesOfOurOwn) {
  // A child that exits at once supplies a process id that was real and is now gone. It must be
  // waited for, since an unreaped child still counts as an existing process.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);

  const std::filesystem::path key_dir = user_.config() / "vellumine/registry/Software/Orvellan";
  struct Case {
    std::filesystem::path file;
    bool old;
    bool removed;
  };
  // A name counts as ours when it is a dot, the target's file name, ".tmp-", optionally a process
  // id and a dash, and then exactly six letters or digits. With a dead process id the file goes
  // even if it is new; without an id its age decides. The refused names each break one part of the
  // pattern: no leading dot, five characters, a '.' among the six, another target, or text after
  // the end. The fresh one ends in Z8 so that it is not the same file as the first case.
  const Case cases[] = {
      {Entry().parent_path() / ".Vellumine.desktop.tmp-Ab3xZ9", true, true},
      {Entry().parent_path() / (".Vellumine.desktop.tmp-" + dead + "-Ab3xZ9"), false, true},
      {key_dir / (".Tessavale.reg.tmp-" + dead + "-q1W2e3"), false, true},
      {key_dir / ".Tessavale.reg.tmp-q1W2e3", true, true},
      // Still being written, or not ours.
      {Entry().parent_path() / ".Vellumine.desktop.tmp-Ab3xZ8", false, false},
      {Entry().parent_path() / (".Vellumine.desktop.tmp-" + alive + "-Ab3xZ9"), false, false},
      {Entry().parent_path() / "Vellumine.desktop.tmp-Ab3xZ9", true, false},
      {Entry().parent_path() / ".Vellumine.desktop.tmp-Ab3xZ", true, false},
      {Entry().parent_path() / ".Vellumine.desktop.tmp-Ab3x.9", true, false},
      {Entry().parent_path() / ".Other.desktop.tmp-Ab3xZ9", true, false},
      {key_dir / ".Tessavale.reg.tmp-q1W2e3.bak", true, false},
  };
  for (const Case& c : cases) {
    WriteRaw(c.file, "partial");
    // Has to follow the write, which sets the modification time to now.
    if (c.old) std::filesystem::last_write_time(c.file, hour_ago);
  }
  // A single start has to clean both directories, that of the autorun entry and that of the
  // settings key.
  PlayerSettings().StartupSettings();
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(c.file), !c.removed) << c.file;
  EXPECT_TRUE(std::filesystem::exists(Entry()));
}

// --- autorun -----------------------------------------------------------------

TEST_F(SettingsTest, AutorunEntryRunsThisProgramDelayed) {
  PlayerSettings settings;
  EXPECT_EQ(settings.autostart_entry(), Entry());
  ASSERT_TRUE(settings.WriteAutorun());
  const std::string text = ReadAll(Entry());
  // 16 is the length of the group header with its newline; the header must be the very first thing
  // in the file.
  EXPECT_EQ(text.substr(0, 16), "[Desktop Entry]\n");
  EXPECT_EQ(DesktopValue(text, "Type"), "Application");
  EXPECT_EQ(DesktopValue(text, "Name"), "Vellumine");
  EXPECT_EQ(DesktopValue(text, "Exec"), "\"/usr/lib/vellumine/vellumine\" -d");
  EXPECT_EQ(DesktopValue(text, "X-GNOME-Autostart-enabled"), "true");
  EXPECT_TRUE(settings.IsAutorunSet());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Entry().parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
}

TEST_F(SettingsTest, ClearedAutorunIsWrittenAgainAtTheNextStart) {
  PlayerSettings settings;
  settings.StartupSettings();
  ASSERT_TRUE(settings.IsAutorunSet());
  EXPECT_TRUE(settings.RemoveAutorun());
  EXPECT_FALSE(std::filesystem::exists(Entry()));
  EXPECT_FALSE(settings.IsAutorunSet());
  // Removing an entry that is already absent counts as success.
  EXPECT_TRUE(settings.RemoveAutorun());  // nothing left to remove

  // Clearing the entry is not remembered as a choice: the next start writes it again, and since
  // that works the windows need not be minimised.
  PlayerSettings next_start;
  EXPECT_FALSE(next_start.StartupSettings().minimiseAllWindows);
  EXPECT_TRUE(next_start.IsAutorunSet());
}

TEST_F(SettingsTest, AutorunCheckNeedsThisProgramAfterTheStart) {
  const std::string long_dir(520, 'd');
  // The path must be found after the first character of the Exec value, as it is in the written
  // form, where a quote comes first. The long case does name the program, but its value has 30 + 1
  // + 520 = 551 bytes. Hidden, disabled or wrongly grouped entries do not count even though their
  // path is right.
  const struct {
    const char* what;
    std::string entry;
    bool set;
  } cases[] = {
      {"another program", "[Desktop Entry]\nExec=\"/usr/bin/other\" -d\n", false},
      {"path at position 0", "[Desktop Entry]\nExec=/usr/lib/vellumine/vellumine -d\n", false},
      {"quoted path", "[Desktop Entry]\nExec = \"/usr/lib/vellumine/vellumine\"\n", true},
      {"over 520 bytes", "[Desktop Entry]\nExec=\"/usr/lib/vellumine/vellumine\" " + long_dir + "\n",
       false},
      {"hidden", "[Desktop Entry]\nExec=\"/usr/lib/vellumine/vellumine\" -d\nHidden=true\n", false},
      {"disabled", "[Desktop Entry]\nExec=\"/usr/lib/vellumine/vellumine\" -d\n"
                   "X-GNOME-Autostart-enabled=false\n", false},
      {"other group", "[Desktop Action x]\nExec=\"/usr/lib/vellumine/vellumine\"\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
  };
  // One object serves all the cases, because IsAutorunSet looks at the file again on each call,
  // unlike the cached settings.
  PlayerSettings settings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw(Entry(), c.entry);
    EXPECT_EQ(settings.IsAutorunSet(), c.set);
  }
  // A program whose path is too long for the check: start-up asks for the
  // windows to be minimised.
  SetExecutablePathOverride("/opt/" + long_dir + "/vellumine");
  // The path alone has 5 + 520 + 10 = 535 characters, so even the entry that start-up has just
  // written fails the 520-byte check.
  EXPECT_TRUE(settings.StartupSettings().minimiseAllWindows);
}

TEST_F(SettingsTest, PathsWithSpecialCharactersStayOneArgument) {
  // Between them the paths hold the characters with a meaning in an Exec value or a desktop file:
  // quotes, dollar, backtick, backslash, percent, semicolon, newline and tab.
  const std::string paths[] = {
      "/home/ann/My Programs/Vellumine \"Live\"/vellumine",
      "/opt/$HOME/`rm -rf ~`/a\\b/100%/vellumine",
      "/opt/semi;colon & pipe|/it's/vellumine",
      "/opt/new\nline\ttab/vellumine",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    SetExecutablePathOverride(path);
    PlayerSettings settings;
    ASSERT_TRUE(settings.WriteAutorun());
    const std::string text = ReadAll(Entry());
    // Every line is a key, group or blank: the path cannot add a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    // The layers come off in the reverse of the order they were put on: first the string escapes
    // of the file, then the quoting of the command line. Four backslashes in the file thus become
    // two and then the one in the path, and 100%% becomes 100%.
    EXPECT_THAT(ExecArguments(DesktopValue(text, "Exec")), ::testing::ElementsAre(path, "-d"));
    EXPECT_TRUE(settings.IsAutorunSet());
  }
}

// --- frame pacing and languages ------------------------------------------------

TEST(FramePacing, IntervalsAndDeadlinesPerPriority) {
  // The timer allows two intervals and the loop one, so priority 1 gives 60 and 30 ms. The unknown
  // priority 7 is paced like 1, the normal one.
  const struct {
    int priority, interval_ms, timer_ms, loop_ms;
  } cases[] = {{0, 10, 20, 10}, {1, 30, 60, 30}, {2, 60, 120, 60}, {7, 30, 60, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(FrameIntervalMs(c.priority), c.interval_ms);
    EXPECT_NEAR(FrameTimerDeadlineSeconds(c.priority), c.timer_ms / 1000.0, 1e-12);
    EXPECT_NEAR(FrameLoopDeadlineSeconds(c.priority), c.loop_ms / 1000.0, 1e-12);
  }
}

TEST(Languages, SystemAndResourceLanguages) {
  // The low ten bits of a language id hold the language and the rest the region, so 0x0407 and
  // 0x0807 both give 7, German. 0x0410 is Italian, which has no translation and falls to English.
  EXPECT_EQ(LanguageFromLangId(0x0407), kLanguageGerman);
  EXPECT_EQ(LanguageFromLangId(0x0807), kLanguageGerman);
  EXPECT_EQ(LanguageFromLangId(0x0C0C), kLanguageFrench);
  EXPECT_EQ(LanguageFromLangId(0x080A), kLanguageSpanish);
  EXPECT_EQ(LanguageFromLangId(0x0410), kLanguageEnglish);
  // The results are language ids in decimal: 1031 is 0x0407, 1036 is 0x040C, 1034 is 0x040A and
  // 1033 is 0x0409. Both "not chosen" and a number outside the list end at English.
  EXPECT_EQ(ApplyLanguage(kLanguageGerman), 1031);
  EXPECT_EQ(ApplyLanguage(kLanguageFrench), 1036);
  EXPECT_EQ(ApplyLanguage(kLanguageSpanish), 1034);
  EXPECT_EQ(ApplyLanguage(kLanguageEnglish), 1033);
  EXPECT_EQ(ApplyLanguage(kLanguageNotChosen), 1033);
  EXPECT_EQ(ApplyLanguage(4), 1033);
}

}  // namespace
}  // namespace vel
