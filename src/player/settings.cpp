/*
 * Keeps seven user settings in memory in front of one registry key, and maintains the desktop
 * entry that starts the player at login. Each setting has a slot in members_ and, at the same
 * index, a constant row with its stored name, default and range rule. Get loads a slot on first
 * use; Set changes memory first and the key second. The autostart entry is written through two
 * layers of quoting, and the check undoes only the outer one. StartupSettings ties both halves
 * together: it writes the entry before checking it and settles the language before picking the
 * resource language.
 */
#include "player/settings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/win/file_io.h"
#include "platform/win/sysinfo.h"

namespace vel {
namespace {

// The autorun check reads at most this much of the command, as the Windows
// player read its Run value into a 260-character buffer.
constexpr std::size_t kMaxAutorunCommandBytes = 520;
constexpr std::size_t kMaxDesktopEntryBytes = 64 * 1024;

// Load and Set both run sanitise before a value reaches members_, so stored and newly set values
// obey one rule. The functions share a signature to fit the table, even where one ignores the
// fallback.
struct MemberInfo {
  std::string_view name;
  int fallback;
  int (*sanitise)(int value, int fallback);
};

int Keep(int value, int) { return value; }
int ZeroToTwo(int value, int fallback) { return value >= 0 && value <= 2 ? value : fallback; }
int Percent(int value, int) { return std::clamp(value, 0, 100); }
// An unknown language becomes -1 rather than English, so StartupSettings treats it as not chosen:
// a stored 7 ends up replaced by the system's language.
int LanguageOrNone(int value, int) {
  return value >= kLanguageEnglish && value <= kLanguageSpanish ? value : kLanguageNotChosen;
}

// In the order of PlayerSettings::Index.
constexpr MemberInfo kMembers[] = {
    {setting_names::kPriority, kPriorityNormal, ZeroToTwo},
    {setting_names::kPicturePosition, kPictureFill, ZeroToTwo},
    {setting_names::kIconSmoothing, 0, Keep},
    {setting_names::kVolume, 100, Percent},
    {setting_names::kMute, 1, Keep},
    {setting_names::kLanguage, kLanguageNotChosen, LanguageOrNone},
    {setting_names::kShowDialog, 1, Keep},
};

// --- desktop entries ---------------------------------------------------------

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped
// by a backslash, and % doubled (a single % would start a field code).
std::string QuoteExecArgument(std::string_view arg) {
  std::string out = "\"";
  for (const char c : arg) {
    // The extra character goes in front of the original, so a$b becomes "a\$b" and 50% becomes
    // "50%%".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The same argument as it appears inside the quotes.
std::string QuotedExecArgumentBody(std::string_view arg) {
  std::string quoted = QuoteExecArgument(arg);
  return quoted.substr(1, quoted.size() - 2);
}

// A value of type string in a desktop entry: backslashes doubled, control
// characters as \n \t \r. Applied after the Exec quoting.
std::string EscapeDesktopString(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      // This also doubles the backslashes added by the Exec quoting: /opt/a$b is "/opt/a\$b" after
      // QuoteExecArgument and "/opt/a\\$b" in the file.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string UnescapeDesktopString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to pair with and is kept. The same test keeps the
    // ++i below inside the value.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // not an escape: keep it as written
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The raw value of `key` in the [Desktop Entry] group, if present.
std::optional<std::string_view> DesktopEntryValue(std::string_view file, std::string_view key) {
  bool in_main_group = false;
  // The view is consumed line by line and the first matching key wins. The result points into the
  // caller's text, which must outlive it.
  while (!file.empty()) {
    const std::size_t nl = file.find('\n');
    std::string_view line = file.substr(0, nl);
    // A last line without a newline gives npos; npos + 1 would wrap to 0, remove nothing and
    // repeat that line for ever.
    file.remove_prefix(nl == std::string_view::npos ? file.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    // Splitting at the first '=' leaves any later one in the value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != key) continue;
    return Trim(line.substr(eq + 1));
  }
  return std::nullopt;
}

std::string AutostartEntryText(const std::filesystem::path& executable) {
  const std::string exec = QuoteExecArgument(executable.string()) + " -d";
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vellumine\n"
      "Comment=Animated desktop wallpaper\n";
  text += "Exec=" + EscapeDesktopString(exec) + "\n";
  text +=
      "Terminal=false\n"
      "Hidden=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

}  // namespace

// --- frame pacing and languages ----------------------------------------------

int FrameIntervalMs(int priority) {
  const int p = ZeroToTwo(priority, kPriorityNormal);
  return 5 * p * (p + 3) + 10;
}

// Two intervals, converted from milliseconds to seconds: Normal gives 30 * 0.002 = 0.06.
double FrameTimerDeadlineSeconds(int priority) { return FrameIntervalMs(priority) * 0.002; }

double FrameLoopDeadlineSeconds(int priority) { return FrameIntervalMs(priority) * 0.001; }

std::uint16_t ApplyLanguage(int language) {
  switch (language) {
    case kLanguageGerman: return kResourceGerman;
    case kLanguageFrench: return kResourceFrench;
    case kLanguageSpanish: return kResourceSpanish;
    default: return kResourceEnglish;
  }
}

int LanguageFromLangId(std::uint16_t langid) {
  // Regional variants fold together because only the primary part counts: 0x0407 and 0x0807 both
  // have primary language 0x07.
  switch (PrimaryLangId(langid)) {
    case 0x07: return kLanguageGerman;
    case 0x0C: return kLanguageFrench;
    case 0x0A: return kLanguageSpanish;
    default: return kLanguageEnglish;
  }
}

// --- PlayerSettings ----------------------------------------------------------

PlayerSettings::PlayerSettings() : PlayerSettings(RegistryStore(), DefaultAutostartEntry()) {}

PlayerSettings::PlayerSettings(RegistryStore store, std::filesystem::path autostart_entry)
    : store_(std::move(store)), autostart_entry_(std::move(autostart_entry)) {
  // The slots get their defaults but stay unloaded, so the first Get still consults the key.
  for (int i = 0; i < kCount; ++i) members_[i].value = kMembers[i].fallback;
}

std::filesystem::path PlayerSettings::DefaultAutostartEntry() {
  return UserConfigDir() / "autostart" / "Vellumine.desktop";
}

void PlayerSettings::Load(Index index, const std::optional<RegistryKey>& key) {
  const MemberInfo& info = kMembers[index];
  Member& m = members_[index];
  // Marked before the key is tested, so a key that cannot be opened is not tried again on every
  // Get.
  m.loaded = true;
  if (!key) return;
  if (const auto stored = key->QueryDword(info.name)) {
    // The cast brings negative numbers back: -1 is stored as 0xFFFFFFFF. A volume with that value
    // therefore clamps to 0, not to 100.
    m.value = info.sanitise(static_cast<std::int32_t>(*stored), info.fallback);
  }
}

// The reference is to the slot itself, so a write through it bypasses both sanitise and the key;
// changes that should last go through Set.
int& PlayerSettings::Get(Index index) {
  if (!members_[index].loaded) Load(index, store_.CreateKey(kSettingsKeyPath));
  return members_[index].value;
}

bool PlayerSettings::Set(Index index, int value) {
  const MemberInfo& info = kMembers[index];
  Member& m = members_[index];
  m.value = info.sanitise(value, info.fallback);
  // Without this, a later Get would load the key's old value over the new one, even after a failed
  // write.
  m.loaded = true;
  const auto key = store_.CreateKey(kSettingsKeyPath);
  if (!key) return false;
  if (key->SetDword(info.name, static_cast<std::uint32_t>(m.value))) return true;
  // One flag serves all settings of this object. Other write failures show only in the returned
  // false.
  if (!readOnlyReported_ && key->ReadOnly()) {
    readOnlyReported_ = true;
    std::fprintf(stderr, "vellumine: %s is read-only: changed settings last only until the player ends\n",
                 key->file().c_str());
  }
  return false;
}

int& PlayerSettings::Priority() { return Get(kPriority); }
bool PlayerSettings::SetPriority(int priority) { return Set(kPriority, priority); }
int& PlayerSettings::PicturePosition() { return Get(kPicturePosition); }
bool PlayerSettings::SetPicturePosition(int position) { return Set(kPicturePosition, position); }
int& PlayerSettings::IconSmoothing() { return Get(kIconSmoothing); }
bool PlayerSettings::SetIconSmoothing(int on) { return Set(kIconSmoothing, on); }
int& PlayerSettings::Volume() { return Get(kVolume); }
bool PlayerSettings::SetVolume(int volume) { return Set(kVolume, volume); }
int& PlayerSettings::Mute() { return Get(kMute); }
bool PlayerSettings::SetMute(int mute) { return Set(kMute, mute); }
int& PlayerSettings::Language() { return Get(kLanguage); }
bool PlayerSettings::SetLanguage(int language) { return Set(kLanguage, language); }
int& PlayerSettings::ShowDialog() { return Get(kShowDialog); }
bool PlayerSettings::SetShowDialog(int show) { return Set(kShowDialog, show); }

bool PlayerSettings::WriteAutorun() const {
  const std::filesystem::path exe = ExecutablePath();
  if (exe.empty()) return false;
  std::error_code ec;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(autostart_entry_.parent_path(), ec);
  if (ec) return false;
  return WriteFileAtomically(autostart_entry_, AutostartEntryText(exe), ModeForRewrite(autostart_entry_, 0644));
}

bool PlayerSettings::IsAutorunSet() const {
  const std::filesystem::path exe = ExecutablePath();
  if (exe.empty()) return false;
  const FileReadResult file = ReadRegularFile(autostart_entry_, kMaxDesktopEntryBytes);
  if (file.status != FileReadStatus::kOk) return false;
  // An absent key yields an empty optional, which equals neither text, so an entry lacking these
  // keys counts as enabled.
  if (DesktopEntryValue(file.contents, "Hidden") == "true" ||
      DesktopEntryValue(file.contents, "X-GNOME-Autostart-enabled") == "false") {
    return false;
  }
  const auto raw = DesktopEntryValue(file.contents, "Exec");
  if (!raw) return false;
  const std::string command = UnescapeDesktopString(*raw);
  // The limit applies after unescaping, so a backslash doubled in the file counts once.
  if (command.size() > kMaxAutorunCommandBytes) return false;
  // The path is searched in its Exec-quoted form, as that layer is still in place. In an entry
  // written by WriteAutorun it is found at 1, behind the opening quote; a command that begins with
  // the bare path gives 0 and does not count.
  const std::size_t at = command.find(QuotedExecArgumentBody(exe.string()));
  return at != std::string::npos && at > 0;
}

bool PlayerSettings::RemoveAutorun() const {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so a missing entry also returns true.
  std::filesystem::remove(autostart_entry_, ec);
  return !ec;
}

StartupSettingsResult PlayerSettings::StartupSettings() {
  StartupSettingsResult result;
  // Writes killed half-way (the player ended with SIGKILL) leave temporary
  // files beside the entry and the settings key.
  RemoveStaleTemporaries(autostart_entry_);
  if (const auto key_file = store_.KeyFile(kSettingsKeyPath)) RemoveStaleTemporaries(*key_file);
  WriteAutorun();  // every start writes the entry, whatever was chosen before
  const auto key = store_.CreateKey(kSettingsKeyPath);
  result.settingsKeyOpened = key.has_value();
  // Called directly to reuse the key just opened; Get would open it again.
  Load(kShowDialog, key);
  // Reads the file back instead of relying on WriteAutorun's result, so an entry that was written
  // but fails the check, for example with a command over the limit, is noticed too.
  result.minimiseAllWindows = !IsAutorunSet();
  // SetLanguage updates memory even when the key cannot be written, so the next step still sees a
  // chosen language.
  if (Language() == kLanguageNotChosen) SetLanguage(LanguageFromLangId(SystemDefaultLangId()));
  result.resourceLanguage = ApplyLanguage(Language());
  return result;
}

}  // namespace vel
