#pragma once
// The player's notification icon with its popup menu (menu 102), and the
// settings dialog: the part of the player the user reaches it through. The
// shell's events arrive as window messages of the player window, which its
// window procedure hands to HandleMessage.
#include <memory>

#include "platform/shell/shell.h"
#include "player/settings_dialog.h"

namespace vel {

// Menu command ids.
namespace menu_ids {
inline constexpr int kExit = 40001;
inline constexpr int kMoreWallpapers = 40006;
inline constexpr int kSettings = 40008;
inline constexpr int kShowIcons = 40009;
inline constexpr int kToggleMute = 40010;
inline constexpr int kIconSmoothing = 40012;
inline constexpr int kStretch = 40014;
inline constexpr int kFit = 40015;
inline constexpr int kFill = 40016;
}  // namespace menu_ids

// Asks the running player to show its settings dialog (`vellumine --settings`).
inline constexpr std::uint32_t WM_SHOW_SETTINGS = win::WM_PLAYER_SETTINGS;

class PlayerUi {
 public:
  // Everything given must outlive the object. `post` queues a message for
  // the player window.
  PlayerUi(shell::Shell& shell, PlayerSettings& settings, PlayerControls& controls, const UiResources& resources,
           shell::Poster post, SettingsDialog::UrlOpener open_url = {});

  // Runs the shell's pending events (from the message loop, every pass).
  void Pump() { shell_.Pump(); }

  // The icon with tip 303 and the balloon 302/301. Where no notification
  // area exists, says once how the settings are reached instead.
  void AddTrayIcon();
  void RemoveTrayIcon();
  // Message 1025: a button released over the icon opens the menu.
  void OnTrayMessage(std::uint32_t mouse_message);
  // WM_COMMAND from the menu.
  void OnMenuCommand(int id);
  // Menu 102's popup 0 in the current language, with the checks of the
  // current state (popup 1: icons shown, icon smoothing; popup 2: the
  // picture position).
  shell::Menu TrayMenu();

  // The shell's messages: WM_COMMAND (menu, or dialog when lParam is
  // kDialogSource), WM_HSCROLL, 1025 and WM_SHOW_SETTINGS. False for any other.
  bool HandleMessage(std::uint32_t message, win::WParam wParam, win::LParam lParam);

  SettingsDialog& Dialog() { return dialog_; }
  shell::NotifyIcon* Icon() const { return icon_.get(); }

 private:
  // Gives a StatusNotifier host the menu again after a change it shows.
  void RefreshMenu();

  shell::Shell& shell_;
  PlayerSettings& settings_;
  PlayerControls& controls_;
  const UiResources& resources_;
  SettingsDialog dialog_;
  std::unique_ptr<shell::NotifyIcon> icon_;
  bool noTrayReported_ = false;
};

}  // namespace vel
