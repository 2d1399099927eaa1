/*
 * Checks how language identifiers, the system version and the program's own path are worked out
 * from the environment and from overrides. Environment changes undo themselves, but an override is
 * process-wide state, so each test that sets one clears it with nullopt before ending. The checks
 * are non-fatal EXPECTs, so a failed one does not skip that clearing.
 */
#include "platform/win/sysinfo.h"

#include <gtest/gtest.h>

#include "scoped_user.h"

namespace vel {
namespace {

using vel::testing::ScopedEnv;

TEST(SysInfo, LangIdFromLocaleNames) {
  const struct {
    const char* locale;
    std::uint16_t langid;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},       {"de", 0x0407},
      {"DE_ch.utf8", 0x0807},  {"fr_FR.UTF-8", 0x040C}, {"fr_CA", 0x0C0C},
      {"fr_BE@euro", 0x080C},  {"es_ES.UTF-8", 0x0C0A}, {"es", 0x0C0A},
      {"es_MX", 0x080A},       {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},
      {"pt_BR", 0x0416},       {"ja_JP.eucJP", 0x0411}, {"zh_TW.UTF-8", 0x0404},
      {"it-IT", 0x0410},       {"C", 0x0409},           {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409},       {"", 0x0409},            {"xx_YY", 0x0409},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langid);
  }
  // The low ten bits are the primary language and the bits above them the sublanguage: 0x0C0A &
  // 0x3FF is 0x0A, and 0x0C0A >> 10 is 3.
  EXPECT_EQ(PrimaryLangId(0x0C0A), 0x0Au);
  EXPECT_EQ(SubLangId(0x0C0A), 3u);
}

TEST(SysInfo, SystemLanguageFollowsTheMessagesLocale) {
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv lang("LANG", std::nullopt);
  ScopedEnv language("LANGUAGE", std::nullopt);
  EXPECT_EQ(SystemDefaultLangId(), 0x0409);
  lang.Set("fr_FR.UTF-8");
  EXPECT_EQ(SystemDefaultLangId(), 0x040C);
  // LC_MESSAGES beats LANG, and LC_ALL below beats both. The weaker variables stay set, so each
  // result shows the precedence.
  messages.Set("de_DE.UTF-8");
  EXPECT_EQ(SystemDefaultLangId(), 0x0407);
  all.Set("es_ES.UTF-8");
  EXPECT_EQ(SystemDefaultLangId(), 0x0C0A);
  // The GNU language list comes first unless the locale is C.
  language.Set("fr_CA:en");
  EXPECT_EQ(SystemDefaultLangId(), 0x0C0C);
  all.Set("C");
  EXPECT_EQ(SystemDefaultLangId(), 0x0409);

  SetSystemLangIdOverride(0x0407);
  EXPECT_EQ(SystemDefaultLangId(), 0x0407);
  // Without the override the environment decides again: LC_ALL is still C, so LANGUAGE is ignored
  // and the result is 0x0409.
  SetSystemLangIdOverride(std::nullopt);
  EXPECT_EQ(SystemDefaultLangId(), 0x0409);
}

TEST(SysInfo, MajorVersionTakesTheModernPathUnlessOverridden) {
  ScopedEnv env("VELLUMINE_OS_MAJOR_VERSION", std::nullopt);
  EXPECT_NE(OsMajorVersion(), 5u);
  env.Set("5");
  EXPECT_EQ(OsMajorVersion(), 5u);
  env.Set("5x");  // not a number: ignored
  EXPECT_NE(OsMajorVersion(), 5u);
  SetOsMajorVersionOverride(5);
  EXPECT_EQ(OsMajorVersion(), 5u);
  // The environment still holds 5x here, which is ignored, so clearing the override brings back
  // the detected version.
  SetOsMajorVersionOverride(std::nullopt);
  EXPECT_NE(OsMajorVersion(), 5u);
}

TEST(SysInfo, ExecutablePathIsThisProgram) {
  const std::filesystem::path exe = ExecutablePath();
  EXPECT_TRUE(exe.is_absolute());
  // Compares the files and not the spelling of the paths, since /proc/self/exe is a link.
  EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
  SetExecutablePathOverride("/opt/Vellumine Player/vellumine");
  EXPECT_EQ(ExecutablePath(), "/opt/Vellumine Player/vellumine");
  SetExecutablePathOverride(std::nullopt);
  EXPECT_EQ(ExecutablePath(), exe);
}

}  // namespace
}  // namespace vel
