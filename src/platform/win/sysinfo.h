#pragma once
// What the program asks of the system: its major version, its default
// language as a Windows language identifier (LANGID), the player's own
// executable and the user's configuration directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vel {

// The major version the desktop code branches on. 5 selects the classic
// desktop path; on Linux the modern path is always taken, so the value is 10
// unless overridden by VELLUMINE_OS_MAJOR_VERSION (a decimal number) or
// SetOsMajorVersionOverride.
unsigned OsMajorVersion();

// The system default language: primary language in the low 10 bits,
// sublanguage in the upper 6 (German 0x0407, French 0x040C, Spanish 0x0C0A,
// English 0x0409). Taken from the locale that messages are shown in:
// LC_ALL, else LC_MESSAGES, else LANG; when that locale is not "C"/"POSIX"
// the first entry of LANGUAGE (GNU gettext's language list) comes first.
// No locale, "C", "POSIX" and languages without an identifier give 0x0409.
std::uint16_t SystemDefaultLangId();

// A LANGID for a POSIX locale name such as "de_DE.UTF-8", "fr_CA", "es" or
// "sr_RS@latin" (codeset and modifier ignored, letters in any case).
std::uint16_t LangIdFromLocaleName(std::string_view locale);

constexpr unsigned PrimaryLangId(std::uint16_t langid) { return langid & 0x3FFu; }
constexpr unsigned SubLangId(std::uint16_t langid) { return langid >> 10; }

// The player's executable, absolute (from /proc/self/exe; a " (deleted)"
// suffix left by an upgrade that replaced the file is dropped when the file
// exists again without it). Empty when it cannot be determined.
std::filesystem::path ExecutablePath();

// $XDG_CONFIG_HOME when it is set to an absolute path, else $HOME/.config
// (the password database's home directory when HOME is unset).
std::filesystem::path UserConfigDir();

// Test hooks: replace what the functions above report until reset with
// nullopt. Process-wide; for the program's one thread.
void SetOsMajorVersionOverride(std::optional<unsigned> version);
void SetSystemLangIdOverride(std::optional<std::uint16_t> langid);
void SetExecutablePathOverride(std::optional<std::filesystem::path> path);

}  // namespace vel
