#pragma once
// The player's menu, dialog and string resources as data, and the readers of
// their text forms (the files in resources/player/). The readers never throw:
// a line they cannot read is skipped and named in `problems`, so a damaged
// resource shows what it can instead of nothing.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vel::shell {

// One entry of a menu: a command, a popup of further entries, or a separator.
struct MenuItem {
  enum class Kind { Command, Popup, Separator };
  Kind kind = Kind::Command;
  int id = 0;  // the WM_COMMAND id of a command
  std::string text;
  bool checked = false;
  std::vector<MenuItem> items;  // a popup's entries
};

// A menu resource: its top-level entries (popup 0 is the first).
struct Menu {
  std::vector<MenuItem> items;
};

// Lines "popup [TEXT]", "item ID TEXT" and "separator", two blanks of
// indentation a level (deeper lines belong to the popup above them); "#"
// starts a comment line.
Menu ParseMenu(std::string_view text, std::vector<std::string>* problems = nullptr);

enum class ControlKind { Label, Button, CheckBox, ComboBox, Tab, TrackBar };

struct ControlTemplate {
  ControlKind kind = ControlKind::Label;
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

struct DialogTemplate {
  int width = 0, height = 0;
  std::string caption;
  std::vector<ControlTemplate> controls;
  const ControlTemplate* Find(int id) const;
};

// "dialog WIDTH HEIGHT [CAPTION]" first, then "KIND ID X Y WIDTH HEIGHT
// [TEXT]" a control, kinds label, button, checkbox, combobox, tab, trackbar.
// Sizes are pixels, at most 4096; a template without its "dialog" line has
// a size of 0.
DialogTemplate ParseDialog(std::string_view text, std::vector<std::string>* problems = nullptr);

// A string table: "ID TEXT" a line (an id alone is an empty text). A text
// longer than kMaxStringChars characters is cut there.
inline constexpr std::size_t kMaxStringChars = 259;
using StringTable = std::map<int, std::string>;
StringTable ParseStringTable(std::string_view text, std::vector<std::string>* problems = nullptr);

// The first `max_chars` characters of a UTF-8 text. A byte that is no part
// of a well-formed character counts as one, so a damaged text is cut too.
std::string CutUtf8(std::string_view text, std::size_t max_chars);

}  // namespace vel::shell
