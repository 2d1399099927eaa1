#pragma once
// The hosted icon view: our own view of the desktop folder's icons, the one
// the user clicks, drags and renames in. It never paints to the screen: it
// paints its icons into a memory bitmap on the key colour (1, 1, 1), which
// CaptureIcons fixes up and the render host draws over the scene.
//
// The view knows items by file name; the positions it shows follow the real
// desktop's (the file manager's stored layout), kept in `iconPositions`.
// What the user does in it comes out through `IconViewActions`; the caller
// carries it out (opens, trashes, renames files, writes positions back).
// Everything runs on the player thread.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct IconPoint {
  int x = 0, y = 0;
  bool operator==(const IconPoint&) const = default;
};

struct IconRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const IconRect&) const = default;
};

// Where an item goes when the real desktop does not show it.
inline constexpr IconPoint kOffscreenPosition{10000, 10000};

// A position on the real desktop under an item's file name; `index` is the
// item's place in the real desktop's order (-1 when it has none).
struct IconPosition {
  int x = 0, y = 0;
  int index = -1;
};
using IconPositions = std::map<std::string, IconPosition>;

// A 32-bit bitmap, top-down rows of B, G, R, A bytes (what the icon texture
// takes); `stride` is in bytes.
struct IconBitmap {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> pixels;
  void Resize(int w, int h);
  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
};

// The alpha fix-up: in rows [bounds.top, bounds.bottom] and columns
// 0..min(width - 1, bounds.right), a pixel whose alpha is 0 and whose colour
// is not exactly (1, 1, 1) becomes opaque; the key colour stays transparent
// and pixels that carry alpha keep it. Bounds outside the bitmap are clipped.
void FixUpIconAlpha(IconBitmap& bitmap, const IconRect& bounds);

struct IconSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using IconImage = std::shared_ptr<cairo_surface_t>;
IconImage MakeIconImage(cairo_surface_t* owned);

// One entry of the desktop folder as the view shows it.
struct IconEntry {
  std::string name;         // the file name: the item's identity
  std::string displayName;  // the label
  IconImage image;          // the icon or thumbnail (ARGB32); null draws a plain page
};

struct IconViewActions {
  std::function<void(const std::vector<std::string>& names)> open;
  std::function<void(const std::vector<std::string>& names)> trash;
  // The user renamed `from` in place to the label `to`; returns the item's new
  // file name, or nothing when the rename failed (the label goes back).
  std::function<std::optional<std::string>(const std::string& from, const std::string& to)> rename;
  // Items the user dragged to new positions (already stored in iconPositions).
  std::function<void(const std::vector<std::string>& names)> moved;
  // A right click at (x, y), with the selection it applies to.
  std::function<void(int x, int y, const std::vector<std::string>& names)> contextMenu;
};

struct IconStyle {
  int iconSize = 48;
  std::string font = "Sans 12";
  std::uint32_t foreground = 0xFFFFFF;  // 0xRRGGBB
  std::uint32_t shadow = 0x000000;
};

// Keys the view acts on (X keysyms).
inline constexpr std::uint32_t kKeyReturn = 0xFF0D, kKeyKpEnter = 0xFF8D, kKeyEscape = 0xFF1B,
                                kKeyBackSpace = 0xFF08, kKeyDelete = 0xFFFF, kKeyF2 = 0xFFBF;

class IconView {
 public:
  IconView();
  ~IconView();
  IconView(const IconView&) = delete;
  IconView& operator=(const IconView&) = delete;

  void SetActions(IconViewActions actions) { actions_ = std::move(actions); }
  void SetSize(int width, int height);
  void SetStyle(IconStyle style);
  const IconStyle& Style() const { return style_; }

  // Replaces the items with the folder's entries, keeping selection and
  // positions of those that stay. New items take their stored position, or
  // the first free grid cell (column by column, as file managers place them).
  void SetEntries(std::vector<IconEntry> entries);
  // The real desktop's positions. Re-applies them to every item: a known item
  // moves to its stored position; an unknown one to the first free cell, or to
  // kOffscreenPosition when `unknownOffscreen` (the real desktop lists every
  // item it shows, so an item it lacks is not shown there).
  void ApplyPositions(IconPositions positions, bool unknownOffscreen);
  IconPositions& iconPositions() { return positions_; }
  // The stored entry moves to the new name; the item keeps its place.
  void RenameEntry(const std::string& from, const std::string& to);

  std::size_t Count() const { return items_.size(); }
  std::optional<IconPoint> PositionOf(const std::string& name) const;
  std::optional<IconRect> ItemRect(const std::string& name) const;  // icon and label
  std::vector<std::string> Selection() const;
  std::string Editing() const { return editing_ ? items_[*editing_].name() : std::string(); }

  // Input in view pixels; `time` in seconds, for double clicks.
  void PointerDown(int x, int y, int button, bool ctrl, double time);
  void PointerMove(int x, int y);
  void PointerUp(int x, int y, int button);
  // `text`: the UTF-8 text the key types (empty for none).
  void KeyDown(std::uint32_t keysym, const std::string& text);
  // The context menu's commands on the current selection.
  void OpenSelection();
  void BeginRename();
  void TrashSelection();

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // True after anything that changes the picture, until Paint.
  bool Changed() const { return changed_; }
  // Paints into the bitmap (the view's size): key colour (1, 1, 1) with alpha 0
  // where there is no icon, opaque paint with alpha 0 (as a display context
  // leaves it, so the fix-up makes it opaque), soft edges with their alpha.
  // Then recomputes iconBounds.
  void Paint(IconBitmap& bitmap);
  // The labels' rectangle with the bottom extended to 2 x bottom - top of the
  // lowest label (what the fix-up covers); empty with no visible item.
  IconRect IconBounds() const { return iconBounds_; }
  // Everything painted (icons, labels, shadows, the rubber band): where the
  // overlay needs drawing.
  IconRect PaintBounds() const { return paintBounds_; }

 private:
  struct Item {
    IconEntry entry;
    const std::string& name() const { return entry.name; }
    IconPoint pos;
    bool selected = false;
    IconRect iconRect, labelRect;  // laid out by Layout()
  };
  void Layout(Item& item);
  IconPoint FreeCell(const std::vector<IconRect>& taken) const;
  int CellWidth() const { return style_.iconSize + 58; }
  int CellHeight() const { return style_.iconSize + 58; }
  std::optional<std::size_t> HitTest(int x, int y) const;
  void PlaceAll(bool unknownOffscreen);
  void EndEdit(bool commit);
  void MarkChanged() { changed_ = true; }
  void ComputeBounds();

  IconViewActions actions_;
  IconStyle style_;
  int width_ = 0, height_ = 0;
  std::vector<Item> items_;
  IconPositions positions_;
  bool unknownOffscreen_ = false;
  bool visible_ = true;
  bool changed_ = true;
  IconRect iconBounds_, paintBounds_;

  // Pointer state.
  enum class Drag { None, Pending, Items, Band } drag_ = Drag::None;
  IconPoint pressAt_, pointer_;
  std::vector<std::pair<std::size_t, IconPoint>> dragItems_;  // item, position at press
  std::optional<std::size_t> lastClickItem_;
  double lastClickTime_ = -1;
  // In-place rename.
  std::optional<std::size_t> editing_;
  std::string editText_;

  struct Text;
  std::unique_ptr<Text> text_;  // Pango layout machinery
};

}  // namespace vel
