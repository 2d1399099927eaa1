/*
 * Answers questions about the host from environment variables, /proc/self/exe and the password
 * database, reading them afresh on each call. The version, language and executable queries first
 * look at an override slot, which the setters at the end fill or clear; the configuration
 * directory has no such slot. A language starts as a locale string chosen by MessagesLocale or
 * taken from LANGUAGE, and LangIdFromLocaleName turns it into a LANGID through the two tables. Bad
 * or absent input gives a default or an empty path, not an error. The slots have no lock.
 */
#include "platform/win/sysinfo.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vel {
namespace {

constexpr unsigned kLinuxMajorVersion = 10;
constexpr std::uint16_t kEnglishUs = 0x0409;

// The override slots are function-local statics, so each is constructed on first use and is ready
// even for a caller that runs during static initialisation. Returning a reference lets the query
// and its setter share one slot.
std::optional<unsigned>& MajorVersionOverride() {
  static std::optional<unsigned> value;
  return value;
}
std::optional<std::uint16_t>& LangIdOverride() {
  static std::optional<std::uint16_t> value;
  return value;
}
std::optional<std::filesystem::path>& ExecutableOverride() {
  static std::optional<std::filesystem::path> value;
  return value;
}

// An unset variable and an empty one both give an empty view, so callers need one test for the
// two. The view points into the environment and must not be kept across a change to that variable.
std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

// Some languages share a primary id and differ in the sublanguage alone: "hr", "sr" and "bs" are
// all 0x1A with 1, 3 and 5, giving 0x041A, 0x0C1A and 0x141A. The default sublanguage is therefore
// part of a language's identity, not just a regional preference.
struct Language {
  std::string_view code;  // ISO 639 code, lower case
  std::uint8_t primary;   // Windows primary language id
  std::uint8_t sublang;   // sublanguage when the territory is not listed below
};

// Windows primary language identifiers by ISO 639 code.
constexpr Language kLanguages[] = {
    {"af", 0x36, 1}, {"am", 0x5E, 1}, {"ar", 0x01, 1}, {"as", 0x4D, 1}, {"az", 0x2C, 1},
    {"be", 0x23, 1}, {"bg", 0x02, 1}, {"bn", 0x45, 1}, {"br", 0x7E, 1}, {"bs", 0x1A, 5},
    {"ca", 0x03, 1}, {"cs", 0x05, 1}, {"cy", 0x52, 1}, {"da", 0x06, 1}, {"de", 0x07, 1},
    {"el", 0x08, 1}, {"en", 0x09, 1}, {"es", 0x0A, 3}, {"et", 0x25, 1}, {"eu", 0x2D, 1},
    {"fa", 0x29, 1}, {"fi", 0x0B, 1}, {"fil", 0x64, 1}, {"fo", 0x38, 1}, {"fr", 0x0C, 1},
    {"fy", 0x62, 1}, {"ga", 0x3C, 2}, {"gd", 0x91, 1}, {"gl", 0x56, 1}, {"gu", 0x47, 1},
    {"he", 0x0D, 1}, {"hi", 0x39, 1}, {"hr", 0x1A, 1}, {"hu", 0x0E, 1}, {"hy", 0x2B, 1},
    {"id", 0x21, 1}, {"is", 0x0F, 1}, {"it", 0x10, 1}, {"ja", 0x11, 1}, {"ka", 0x37, 1},
    {"kk", 0x3F, 1}, {"km", 0x53, 1}, {"kn", 0x4B, 1}, {"ko", 0x12, 1}, {"ky", 0x40, 1},
    {"lb", 0x6E, 1}, {"lo", 0x54, 1}, {"lt", 0x27, 1}, {"lv", 0x26, 1}, {"mk", 0x2F, 1},
    {"ml", 0x4C, 1}, {"mn", 0x50, 1}, {"mr", 0x4E, 1}, {"ms", 0x3E, 1}, {"mt", 0x3A, 1},
    {"nb", 0x14, 1}, {"ne", 0x61, 1}, {"nl", 0x13, 1}, {"nn", 0x14, 2}, {"no", 0x14, 1},
    {"pa", 0x46, 1}, {"pl", 0x15, 1}, {"ps", 0x63, 1}, {"pt", 0x16, 1}, {"ro", 0x18, 1},
    {"ru", 0x19, 1}, {"si", 0x5B, 1}, {"sk", 0x1B, 1}, {"sl", 0x24, 1}, {"sq", 0x1C, 1},
    {"sr", 0x1A, 3}, {"sv", 0x1D, 1}, {"sw", 0x41, 1}, {"ta", 0x49, 1}, {"te", 0x4A, 1},
    {"tg", 0x28, 1}, {"th", 0x1E, 1}, {"tk", 0x42, 1}, {"tr", 0x1F, 1}, {"tt", 0x44, 1},
    {"uk", 0x22, 1}, {"ur", 0x20, 1}, {"uz", 0x43, 1}, {"vi", 0x2A, 1}, {"zh", 0x04, 2},
    {"zu", 0x35, 1},
};

// A row replaces the default sublanguage for one language and territory pair. Both strings are
// compared exactly after the input has been folded, so a row in the wrong case would never match.
struct Territory {
  std::string_view language;
  std::string_view territory;  // ISO 3166 code, upper case
  std::uint8_t sublang;
};

// Sublanguages of the languages whose regional variants people commonly use.
constexpr Territory kTerritories[] = {
    {"de", "DE", 1},  {"de", "CH", 2},  {"de", "AT", 3},  {"de", "LU", 4},  {"de", "LI", 5},
    {"fr", "FR", 1},  {"fr", "BE", 2},  {"fr", "CA", 3},  {"fr", "CH", 4},  {"fr", "LU", 5},
    {"fr", "MC", 6},  {"es", "ES", 3},  {"es", "MX", 2},  {"es", "GT", 4},  {"es", "CR", 5},
    {"es", "PA", 6},  {"es", "DO", 7},  {"es", "VE", 8},  {"es", "CO", 9},  {"es", "PE", 10},
    {"es", "AR", 11}, {"es", "EC", 12}, {"es", "CL", 13}, {"es", "UY", 14}, {"es", "PY", 15},
    {"es", "BO", 16}, {"es", "SV", 17}, {"es", "HN", 18}, {"es", "NI", 19}, {"es", "PR", 20},
    {"es", "US", 21}, {"en", "US", 1},  {"en", "GB", 2},  {"en", "AU", 3},  {"en", "CA", 4},
    {"en", "NZ", 5},  {"en", "IE", 6},  {"en", "ZA", 7},  {"en", "IN", 16}, {"en", "SG", 18},
    {"pt", "BR", 1},  {"pt", "PT", 2},  {"zh", "TW", 1},  {"zh", "CN", 2},  {"zh", "HK", 3},
    {"zh", "SG", 4},  {"zh", "MO", 5},  {"nl", "NL", 1},  {"nl", "BE", 2},  {"it", "IT", 1},
    {"it", "CH", 2},  {"sv", "SE", 1},  {"sv", "FI", 2},  {"sr", "RS", 3},
};

// Folds ASCII letters by hand, so the result does not depend on the process's C locale as
// std::tolower would.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsCLocale(std::string_view locale) {
  // The codeset and modifier are cut off first, so "C.UTF-8" counts as the C locale, and so does
  // an empty name.
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

// The locale messages are shown in: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG.
std::string_view MessagesLocale() {
  // The order is the precedence. A variable that is set but empty is passed over, not taken as a
  // choice.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view v = Env(name);
    if (!v.empty()) return v;
  }
  return {};
}

}  // namespace

unsigned OsMajorVersion() {
  if (MajorVersionOverride()) return *MajorVersionOverride();
  const std::string_view env = Env("VELLUMINE_OS_MAJOR_VERSION");
  unsigned version = 0;
  const auto [end, ec] = std::from_chars(env.data(), env.data() + env.size(), version);
  // The number must fill the whole value: "6" gives 6, while "6.1", " 6", "-6" or a number too
  // large for unsigned falls back to 10.
  if (!env.empty() && ec == std::errc() && end == env.data() + env.size()) return version;
  return kLinuxMajorVersion;
}

std::uint16_t LangIdFromLocaleName(std::string_view locale) {
  if (IsCLocale(locale)) return kEnglishUs;
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t sep = base.find_first_of("_-");
  // Without a separator sep is npos, and substr then takes the whole base as the language.
  const std::string language = Lower(base.substr(0, sep));
  const std::string territory =
      sep == std::string_view::npos ? std::string() : Upper(base.substr(sep + 1));
  const auto lang = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                 [&](const Language& l) { return l.code == language; });
  if (lang == std::end(kLanguages)) return kEnglishUs;
  unsigned sublang = lang->sublang;
  // A territory without a row leaves the language's default in place, so "es" and "es_ES" both end
  // with sublanguage 3.
  for (const Territory& t : kTerritories) {
    if (t.language == language && t.territory == territory) sublang = t.sublang;
  }
  // For "de_AT.UTF-8" the primary id is 0x07 and the sublanguage 3, so the result is (3 << 10) |
  // 0x07 = 0x0C07.
  return static_cast<std::uint16_t>((sublang << 10) | lang->primary);
}

std::uint16_t SystemDefaultLangId() {
  if (LangIdOverride()) return *LangIdOverride();
  const std::string_view locale = MessagesLocale();
  // LANGUAGE counts only when a real locale is set. With LANG=de_DE.UTF-8 and LANGUAGE=fr:en the
  // result is French, 0x040C; with LANG=C the same LANGUAGE is ignored and the result is 0x0409.
  if (!IsCLocale(locale)) {
    const std::string_view languages = Env("LANGUAGE");
    const std::string_view first = languages.substr(0, languages.find(':'));
    if (!first.empty()) return LangIdFromLocaleName(first);
  }
  return LangIdFromLocaleName(locale);
}

std::filesystem::path ExecutablePath() {
  if (ExecutableOverride()) return *ExecutableOverride();
  std::error_code ec;
  // The error_code overload keeps a failed read from throwing; the caller gets an empty path
  // instead.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // After a package upgrade replaced the running file the link reads
  // "<path> (deleted)"; the new file at <path> is the one to start next time.
  static constexpr std::string_view kDeleted = " (deleted)";
  const std::string s = exe.string();
  // The existence test spares a file whose real name ends in " (deleted)". The size test makes
  // sure that something is left once the suffix is cut.
  if (s.size() > kDeleted.size() && s.ends_with(kDeleted) &&
      !std::filesystem::exists(exe, ec)) {
    std::filesystem::path original = s.substr(0, s.size() - kDeleted.size());
    if (std::filesystem::exists(original, ec)) return original;
  }
  return exe;
}

std::filesystem::path UserConfigDir() {
  const std::string_view xdg = Env("XDG_CONFIG_HOME");
  // A relative value is ignored, as the XDG base directory specification asks.
  if (!xdg.empty() && xdg.front() == '/') return std::filesystem::path(xdg);
  std::string_view home = Env("HOME");
  if (home.empty()) {
    // pw_dir lies in storage that a later getpwuid call may overwrite, so home must be copied into
    // the returned path before anything else queries the password database. If no home is found at
    // all, the result is "/.config".
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
  }
  return std::filesystem::path(home.empty() ? std::string_view("/") : home) / ".config";
}

void SetOsMajorVersionOverride(std::optional<unsigned> version) {
  MajorVersionOverride() = version;
}
void SetSystemLangIdOverride(std::optional<std::uint16_t> langid) { LangIdOverride() = langid; }
void SetExecutablePathOverride(std::optional<std::filesystem::path> path) {
  ExecutableOverride() = std::move(path);
}

}  // namespace vel
