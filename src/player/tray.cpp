/*
 * Connects the notification icon and its menu to the settings dialog. HandleMessage sorts window
 * messages by type and source; menu commands then run through the dialog's shared methods, so the
 * menu and an open dialog stay in step. The menu is built afresh from the current state each time
 * it is needed.
 */
#include "player/tray.h"

#include <cstdio>

namespace vel {

using namespace menu_ids;

// dialog_ takes a copy of post before icon_ moves from it. This relies on dialog_ being declared
// before icon_ in the class.
PlayerUi::PlayerUi(shell::Shell& shell, PlayerSettings& settings, PlayerControls& controls,
                   const UiResources& resources, shell::Poster post, SettingsDialog::UrlOpener open_url)
    : shell_(shell),
      settings_(settings),
      controls_(controls),
      resources_(resources),
      dialog_(shell, settings, controls, resources, post, std::move(open_url)),
      icon_(shell.CreateNotifyIcon(std::move(post))) {}

shell::Menu PlayerUi::TrayMenu() {
  shell::Menu menu = resources_.Menu(dialog_.Language());
  if (menu.items.empty()) return menu;
  menu.items.resize(1);  // popup 0
  std::vector<shell::MenuItem>& popup = menu.items[0].items;
  // Indexes beyond the loaded menu are ignored, so a resource with fewer items loses a check mark
  // instead of being read out of bounds.
  const auto check = [&](std::size_t popup_index, std::size_t item, bool on) {
    if (popup_index < popup.size() && item < popup[popup_index].items.size())
      popup[popup_index].items[item].checked = on;
  };
  check(2, static_cast<std::size_t>(settings_.PicturePosition()), true);
  check(1, 0, controls_.IconsVisible());
  check(1, 1, settings_.IconSmoothing() != 0);
  return menu;
}

void PlayerUi::AddTrayIcon() {
  shell::NotifyIconData data;
  data.tip = shell::CutUtf8(dialog_.String(303), 127);
  data.balloon_title = shell::CutUtf8(dialog_.String(302), 63);
  data.balloon_text = shell::CutUtf8(dialog_.String(301), 255);
  data.icon_png = resources_.Icon();
  icon_->SetMenu(TrayMenu());
  // A repeated call tries to add the icon again, but the hint is printed only after the first
  // failure.
  if (icon_->Add(data) || noTrayReported_) return;
  noTrayReported_ = true;
  std::fprintf(stderr,
               "vellumine: no notification area (system tray) found; "
               "run \"vellumine --settings\" to open the settings\n");
}

void PlayerUi::RemoveTrayIcon() { icon_->Remove(); }

void PlayerUi::OnTrayMessage(std::uint32_t mouse_message) {
  if (mouse_message != win::WM_LBUTTONUP && mouse_message != win::WM_RBUTTONUP) return;
  icon_->PopupMenu(TrayMenu());
}

void PlayerUi::RefreshMenu() {
  // Other tray kinds need no update here, because OnTrayMessage builds a new menu for each click.
  if (icon_->Added() && icon_->Kind() == shell::TrayKind::StatusNotifier) icon_->SetMenu(TrayMenu());
}

void PlayerUi::OnMenuCommand(int id) {
  switch (id) {
    case kExit: controls_.ClosePlayer(); return;
    case kMoreWallpapers: dialog_.OpenVendorPage(dialog_.String(3)); return;
    case kSettings: dialog_.CreateSettingsDialog(true); return;
    case kShowIcons: dialog_.ToggleIcons(); break;
    case kToggleMute: dialog_.ToggleMute(); break;
    case kIconSmoothing: dialog_.ToggleIconSmoothing(); break;
    case kStretch:
    case kFit:
    // The three ids are consecutive and in the order of the position values: kFit - kStretch = 1,
    // which is kPictureFit.
    case kFill: dialog_.SetPicturePosition(id - kStretch); break;
    default: return;
  }
  // Reached only by commands that can change a check mark; the others return above.
  RefreshMenu();
}

bool PlayerUi::HandleMessage(std::uint32_t message, win::WParam wParam, win::LParam lParam) {
  switch (message) {
    case win::WM_COMMAND:
      if (lParam == shell::kDialogSource) {
        dialog_.OnCommand(win::LoWord(wParam), win::HiWord(wParam));
        // The language, the icons and the smoothing show in the menu too.
        RefreshMenu();
      } else {
        OnMenuCommand(win::LoWord(wParam));
      }
      return true;
    case shell::WM_HSCROLL:
      // A scroll from another source is ignored but still reported as handled.
      if (lParam == shell::kDialogSource) dialog_.OnScroll(static_cast<int>(wParam));
      return true;
    case win::WM_TRAY_CALLBACK: OnTrayMessage(static_cast<std::uint32_t>(lParam)); return true;
    case WM_SHOW_SETTINGS: dialog_.CreateSettingsDialog(true); return true;
    default: return false;
  }
}

}  // namespace vel
