#pragma once
// The notification icon, its popup menu and modeless dialogs, with the
// vocabulary of the desktop platform the player was designed for.
//
// Contract:
// - One `Shell` per process, used from the one thread that runs the message
//   loop. Nothing here starts a thread: the loop calls `Pump()` on every pass,
//   and what the user does (a click on the icon, a menu command, a control
//   changed in a dialog) comes back as a window message handed to the
//   `Poster` the object was made with, which queues it for the player window.
//   So the player's window procedure sees exactly the messages it would on
//   the original platform:
//     1025 (WM_TRAY_CALLBACK), lParam = WM_LBUTTONUP or WM_RBUTTONUP
//     WM_COMMAND, wParam = command id, lParam = 0              (menu)
//     WM_COMMAND, wParam = MakeWParam(control, code), lParam = kDialogSource
//     WM_HSCROLL, wParam = track position, lParam = kDialogSource
//   A dialog's close box gives WM_COMMAND for control 2 (IDCANCEL). Changes
//   the program makes itself (SetCheck, SetItems, ...) post nothing.
// - Two backends: GTK 3 (CreateGtkShell: the icon through AppIndicator or an
//   XEmbed tray, GTK menus and windows) and a headless one for tests
//   (headless_shell.h), in which the test plays the user.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/templates.h"
#include "platform/win/message.h"

namespace vel::shell {

using Poster = std::function<void(std::uint32_t message, win::WParam wParam, win::LParam lParam)>;

inline constexpr std::uint32_t WM_HSCROLL = 0x0114;
// The lParam of messages from dialog controls; menus post 0.
inline constexpr win::LParam kDialogSource = 1;
// Notification codes in the high word of WM_COMMAND's wParam.
inline constexpr std::uint16_t BN_CLICKED = 0;
inline constexpr std::uint16_t CBN_SELENDOK = 9;
inline constexpr int IDCANCEL = 2;

constexpr win::WParam MakeWParam(int lo, int hi) {
  return static_cast<win::WParam>(static_cast<std::uint16_t>(lo)) |
         (static_cast<win::WParam>(static_cast<std::uint16_t>(hi)) << 16);
}

// A modeless dialog built from a template, or a tab page inside one. Calls
// naming a control the layout does not have do nothing (and read 0/false).
class Dialog {
 public:
  virtual ~Dialog() = default;

  virtual bool HasControl(int id) const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string Text(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool Checked(int id) const = 0;
  // The items of a combo box, or the captions of a tab control's pages;
  // `selected` (-1 for none) becomes the selection.
  virtual void SetItems(int id, const std::vector<std::string>& items, int selected) = 0;
  virtual std::vector<std::string> Items(int id) const = 0;
  virtual int Selection(int id) const = 0;
  virtual void SetTrackBar(int id, int min, int max, int tick_frequency, int position) = 0;
  virtual int TrackPosition(int id) const = 0;

  // Puts a page built from `page` at `index` of tab control `tab_id`,
  // replacing (destroying) the page there. The page lives as long as this
  // dialog or until it is replaced; null when there is no such tab control.
  virtual Dialog* SetPage(int tab_id, int index, const DialogTemplate& page) = 0;
  // The picture (JPEG or PNG bytes) painted at (0, 0) in its own size. False
  // when it cannot be decoded; the dialog then shows none.
  virtual bool SetBanner(std::span<const std::uint8_t> picture) = 0;

  virtual void Show(bool show) = 0;
  virtual bool IsVisible() const = 0;
};

enum class TrayKind {
  StatusNotifier,  // a StatusNotifierItem host (AppIndicator): it opens the menu itself
  XEmbed,          // an XEmbed system tray: clicks come back as message 1025
  Absent,           // no notification area at all
};

struct NotifyIconData {
  std::string tip;
  std::string balloon_title;
  std::string balloon_text;
  std::span<const std::uint8_t> icon_png;
};

// The notification-area icon.
class NotifyIcon {
 public:
  virtual ~NotifyIcon() = default;
  // Shows the icon and the balloon (a desktop notification). False when
  // there is no notification area; nothing is shown then.
  virtual bool Add(const NotifyIconData& data) = 0;
  virtual void Remove() = 0;
  virtual bool Added() const = 0;
  virtual TrayKind Kind() const = 0;
  // The menu a StatusNotifier host opens on a click; given again whenever
  // its checks or texts change. The other kinds ignore it.
  virtual void SetMenu(const Menu& menu) = 0;
  // Opens `menu` at the pointer (after message 1025). Its commands come back
  // as WM_COMMAND.
  virtual void PopupMenu(const Menu& menu) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs what is pending of the toolkit's events without blocking.
  virtual void Pump() = 0;
  virtual std::unique_ptr<NotifyIcon> CreateNotifyIcon(Poster post) = 0;
  // A hidden dialog; Show() shows it.
  virtual std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& layout, Poster post) = 0;
};

// GTK 3 on the X display `display_name` ($DISPLAY when null). Null with a
// reason when GTK cannot open the display.
std::unique_ptr<Shell> CreateGtkShell(const char* display_name, std::string* error);

}  // namespace vel::shell
