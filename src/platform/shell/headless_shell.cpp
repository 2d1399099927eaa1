/*
 * Models the shell's dialogs and notification icon as plain data, so nothing is drawn and no
 * window system is called. Setters and getters work on stored control records and post nothing.
 * The calls that play the user's part, such as Click, Slide or Pick, update that state before they
 * post the message the owner listens for. Tab pages are dialogs of their own that post through a
 * copy of the parent's poster. The caller owns the icons and dialogs; the shell only notes the
 * latest of each.
 */
#include "platform/shell/headless_shell.h"

#include <algorithm>

namespace vel::shell {
namespace {

// Searches depth first and returns the first match. Only commands match, so a separator or popup
// that carries the same id is passed over. The result points into the menu and lasts only as long
// as its items do.
const MenuItem* FindIn(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Command && item.id == id) return &item;
    if (const MenuItem* inner = FindIn(item.items, id)) return inner;
  }
  return nullptr;
}

}  // namespace

const MenuItem* FindMenuCommand(const Menu& menu, int id) { return FindIn(menu.items, id); }

HeadlessDialog::HeadlessDialog(const DialogTemplate& layout, Poster post)
    : post_(std::move(post)), caption_(layout.caption) {
  for (const ControlTemplate& c : layout.controls) {
    Control control;
    control.layout = c;
    control.text = c.text;
    controls_.push_back(std::move(control));
  }
}

// The first control with the id wins, so a later duplicate in the layout can never be reached.
HeadlessDialog::Control* HeadlessDialog::Find(int id) {
  for (Control& c : controls_)
    if (c.layout.id == id) return &c;
  return nullptr;
}

const HeadlessDialog::Control* HeadlessDialog::Find(int id) const {
  return const_cast<HeadlessDialog*>(this)->Find(id);
}

bool HeadlessDialog::HasControl(int id) const { return Find(id) != nullptr; }

void HeadlessDialog::SetText(int id, const std::string& text) {
  if (Control* c = Find(id)) c->text = text;
}

std::string HeadlessDialog::Text(int id) const {
  const Control* c = Find(id);
  return c ? c->text : std::string();
}

void HeadlessDialog::SetCheck(int id, bool checked) {
  if (Control* c = Find(id); c && c->layout.kind == ControlKind::CheckBox) c->checked = checked;
}

bool HeadlessDialog::Checked(int id) const {
  const Control* c = Find(id);
  return c && c->checked;
}

void HeadlessDialog::SetItems(int id, const std::vector<std::string>& items, int selected) {
  Control* c = Find(id);
  if (!c || (c->layout.kind != ControlKind::ComboBox && c->layout.kind != ControlKind::Tab)) return;
  c->items = items;
  // A selection outside the list becomes -1, meaning none: with three items, 3 fails the test and
  // -1 is stored.
  c->selection = selected >= 0 && selected < static_cast<int>(items.size()) ? selected : -1;
}

std::vector<std::string> HeadlessDialog::Items(int id) const {
  const Control* c = Find(id);
  return c ? c->items : std::vector<std::string>{};
}

int HeadlessDialog::Selection(int id) const {
  const Control* c = Find(id);
  return c ? c->selection : -1;
}

void HeadlessDialog::SetTrackBar(int id, int min, int max, int tick_frequency, int position) {
  Control* c = Find(id);
  // std::clamp needs min <= max, so a reversed range is refused and the old range and position
  // stay.
  if (!c || c->layout.kind != ControlKind::TrackBar || max < min) return;
  c->min = min;
  c->max = max;
  c->tick = tick_frequency;
  c->position = std::clamp(position, min, max);
}

int HeadlessDialog::TrackPosition(int id) const {
  const Control* c = Find(id);
  return c ? c->position : 0;
}

Dialog* HeadlessDialog::SetPage(int tab_id, int index, const DialogTemplate& page) {
  Control* c = Find(tab_id);
  if (!c || c->layout.kind != ControlKind::Tab || index < 0) return nullptr;
  // Pages may arrive in any order: index 2 on an empty tab makes three slots, and Page returns
  // null for 0 and 1 until they are set.
  if (c->pages.size() <= static_cast<std::size_t>(index)) {
    c->pages.resize(static_cast<std::size_t>(index) + 1);
    c->builds.resize(static_cast<std::size_t>(index) + 1);
  }
  // Replacing a page destroys the former dialog, so pointers to it must not be kept. Its build
  // count carries on.
  c->pages[static_cast<std::size_t>(index)] = std::make_unique<HeadlessDialog>(page, post_);
  ++c->builds[static_cast<std::size_t>(index)];
  // The first page placed selects tab 0, even when it went in at another index.
  if (c->selection < 0) c->selection = 0;
  return c->pages[static_cast<std::size_t>(index)].get();
}

bool HeadlessDialog::SetBanner(std::span<const std::uint8_t> picture) {
  // Only the signatures are checked: JPEG (FF D8 FF) or PNG.
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  const bool jpeg = picture.size() > 3 && picture[0] == 0xFF && picture[1] == 0xD8 && picture[2] == 0xFF;
  const bool png = picture.size() > 4 && std::equal(kPng, kPng + 4, picture.begin());
  // Holds the picture's size in bytes; a refused picture resets it to 0, dropping any earlier
  // banner.
  banner_ = jpeg || png ? picture.size() : 0;
  return banner_ != 0;
}

bool HeadlessDialog::Click(int id) {
  Control* c = Find(id);
  if (!c || (c->layout.kind != ControlKind::Button && c->layout.kind != ControlKind::CheckBox)) return false;
  // Flipped before the post, so a receiver that runs inside it reads the new state.
  if (c->layout.kind == ControlKind::CheckBox) c->checked = !c->checked;
  post_(win::WM_COMMAND, MakeWParam(id, BN_CLICKED), kDialogSource);
  return true;
}

bool HeadlessDialog::Choose(int id, int index) {
  Control* c = Find(id);
  // The bound is the item count, which for a tab means its captions, not its pages.
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return false;
  c->selection = index;
  // Switching tabs is the control's own business: nothing is posted.
  if (c->layout.kind == ControlKind::ComboBox) post_(win::WM_COMMAND, MakeWParam(id, CBN_SELENDOK), kDialogSource);
  return true;
}

bool HeadlessDialog::Slide(int id, int position) {
  Control* c = Find(id);
  if (!c || c->layout.kind != ControlKind::TrackBar) return false;
  // The clamped value is also what gets posted: with a range of 0 to 10, sliding to 15 posts 10.
  c->position = std::clamp(position, c->min, c->max);
  post_(WM_HSCROLL, static_cast<win::WParam>(c->position), kDialogSource);
  return true;
}

void HeadlessDialog::Close() { post_(win::WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), kDialogSource); }

HeadlessDialog* HeadlessDialog::Page(int tab_id, int index) const {
  const Control* c = Find(tab_id);
  if (!c || index < 0 || static_cast<std::size_t>(index) >= c->pages.size()) return nullptr;
  return c->pages[static_cast<std::size_t>(index)].get();
}

bool HeadlessDialog::PageShown(int tab_id, int index) const {
  return Page(tab_id, index) != nullptr && Selection(tab_id) == index;
}

int HeadlessDialog::PageBuilds(int tab_id, int index) const {
  const Control* c = Find(tab_id);
  if (!c || index < 0 || static_cast<std::size_t>(index) >= c->builds.size()) return 0;
  return c->builds[static_cast<std::size_t>(index)];
}

bool HeadlessNotifyIcon::Add(const NotifyIconData& data) {
  if (kind_ == TrayKind::Absent) return false;
  data_ = data;
  added_ = true;
  // Counts every successful Add, even when the data has no balloon text.
  ++balloons_;
  return true;
}

void HeadlessNotifyIcon::ClickIcon(std::uint32_t mouse_message) {
  if (added_ && kind_ == TrayKind::XEmbed) post_(win::WM_TRAY_CALLBACK, 0, static_cast<win::LParam>(mouse_message));
}

bool HeadlessNotifyIcon::Pick(int id) {
  std::optional<Menu>& menu = kind_ == TrayKind::StatusNotifier ? host_menu_ : popup_;
  if (!added_ || !menu || !FindMenuCommand(*menu, id)) return false;
  // Cleared before the post, so a popup the receiver opens in response survives.
  if (kind_ == TrayKind::XEmbed) popup_.reset();  // the popup closes with the pick
  post_(win::WM_COMMAND, static_cast<win::WParam>(id), 0);
  return true;
}

std::unique_ptr<NotifyIcon> HeadlessShell::CreateNotifyIcon(Poster post) {
  auto icon = std::make_unique<HeadlessNotifyIcon>(tray_, std::move(post));
  icon_ = icon.get();
  return icon;
}

std::unique_ptr<Dialog> HeadlessShell::CreateDialog(const DialogTemplate& layout, Poster post) {
  auto dialog = std::make_unique<HeadlessDialog>(layout, std::move(post));
  dialog_ = dialog.get();
  return dialog;
}

}  // namespace vel::shell
