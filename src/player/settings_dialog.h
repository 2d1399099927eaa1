#pragma once
// The modeless settings dialog (dialog 108 with the tab pages 113 and 114)
// and the changes the dialog and the tray menu share. Every change is
// written to the settings at once and applied at once: the priority is read
// by the next frame-timer tick, the picture position and the icon filter go
// to the render host, volume and mute to the sound output.
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.h"
#include "player/settings.h"
#include "player/ui_resources.h"

namespace vel {

// Control ids of the dialog and its pages.
namespace dialog_ids {
inline constexpr int kHide = 2;
inline constexpr int kMoreWallpapers = 1004;
inline constexpr int kFaq = 1005;
inline constexpr int kAutorun = 1007;
inline constexpr int kDontShow = 1009;
inline constexpr int kMute = 1016;
inline constexpr int kShowIcons = 1017;
inline constexpr int kIconSmoothing = 1018;
inline constexpr int kVolume = 1020;
inline constexpr int kPriority = 1022;
inline constexpr int kVolumeLabel = 1023;
inline constexpr int kLanguage = 1024;
inline constexpr int kTabs = 1025;
inline constexpr int kLanguageLabel = 1028;
inline constexpr int kPriorityLabel = 1029;
inline constexpr int kPositionLabel = 1031;
inline constexpr int kPosition = 1032;
}  // namespace dialog_ids

// What the dialog and the menu change beyond the settings.
class PlayerControls {
 public:
  virtual ~PlayerControls() = default;
  virtual void SetPicturePosition(int position) = 0;
  // 3 (anisotropic) with icon smoothing on, 1 (point) off.
  virtual void SetIconFilter(int filter) = 0;
  virtual bool IconsVisible() = 0;
  virtual void ToggleIcons() = 0;
  virtual void ApplyVolume(int volume, int mute) = 0;
  // WM_CLOSE to the player window.
  virtual void ClosePlayer() = 0;
};

// The vendor's address for a language setting (0 English .. 3 Spanish, else
// English): a build setting (VELLUMINE_VENDOR_URL_EN, _DE, _FR, _ES).
std::string VendorAddress(int language);

class SettingsDialog {
 public:
  using UrlOpener = std::function<bool(const std::string& url)>;

  // `open_url` defaults to shell::OpenUrl. Everything given must outlive the dialog.
  SettingsDialog(shell::Shell& shell, PlayerSettings& settings, PlayerControls& controls,
                 const UiResources& resources, shell::Poster post, UrlOpener open_url = {});

  // Creates the dialog once (hidden) and shows it when `show` or the "Show
  // dialog" setting is set.
  void CreateSettingsDialog(bool show);
  // Builds page 0 anew from dialog 113 of the current language and relabels
  // every control.
  void ApplyDialogLanguage();
  // WM_COMMAND from a control of the dialog or its pages.
  void OnCommand(int control, int notification);
  // WM_HSCROLL from the volume track bar.
  void OnScroll(int position);
  // The vendor address of the current language followed by `suffix`, in
  // the browser. False when no browser started.
  bool OpenVendorPage(const std::string& suffix);

  // Shared with the menu: each stores, writes, applies, and sets the
  // dialog's control when the dialog exists.
  void ToggleMute();
  void ToggleIconSmoothing();
  void ToggleIcons();
  void SetPicturePosition(int position);

  // The resource language of the language setting.
  std::uint16_t Language();
  std::string String(int id) { return resources_.String(id, Language()); }

  shell::Dialog* Window() const { return dialog_.get(); }
  // A control looked up in the dialog, then page 0, then page 1; null when absent.
  shell::Dialog* Owner(int id) const;

 private:
  void InitDialog();
  void SetCheck(int id, bool checked);

  shell::Shell& shell_;
  PlayerSettings& settings_;
  PlayerControls& controls_;
  const UiResources& resources_;
  shell::Poster post_;
  UrlOpener open_url_;
  std::unique_ptr<shell::Dialog> dialog_;
  shell::Dialog* pages_[2] = {nullptr, nullptr};
};

}  // namespace vel
