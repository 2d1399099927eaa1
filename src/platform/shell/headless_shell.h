#pragma once
// The shell without a display: dialogs are records of their controls, the
// notification icon remembers what it shows, and the test plays the user
// through the Click/Choose/Slide calls, which post the same messages the GTK
// backend posts.
#include <optional>

#include "platform/shell/shell.h"

namespace vel::shell {

class HeadlessDialog final : public Dialog {
 public:
  HeadlessDialog(const DialogTemplate& layout, Poster post);

  bool HasControl(int id) const override;
  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  void SetText(int id, const std::string& text) override;
  std::string Text(int id) const override;
  void SetCheck(int id, bool checked) override;
  bool Checked(int id) const override;
  void SetItems(int id, const std::vector<std::string>& items, int selected) override;
  std::vector<std::string> Items(int id) const override;
  int Selection(int id) const override;
  void SetTrackBar(int id, int min, int max, int tick_frequency, int position) override;
  int TrackPosition(int id) const override;
  Dialog* SetPage(int tab_id, int index, const DialogTemplate& page) override;
  bool SetBanner(std::span<const std::uint8_t> picture) override;
  void Show(bool show) override { visible_ = show; }
  bool IsVisible() const override { return visible_; }

  // --- the user ---
  // A button or check box (a check box toggles first). False for no such control.
  bool Click(int id);
  // Picks item `index` of a combo box (CBN_SELENDOK) or selects tab `index`.
  bool Choose(int id, int index);
  // Moves a track bar (WM_HSCROLL).
  bool Slide(int id, int position);
  // The close box.
  void Close();

  // The page at `index` of a tab control (null when none), and whether it is
  // the one shown.
  HeadlessDialog* Page(int tab_id, int index) const;
  bool PageShown(int tab_id, int index) const;
  // How often the page at `index` was put in place (to see a rebuild).
  int PageBuilds(int tab_id, int index) const;
  std::size_t BannerBytes() const { return banner_; }

 private:
  struct Control {
    ControlTemplate layout;
    std::string text;
    bool checked = false;
    std::vector<std::string> items;
    int selection = -1;
    int min = 0, max = 100, tick = 1, position = 0;
    std::vector<std::unique_ptr<HeadlessDialog>> pages;
    std::vector<int> builds;
  };
  Control* Find(int id);
  const Control* Find(int id) const;

  Poster post_;
  std::string caption_;
  std::vector<Control> controls_;
  std::size_t banner_ = 0;
  bool visible_ = false;
};

class HeadlessNotifyIcon final : public NotifyIcon {
 public:
  HeadlessNotifyIcon(TrayKind kind, Poster post) : kind_(kind), post_(std::move(post)) {}

  bool Add(const NotifyIconData& data) override;
  void Remove() override { added_ = false; }
  bool Added() const override { return added_; }
  TrayKind Kind() const override { return kind_; }
  void SetMenu(const Menu& menu) override { host_menu_ = menu; }
  void PopupMenu(const Menu& menu) override { popup_ = menu; }

  // --- the user ---
  // Releases a mouse button over the icon (message 1025 with `mouse_message`).
  void ClickIcon(std::uint32_t mouse_message);
  // Picks the command `id` of the open popup menu (or, for a StatusNotifier
  // icon, of the menu the host shows). False when no open menu has it.
  bool Pick(int id);

  const NotifyIconData& data() const { return data_; }
  int Balloons() const { return balloons_; }
  // The menu shown last (the popup, or the host's), if any.
  const std::optional<Menu>& OpenMenu() const { return kind_ == TrayKind::StatusNotifier ? host_menu_ : popup_; }

 private:
  TrayKind kind_;
  Poster post_;
  NotifyIconData data_;
  bool added_ = false;
  int balloons_ = 0;
  std::optional<Menu> host_menu_, popup_;
};

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(TrayKind tray = TrayKind::XEmbed) : tray_(tray) {}
  void Pump() override { ++pumps_; }
  std::unique_ptr<NotifyIcon> CreateNotifyIcon(Poster post) override;
  std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& layout, Poster post) override;

  // The objects made last (owned by whoever asked for them).
  HeadlessNotifyIcon* LastIcon() const { return icon_; }
  HeadlessDialog* LastDialog() const { return dialog_; }
  int Pumps() const { return pumps_; }

 private:
  TrayKind tray_;
  HeadlessNotifyIcon* icon_ = nullptr;
  HeadlessDialog* dialog_ = nullptr;
  int pumps_ = 0;
};

// The menu entry with command `id`, searched through the popups.
const MenuItem* FindMenuCommand(const Menu& menu, int id);

}  // namespace vel::shell
