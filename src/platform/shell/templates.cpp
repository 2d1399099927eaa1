/*
 * Reads line-based text resources into menus, dialog layouts and string tables. The three parsers
 * share one path: ForEachLine supplies the usable lines, Word takes fields off the front, Number
 * checks them against a range, and what is left of the line becomes the text. A bad line is noted
 * through Problem and ends only its own callback, so the lines after it are still read.
 */
#include "platform/shell/templates.h"

#include <charconv>

namespace vel::shell {
namespace {

// Splits a text into lines, dropping carriage returns, blank lines and "#"
// comments; hands each line with its number to `f`.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  // Skipped lines count too, so the numbers in the problem reports match the lines of the text,
  // from 1.
  int number = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline needs its own case: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || line[first] == '#') continue;
    f(line, number);
  }
}

// Takes the next blank-separated word off the front of `s`.
std::string_view Word(std::string_view& s) {
  const std::size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    s = {};
    return {};
  }
  s.remove_prefix(start);
  const std::size_t end = s.find(' ');
  const std::string_view w = s.substr(0, end);
  // Only one blank after the word goes with it, so a text behind the fields keeps its further
  // leading blanks: "item 7  Open" leaves " Open" after two calls.
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  return w;
}

// Succeeds only when the whole word is one decimal number from lo to hi. "12x", "+5" and an empty
// word fail, and out then keeps its value.
bool Number(std::string_view s, int& out, int lo, int hi) {
  int v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

void Problem(std::vector<std::string>* problems, int line, std::string_view what) {
  if (problems) problems->push_back("line " + std::to_string(line) + ": " + std::string(what));
}

constexpr int kMaxPixels = 4096;

}  // namespace

// Steps over whole characters and copies the bytes passed, so a cut never splits a well-formed
// one. With max_chars 1, the bytes C3 A9 61 start with a lead of length 2, i becomes 2, and C3 A9
// is kept.
std::string CutUtf8(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Bytes from F8 up got length 3 from the line above, but no UTF-8 character starts with them.
    if (lead >= 0xF8) length = 1;
    // Only real continuation bytes belong to the character.
    std::size_t n = 1;
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    i += n;
  }
  return std::string(text.substr(0, i));
}

Menu ParseMenu(std::string_view text, std::vector<std::string>* problems) {
  Menu menu;
  // The open popups by depth: stack[d] receives the entries indented 2·d.
  std::vector<std::vector<MenuItem>*> stack{&menu.items};
  ForEachLine(text, [&](std::string_view line, int number) {
    const std::size_t indent = line.find_first_not_of(' ');
    // At the start the stack holds one entry, so an indent of 2 gives 1 >= 1 and is refused; after
    // a popup at indent 0 it holds two, and the same indent fits.
    if (indent % 2 != 0 || indent / 2 >= stack.size()) {
      Problem(problems, number, "indentation does not match an open popup");
      return;
    }
    // Closes the popups deeper than this line. That also keeps the pointers valid: the push below
    // may move the items of its vector, and pointers into those items could only sit at the deeper
    // levels dropped here.
    stack.resize(indent / 2 + 1);
    std::string_view rest = line.substr(indent);
    const std::string_view kind = Word(rest);
    MenuItem item;
    if (kind == "popup") {
      item.kind = MenuItem::Kind::Popup;
      item.text = std::string(rest);
    } else if (kind == "separator") {
      item.kind = MenuItem::Kind::Separator;
    } else if (kind == "item") {
      // Popups and separators keep id 0, which an item cannot have.
      if (!Number(Word(rest), item.id, 1, 0xFFFF)) {
        Problem(problems, number, "an item needs an id from 1 to 65535");
        return;
      }
      item.text = std::string(rest);
    } else {
      Problem(problems, number, "expected popup, item or separator");
      return;
    }
    std::vector<MenuItem>& into = *stack.back();
    into.push_back(std::move(item));
    // The address is taken from the element in its final place, after the push, because the local
    // item has been moved from.
    if (into.back().kind == MenuItem::Kind::Popup) stack.push_back(&into.back().items);
  });
  return menu;
}

// The result points into controls and holds only until that vector changes.
const ControlTemplate* DialogTemplate::Find(int id) const {
  for (const ControlTemplate& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

DialogTemplate ParseDialog(std::string_view text, std::vector<std::string>* problems) {
  static const std::pair<std::string_view, ControlKind> kKinds[] = {
      {"label", ControlKind::Label},       {"button", ControlKind::Button}, {"checkbox", ControlKind::CheckBox},
      {"combobox", ControlKind::ComboBox}, {"tab", ControlKind::Tab},       {"trackbar", ControlKind::TrackBar}};
  DialogTemplate dialog;
  bool header = false;
  ForEachLine(text, [&](std::string_view line, int number) {
    std::string_view rest = line;
    const std::string_view kind = Word(rest);
    if (kind == "dialog") {
      // header is tested first, so a second "dialog" line is reported without touching the size
      // already read.
      if (header || !Number(Word(rest), dialog.width, 1, kMaxPixels) ||
          !Number(Word(rest), dialog.height, 1, kMaxPixels)) {
        Problem(problems, number, "expected one \"dialog WIDTH HEIGHT [CAPTION]\" line");
        return;
      }
      header = true;
      dialog.caption = std::string(rest);
      return;
    }
    ControlTemplate c;
    bool known = false;
    for (const auto& [name, k] : kKinds) {
      if (name == kind) {
        c.kind = k;
        known = true;
      }
    }
    if (!known) {
      Problem(problems, number, "unknown control kind");
      return;
    }
    // Each Word call advances rest, and || runs left to right, so the order of these calls is the
    // order of the fields. Ids and positions may be 0, sizes may not.
    if (!Number(Word(rest), c.id, 0, 0xFFFF) || !Number(Word(rest), c.x, 0, kMaxPixels) ||
        !Number(Word(rest), c.y, 0, kMaxPixels) || !Number(Word(rest), c.width, 1, kMaxPixels) ||
        !Number(Word(rest), c.height, 1, kMaxPixels)) {
      Problem(problems, number, "expected KIND ID X Y WIDTH HEIGHT [TEXT]");
      return;
    }
    // The first control keeps the id, so Find has one possible answer.
    if (dialog.Find(c.id)) {
      Problem(problems, number, "a second control with this id");
      return;
    }
    c.text = std::string(rest);
    dialog.controls.push_back(std::move(c));
  });
  return dialog;
}

StringTable ParseStringTable(std::string_view text, std::vector<std::string>* problems) {
  StringTable table;
  ForEachLine(text, [&](std::string_view line, int number) {
    std::string_view rest = line;
    int id = 0;
    if (!Number(Word(rest), id, 0, 0xFFFF)) {
      Problem(problems, number, "a string needs an id from 0 to 65535");
      return;
    }
    // An id given twice takes the later text, unlike a control id in ParseDialog, where the first
    // one stays.
    table[id] = CutUtf8(rest, kMaxStringChars);
  });
  return table;
}

}  // namespace vel::shell
