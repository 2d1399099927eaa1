#pragma once
// The player's settings: the user's choices kept under the settings key of the
// per-user registry, the autorun entry, and the start-up step that brings
// both in. See PlayerSettings below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/win/registry.h"

namespace vel {

// The settings key, relative to the per-user registry root.
inline constexpr std::string_view kSettingsKeyPath = "Software\\Orvellan\\Tessavale\\";

// Value names exactly as stored. Six of them carry double-quote characters as
// part of the name; "Show dialog" does not.
namespace setting_names {
inline constexpr std::string_view kPriority = "\"Sleep time\"";
inline constexpr std::string_view kPicturePosition = "\"PicPos\"";
inline constexpr std::string_view kIconSmoothing = "\"Icon smoothing\"";
inline constexpr std::string_view kVolume = "\"Sound Volume\"";
inline constexpr std::string_view kMute = "\"Mute\"";
inline constexpr std::string_view kLanguage = "\"Language\"";
inline constexpr std::string_view kShowDialog = "Show dialog";
}  // namespace setting_names

inline constexpr int kPriorityHigh = 0;
inline constexpr int kPriorityNormal = 1;
inline constexpr int kPriorityLow = 2;

inline constexpr int kPictureStretch = 0;
inline constexpr int kPictureFit = 1;
inline constexpr int kPictureFill = 2;

inline constexpr int kLanguageNotChosen = -1;
inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageGerman = 1;
inline constexpr int kLanguageFrench = 2;
inline constexpr int kLanguageSpanish = 3;

// Resource languages (LANGIDs) of the menus, dialogs and strings.
inline constexpr std::uint16_t kResourceEnglish = 1033;
inline constexpr std::uint16_t kResourceGerman = 1031;
inline constexpr std::uint16_t kResourceFrench = 1036;
inline constexpr std::uint16_t kResourceSpanish = 1034;

// Frame interval of a priority: 5·p·(p+3) + 10 ms, i.e. 10 (High), 30
// (Normal), 60 (Low). Priorities outside 0..2 count as Normal.
int FrameIntervalMs(int priority);
// How far ahead a frame-timer tick pushes the next frame deadline (two
// intervals: 20, 60, 120 ms), and how far the message loop pushes it after it
// rendered a frame (one interval), in seconds.
double FrameTimerDeadlineSeconds(int priority);
double FrameLoopDeadlineSeconds(int priority);

// The resource language for a language setting: German 1031, French 1036,
// Spanish 1034, anything else 1033.
std::uint16_t ApplyLanguage(int language);
// The language setting for a system LANGID: primary language German → 1,
// French → 2, Spanish → 3, anything else → 0 (English).
int LanguageFromLangId(std::uint16_t langid);

// What the start-up step found, for the caller to act on.
struct StartupSettingsResult {
  // The settings key could be opened or created. When false the values stay
  // in memory only (defaults and whatever was set); the player can carry on.
  bool settingsKeyOpened = false;
  // The autorun entry does not name this program: the caller minimises all
  // windows (the taskbar's minimise-all command on Windows).
  bool minimiseAllWindows = false;
  // The resource language selected from the language setting.
  std::uint16_t resourceLanguage = kResourceEnglish;
};

// The user's choices. Each value is read from the settings key once, on first
// use, and then kept in memory; a missing or unreadable value leaves the
// default. Each getter returns a reference to the in-memory value; each setter
// stores the value in memory and then writes it (a failed write is ignored
// beyond the false it returns). A settings key file made read-only is left
// unwritten: the values live in memory, and the first refused write says so
// once on stderr.
//
// Stored values out of range are not taken as they are: priority and picture
// position outside 0..2 read as the default, volume is clamped to 0..100 (the
// DWORD read as a signed 32-bit number), a language outside 0..3 reads as not
// chosen. The setters apply the same rules.
//
// The autorun entry is the XDG autostart file (by default
// $XDG_CONFIG_HOME/autostart/Vellumine.desktop) whose Exec line runs this
// executable, quoted, with "-d".
//
// For the program's one thread.
class PlayerSettings {
 public:
  // Settings in RegistryStore's default root, autorun entry in the user's
  // autostart directory.
  PlayerSettings();
  PlayerSettings(RegistryStore store, std::filesystem::path autostart_entry);

  static std::filesystem::path DefaultAutostartEntry();

  // "Sleep time", default 1 (Normal): 0 High, 1 Normal, 2 Low.
  int& Priority();
  bool SetPriority(int priority);
  // "PicPos", default 2: 0 Stretch, 1 Fit, 2 Fill.
  int& PicturePosition();
  bool SetPicturePosition(int position);
  // "Icon smoothing", default 0: nonzero filters the icon overlay.
  int& IconSmoothing();
  bool SetIconSmoothing(int on);
  // "Sound Volume", default 100: 0..100.
  int& Volume();
  bool SetVolume(int volume);
  // "Mute", default 1: nonzero is muted.
  int& Mute();
  bool SetMute(int mute);
  // "Language", default -1 (not chosen): 0 English, 1 German, 2 French, 3 Spanish.
  int& Language();
  bool SetLanguage(int language);
  // Show dialog, default 1: nonzero opens the settings dialog at start-up.
  int& ShowDialog();
  bool SetShowDialog(int show);

  // Writes the autorun entry for ExecutablePath(). False when it could not be
  // written (or the executable is unknown).
  bool WriteAutorun() const;
  // True when the entry reads, is not disabled (Hidden=true,
  // X-GNOME-Autostart-enabled=false), its Exec value is at most 520 bytes, and
  // this executable's path (as quoted there) occurs in it after position 0.
  bool IsAutorunSet() const;
  // Deletes the entry. True when no entry remains.
  bool RemoveAutorun() const;

  // The first step of the start-up chain: remove stale temporary files of
  // interrupted writes (RemoveStaleTemporaries), write the autorun entry, read Show
  // dialog, check the autorun entry, derive and store the language from the
  // system when none is chosen, select the resource language.
  StartupSettingsResult StartupSettings();

  const RegistryStore& store() const { return store_; }
  const std::filesystem::path& autostart_entry() const { return autostart_entry_; }

 private:
  enum Index { kPriority, kPicturePosition, kIconSmoothing, kVolume, kMute, kLanguage,
               kShowDialog, kCount };
  struct Member {
    int value = 0;
    bool loaded = false;
  };

  int& Get(Index index);
  bool Set(Index index, int value);
  // Reads the value from the settings key into memory (keeping the default
  // when it cannot be read) and marks it loaded.
  void Load(Index index, const std::optional<RegistryKey>& key);

  RegistryStore store_;
  std::filesystem::path autostart_entry_;
  Member members_[kCount];
  bool readOnlyReported_ = false;
};

}  // namespace vel
