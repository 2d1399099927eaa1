/*
 * Keeps a list of desktop items with places, selection and an optional inline name edit, and
 * paints them with cairo and Pango into a bitmap for compositing over the scene. Listings and
 * stored positions come in separately and are matched by item name; pointer and key input then
 * changes the items or calls the host's actions. Layout turns an item's place into icon and label
 * rectangles, which hit testing, bounds and painting all read, so it has to run after a change of
 * place, selection, style or edited text. Paint leaves opaque label pixels with alpha 0 until
 * FixUpIconAlpha is run on the bitmap.
 */
#include "desktop/icon_view.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vel {

namespace {

constexpr int kLabelGap = 4;       // icon to label
constexpr int kIconTop = 4;        // cell top to icon
constexpr int kLabelLines = 2;     // unselected labels are cut after two lines
constexpr int kDragThreshold = 4;  // pixels before a press becomes a drag
// PointerDown compares this with the difference of two `time` arguments, so callers have to pass
// seconds.
constexpr double kDoubleClickSeconds = 0.4;
constexpr int kGridLeft = 7, kGridTop = 4;

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 1.0, green about 0.5, blue 0.
void SetColour(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                        alpha);
}

// Edges are half-open, so rectangles that merely touch do not intersect: 0..10 and 10..20 fail at
// 10 < 10. FreeCell depends on this, or neighbouring grid cells would block each other.
bool Intersects(const IconRect& a, const IconRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// An empty operand is left out rather than stretching the box to its corner, which lets
// ComputeBounds start from an empty rectangle and accumulate.
IconRect Union(const IconRect& a, const IconRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

// Negative sizes become 0, and the old contents are lost: every byte is zero afterwards, which is
// not yet the key colour Paint fills in.
void IconBitmap::Resize(int w, int h) {
  width = std::max(0, w);
  height = std::max(0, h);
  stride = width * 4;
  pixels.assign(static_cast<std::size_t>(stride) * height, 0);
}

// Makes pixels with alpha 0 opaque unless their colour is exactly (1, 1, 1): (200, 10, 10, 0)
// becomes alpha 255, while (1, 1, 1, 0) stays transparent. Partial alpha is left as it is. The
// right and bottom bounds are inclusive here, hence the clamp to width - 1 and height - 1.
void FixUpIconAlpha(IconBitmap& bitmap, const IconRect& bounds) {
  const int top = std::max(0, bounds.top);
  const int bottom = std::min(bitmap.height - 1, bounds.bottom);
  const int right = std::min(bitmap.width - 1, bounds.right);
  for (int y = top; y <= bottom; ++y) {
    std::uint8_t* p = bitmap.Row(y);
    for (int x = 0; x <= right; ++x, p += 4) {
      if (p[3] == 0 && !(p[0] == 1 && p[1] == 1 && p[2] == 1)) p[3] = 255;
    }
  }
}

// Takes over the caller's reference on every path: a surface in an error state is destroyed here
// and an empty image returned, so the caller must not destroy it again.
IconImage MakeIconImage(cairo_surface_t* owned) {
  if (owned == nullptr) return {};
  if (cairo_surface_status(owned) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(owned);
    return {};
  }
  return IconImage(owned, IconSurfaceDeleter{});
}

// A Pango layout over a scratch surface, for measuring labels.
struct IconView::Text {
  // Members are initialised in declaration order, and each of these three needs the one before it;
  // reordering them would use an uninitialised pointer.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = nullptr;
  ~Text() {
    if (font) pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
  void SetFont(const std::string& name) {
    if (font) pango_font_description_free(font);
    // The layout keeps its own copy of the description. `font` is kept as well because Paint gives
    // it to its own layout, so that measured and painted text agree.
    font = pango_font_description_from_string(name.empty() ? "Sans 12" : name.c_str());
    pango_layout_set_font_description(layout, font);
  }
  // Lays out `text` in `width` pixels, centred, at most `lines` lines (0: all).
  void Set(const std::string& text, int width, int lines) {
    pango_layout_set_text(layout, text.c_str(), -1);
    // Pango measures in units of 1/1024 pixel, so a width of 96 pixels is passed as 98304.
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_ellipsize(layout, lines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // Pango reads a negative height as a number of lines, so -2 allows two lines before the
    // ellipsis. With ellipsizing off the height has no effect.
    pango_layout_set_height(layout, lines > 0 ? -lines : -1);
  }
  // The inked extent relative to the layout's origin.
  IconRect Extent() const {
    // This is the logical rectangle, not the ink: it includes the full line height, so a label of
    // one blank still has an area to click.
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return {logical.x, logical.y, logical.x + logical.width, logical.y + logical.height};
  }
};

IconView::IconView() : text_(std::make_unique<Text>()) { text_->SetFont(style_.font); }
// Defined here because unique_ptr needs the complete Text to destroy it, and Text is defined in
// this file.
IconView::~IconView() = default;

// Items keep their places when the size changes; the new height matters to FreeCell the next time
// an item has to be placed.
void IconView::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  MarkChanged();
}

// Places are kept and just the rectangles are recomputed, so a larger icon size does not move
// items to a new grid.
void IconView::SetStyle(IconStyle style) {
  style.iconSize = std::clamp(style.iconSize, 16, 256);
  style_ = std::move(style);
  text_->SetFont(style_.font);
  for (Item& item : items_) Layout(item);
  MarkChanged();
}

// Centres the icon in the cell and hangs the label below it: with a 100 pixel cell and 48 pixel
// icons the icon starts 26 pixels in. Selected and edited labels show all their lines, so the
// label's height depends on the selection.
void IconView::Layout(Item& item) {
  const int cellW = CellWidth();
  const int size = style_.iconSize;
  const int iconLeft = item.pos.x + (cellW - size) / 2;
  const int iconTop = item.pos.y + kIconTop;
  item.iconRect = {iconLeft, iconTop, iconLeft + size, iconTop + size};
  // Compares addresses, so `item` has to be an element of items_ and editing_ a valid index into
  // it. SetEntries therefore lays out after both have been replaced.
  const bool editing = editing_ && &items_[*editing_] == &item;
  const std::string& label = editing ? editText_ : item.entry.displayName;
  // An empty label is measured as one blank, which keeps its rectangle a line high while the user
  // has deleted all the text.
  text_->Set(label.empty() ? std::string(" ") : label, cellW - 4, item.selected || editing ? 0 : kLabelLines);
  const IconRect ext = text_->Extent();
  const int labelTop = item.iconRect.bottom + kLabelGap;
  const int labelLeft = item.pos.x + 2 + ext.left;
  item.labelRect = {labelLeft - 2, labelTop, labelLeft + (ext.right - ext.left) + 2,
                    labelTop + (ext.bottom - ext.top) + 1};
}

// Searches down each column, then moves right. With a view 604 high and cells 100 high there are
// (604 - 4) / 100 = 6 rows; a view lower than one cell still gets one row.
IconPoint IconView::FreeCell(const std::vector<IconRect>& taken) const {
  const int cellW = CellWidth(), cellH = CellHeight();
  const int rows = std::max(1, (height_ - kGridTop) / cellH);
  for (int column = 0;; ++column) {
    for (int row = 0; row < rows; ++row) {
      const IconPoint p{kGridLeft + column * cellW, kGridTop + row * cellH};
      const IconRect cell{p.x, p.y, p.x + cellW, p.y + cellH};
      const bool free = std::none_of(taken.begin(), taken.end(),
                                     [&](const IconRect& r) { return Intersects(r, cell); });
      if (free) return p;
    }
    // Past the right edge every cell is free; stop there rather than search on.
    if (kGridLeft + column * cellW > std::max(width_, cellW) * 4) return {kGridLeft + (column + 1) * cellW, kGridTop};
  }
}

// Stored places are collected first, so an item without one cannot take a cell that belongs to an
// item later in the list. Places found by FreeCell are not written to positions_; a later call may
// choose others.
void IconView::PlaceAll(bool unknownOffscreen) {
  std::vector<IconRect> taken;
  std::vector<std::size_t> unplaced;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto it = positions_.find(items_[i].name());
    if (it != positions_.end()) {
      items_[i].pos = {it->second.x, it->second.y};
      taken.push_back({it->second.x, it->second.y, it->second.x + CellWidth(), it->second.y + CellHeight()});
    } else {
      unplaced.push_back(i);
    }
  }
  for (std::size_t i : unplaced) {
    if (unknownOffscreen) {
      items_[i].pos = kOffscreenPosition;
    } else {
      items_[i].pos = FreeCell(taken);
      // Recorded at once, or the next unplaced item would get the same cell.
      taken.push_back({items_[i].pos.x, items_[i].pos.y, items_[i].pos.x + CellWidth(),
                       items_[i].pos.y + CellHeight()});
    }
  }
  for (Item& item : items_) Layout(item);
  MarkChanged();
}

// Replaces the list while carrying state over by name. An item already shown keeps its current
// place and selection, even if positions_ says otherwise; a new one takes its stored place, and
// the rest are placed last, around all of these.
void IconView::SetEntries(std::vector<IconEntry> entries) {
  std::vector<Item> next;
  next.reserve(entries.size());
  std::vector<IconRect> taken;
  std::vector<std::size_t> fresh;
  // Read before items_ is replaced, because the edit is held as an index into the old list.
  std::string editingName = Editing();
  for (IconEntry& e : entries) {
    Item item;
    auto old = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.name() == e.name; });
    auto stored = positions_.find(e.name);
    if (old != items_.end()) {
      item.pos = old->pos;
      item.selected = old->selected;
    } else if (stored != positions_.end()) {
      item.pos = {stored->second.x, stored->second.y};
    } else {
      // The index this item is about to get in `next`; its place has to wait until `taken` holds
      // all the known ones.
      fresh.push_back(next.size());
    }
    // Moved after the lookups above, which still need e.name.
    item.entry = std::move(e);
    if (old != items_.end() || stored != positions_.end()) {
      taken.push_back({item.pos.x, item.pos.y, item.pos.x + CellWidth(), item.pos.y + CellHeight()});
    }
    next.push_back(std::move(item));
  }
  for (std::size_t i : fresh) {
    next[i].pos = unknownOffscreen_ ? kOffscreenPosition : FreeCell(taken);
    taken.push_back({next[i].pos.x, next[i].pos.y, next[i].pos.x + CellWidth(), next[i].pos.y + CellHeight()});
  }
  items_ = std::move(next);
  // The edit follows its item to the new index and keeps the typed text; if the item is gone, the
  // edit ends without a rename.
  editing_.reset();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].name() == editingName) editing_ = i;
  }
  if (!editing_) editText_.clear();
  // Drag and click state hold indices into the old list, which may now mean other items, so a drag
  // in progress is dropped.
  drag_ = Drag::None;
  dragItems_.clear();
  lastClickItem_.reset();
  for (Item& item : items_) Layout(item);
  MarkChanged();
}

// The flag is kept for items that first appear in a later SetEntries.
void IconView::ApplyPositions(IconPositions positions, bool unknownOffscreen) {
  positions_ = std::move(positions);
  unknownOffscreen_ = unknownOffscreen;
  PlaceAll(unknownOffscreen);
}

void IconView::RenameEntry(const std::string& from, const std::string& to) {
  auto it = positions_.find(from);
  // With equal names the entry would be written onto itself and then erased, losing the place. A
  // place already stored under `to` is overwritten.
  if (it != positions_.end() && from != to) {
    positions_[to] = it->second;
    positions_.erase(from);
  }
  for (Item& item : items_) {
    if (item.name() == from) item.entry.name = to;
  }
}

std::optional<IconPoint> IconView::PositionOf(const std::string& name) const {
  for (const Item& item : items_) {
    if (item.name() == name) return item.pos;
  }
  return std::nullopt;
}

std::optional<IconRect> IconView::ItemRect(const std::string& name) const {
  for (const Item& item : items_) {
    if (item.name() == name) return Union(item.iconRect, item.labelRect);
  }
  return std::nullopt;
}

std::vector<std::string> IconView::Selection() const {
  std::vector<std::string> names;
  for (const Item& item : items_) {
    if (item.selected) names.push_back(item.name());
  }
  return names;
}

// Icon and label are tested separately, so a press in the gap between them misses the item.
std::optional<std::size_t> IconView::HitTest(int x, int y) const {
  // The last painted item is on top: search from the end.
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (items_[i].iconRect.Contains(x, y) || items_[i].labelRect.Contains(x, y)) return i;
  }
  return std::nullopt;
}

void IconView::PointerDown(int x, int y, int button, bool ctrl, double time) {
  if (!visible_) return;
  // A press inside the edited label is swallowed and the edit goes on. Elsewhere it commits first
  // and then acts as a normal press; the hit test comes after that, since committing changes label
  // rectangles.
  if (editing_) {
    const bool inEdit = items_[*editing_].labelRect.Contains(x, y);
    if (inEdit) return;
    EndEdit(true);
  }
  const std::optional<std::size_t> hit = HitTest(x, y);
  pressAt_ = pointer_ = {x, y};
  if (button == 3) {
    // A right press on an item already selected keeps the whole selection, so the menu applies to
    // the group.
    if (hit && !items_[*hit].selected) {
      for (Item& item : items_) item.selected = false;
      items_[*hit].selected = true;
    } else if (!hit) {
      for (Item& item : items_) item.selected = false;
    }
    // Selecting switches a label between two lines and all lines, so every rectangle is refreshed
    // before the next hit test or paint.
    for (Item& item : items_) Layout(item);
    MarkChanged();
    if (actions_.contextMenu) actions_.contextMenu(x, y, Selection());
    return;
  }
  if (button != 1) return;
  // The second press opens the selection the first one left. Forgetting the item here keeps a
  // third quick press from opening it again.
  if (hit && lastClickItem_ == hit && time - lastClickTime_ <= kDoubleClickSeconds) {
    lastClickItem_.reset();
    drag_ = Drag::None;
    OpenSelection();
    return;
  }
  lastClickItem_ = hit;
  lastClickTime_ = time;
  if (hit) {
    if (ctrl) {
      // Ctrl toggles the one item. Without it, pressing an item that is already selected leaves
      // the group intact, so the group can be dragged.
      items_[*hit].selected = !items_[*hit].selected;
    } else if (!items_[*hit].selected) {
      for (Item& item : items_) item.selected = false;
      items_[*hit].selected = true;
    }
    drag_ = Drag::Pending;
    dragItems_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Start places are saved for all selected items, so the drag can be computed from the press
      // point.
      if (items_[i].selected) dragItems_.push_back({i, items_[i].pos});
    }
  } else {
    if (!ctrl) {
      for (Item& item : items_) item.selected = false;
    }
    drag_ = Drag::Band;
  }
  for (Item& item : items_) Layout(item);
  MarkChanged();
}

void IconView::PointerMove(int x, int y) {
  if (drag_ == Drag::None) return;
  pointer_ = {x, y};
  if (drag_ == Drag::Pending) {
    // Either axis is enough: a move of (3, 3) stays a click, (4, 0) starts the drag.
    if (std::abs(x - pressAt_.x) < kDragThreshold && std::abs(y - pressAt_.y) < kDragThreshold) return;
    drag_ = Drag::Items;
  }
  if (drag_ == Drag::Items) {
    for (auto& [i, start] : dragItems_) {
      // Start plus total displacement, not a step from the last move, so nothing accumulates:
      // start 107, press 120, pointer 150 gives 137.
      items_[i].pos = {start.x + x - pressAt_.x, start.y + y - pressAt_.y};
      Layout(items_[i]);
    }
  } else {
    // The + 1 includes the pixel under the pointer, so a band without width still has an area.
    // Selection is worked out anew on each move; items the band leaves are deselected.
    const IconRect band{std::min(x, pressAt_.x), std::min(y, pressAt_.y), std::max(x, pressAt_.x) + 1,
                        std::max(y, pressAt_.y) + 1};
    for (Item& item : items_) {
      item.selected = Intersects(band, item.iconRect) || Intersects(band, item.labelRect);
    }
  }
  MarkChanged();
}

void IconView::PointerUp(int x, int y, int button) {
  if (button != 1 || drag_ == Drag::None) return;
  // Applies the release point first, so movement since the last PointerMove counts, and may even
  // turn a pending press into a drag.
  PointerMove(x, y);
  const Drag was = drag_;
  drag_ = Drag::None;
  if (was == Drag::Items) {
    std::vector<std::string> moved;
    for (auto& [i, start] : dragItems_) {
      // Items dragged back to where they began are neither stored nor reported.
      if (items_[i].pos == start) continue;
      // Just x and y are written; whatever else a stored position holds is kept.
      IconPosition& p = positions_[items_[i].name()];
      p.x = items_[i].pos.x;
      p.y = items_[i].pos.y;
      moved.push_back(items_[i].name());
    }
    if (!moved.empty() && actions_.moved) actions_.moved(moved);
    // A drag is not the first half of a double click. A press that stayed under the threshold
    // keeps lastClickItem_.
    lastClickItem_.reset();
  }
  dragItems_.clear();
  // Band moves change the selection without a new layout; the label rectangles catch up here.
  for (Item& item : items_) Layout(item);
  MarkChanged();
}

void IconView::KeyDown(std::uint32_t keysym, const std::string& text) {
  if (!visible_) return;
  if (editing_) {
    if (keysym == kKeyReturn || keysym == kKeyKpEnter) {
      EndEdit(true);
    } else if (keysym == kKeyEscape) {
      EndEdit(false);
    } else if (keysym == kKeyBackSpace) {
      // Drop the last UTF-8 character.
      while (!editText_.empty()) {
        const unsigned char c = static_cast<unsigned char>(editText_.back());
        editText_.pop_back();
        // Continuation bytes look like 10xxxxxx, so removal goes on until another kind of byte is
        // gone: for C3 A9 it drops A9, then C3, and stops.
        if ((c & 0xC0) != 0x80) break;
      }
    } else if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text != "\x7f" && text != "/") {
      editText_ += text;  // a file name holds no '/'
    }
    // Return and Escape have closed the edit by now, so the index must be checked again.
    if (editing_) Layout(items_[*editing_]);
    MarkChanged();
    return;
  }
  if (keysym == kKeyReturn || keysym == kKeyKpEnter) {
    OpenSelection();
  } else if (keysym == kKeyF2) {
    BeginRename();
  } else if (keysym == kKeyDelete) {
    TrashSelection();
  }
}

void IconView::OpenSelection() {
  const std::vector<std::string> names = Selection();
  if (!names.empty() && actions_.open) actions_.open(names);
}

void IconView::TrashSelection() {
  const std::vector<std::string> names = Selection();
  if (!names.empty() && actions_.trash) actions_.trash(names);
}

// With several items selected, the first in list order is edited.
void IconView::BeginRename() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].selected) continue;
    editing_ = i;
    editText_ = items_[i].entry.displayName;
    Layout(items_[i]);
    MarkChanged();
    return;
  }
}

void IconView::EndEdit(bool commit) {
  if (!editing_) return;
  // Index, name and text are copied out because the edit state is cleared before the rename action
  // runs.
  const std::size_t i = *editing_;
  const std::string from = items_[i].name();
  const std::string to = editText_;
  editing_.reset();
  editText_.clear();
  // Empty or unchanged text ends the edit without calling the action, and the old name stays.
  if (commit && !to.empty() && to != items_[i].entry.displayName && actions_.rename) {
    // The position goes with the item under its new name before the folder
    // reports the rename, so the re-listed item lands where it was.
    if (std::optional<std::string> newName = actions_.rename(from, to)) {
      // An item placed by FreeCell may have no stored position; it gets one here so RenameEntry
      // has something to carry to the new name.
      if (positions_.find(from) == positions_.end()) positions_[from] = {items_[i].pos.x, items_[i].pos.y, -1};
      RenameEntry(from, *newName);
      items_[i].entry.displayName = to;
    }
  }
  Layout(items_[i]);
  MarkChanged();
}

void IconView::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // Hiding abandons an open edit rather than committing it.
  if (!visible) EndEdit(false);
  MarkChanged();
}

// Computes two boxes: iconBounds_ from the labels alone, and paintBounds_ from icons, labels and
// the selection band, clipped to the view.
void IconView::ComputeBounds() {
  // Start inverted (right, bottom, left, top) and grow over every label that
  // starts inside the view.
  IconRect b{width_, height_, 0, 0};
  IconRect painted;
  bool any = false;
  for (const Item& item : items_) {
    const IconRect& l = item.labelRect;
    // Paint skips items with the same test; keep the two alike, or it would draw items the bounds
    // do not cover.
    if (l.left >= width_ || l.top >= height_) continue;
    any = true;
    b.left = std::min(b.left, l.left);
    b.top = std::min(b.top, l.top);
    b.right = std::max(b.right, l.right);
    // Reaches one more label height below the label: a label from 60 to 90 gives 120.
    b.bottom = std::max(b.bottom, 2 * l.bottom - l.top);
    // The extra pixel covers the edit frame, whose stroke is centred on the label's edge and
    // reaches half a pixel past it.
    painted = Union(painted, Union(item.iconRect, {l.left, l.top, l.right + 1, l.bottom + 1}));
  }
  if (drag_ == Drag::Band) {
    painted = Union(painted, {std::min(pointer_.x, pressAt_.x), std::min(pointer_.y, pressAt_.y),
                              std::max(pointer_.x, pressAt_.x) + 1, std::max(pointer_.y, pressAt_.y) + 1});
  }
  // Without a label in view the inverted start values would remain, so an empty rectangle is
  // stored instead.
  iconBounds_ = any ? b : IconRect{};
  // The clipping also keeps Paint's copy loop inside the bitmap, as it indexes rows and columns
  // from these bounds.
  paintBounds_ = {std::max(0, painted.left), std::max(0, painted.top), std::min(width_, painted.right),
                  std::min(height_, painted.bottom)};
  if (paintBounds_.Empty()) paintBounds_ = {};
}

void IconView::Paint(IconBitmap& bitmap) {
  changed_ = false;
  if (bitmap.width != width_ || bitmap.height != height_) bitmap.Resize(width_, height_);
  // Runs before the early return below, so the bounds are current even when nothing is painted.
  ComputeBounds();
  // Key colour everywhere: B = G = R = 1, alpha 0.
  for (int y = 0; y < bitmap.height; ++y) {
    std::uint8_t* p = bitmap.Row(y);
    for (int x = 0; x < bitmap.width; ++x, p += 4) {
      p[0] = p[1] = p[2] = 1;
      p[3] = 0;
    }
  }
  if (!visible_ || paintBounds_.Empty()) return;

  // Paint what is visible into a premultiplied surface over the paint bounds.
  const IconRect& pb = paintBounds_;
  const int w = pb.right - pb.left, h = pb.bottom - pb.top;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // From here on drawing uses view coordinates, while the surface holds just the paint bounds.
  cairo_translate(cr, -pb.left, -pb.top);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, text_->font);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    if (item.labelRect.left >= width_ || item.labelRect.top >= height_) continue;
    const IconRect& ir = item.iconRect;
    if (item.entry.image) {
      cairo_surface_t* img = item.entry.image.get();
      const int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
      if (iw > 0 && ih > 0) {
        // The smaller ratio keeps the picture's shape: 64 x 32 at icon size 48 scales by 0.75 to
        // 48 x 24 and is moved down 12 pixels to centre it.
        const double scale = std::min(static_cast<double>(style_.iconSize) / iw,
                                      static_cast<double>(style_.iconSize) / ih);
        cairo_save(cr);
        cairo_translate(cr, ir.left + (style_.iconSize - iw * scale) / 2, ir.top + (style_.iconSize - ih * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
      }
    } else {
      // A plain page when the theme has no icon for the item.
      const double m = style_.iconSize / 6.0;
      cairo_rectangle(cr, ir.left + m, ir.top + m / 2, style_.iconSize - 2 * m, style_.iconSize - m);
      cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    if (item.selected) {
      cairo_rectangle(cr, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top);
      cairo_set_source_rgba(cr, 0.2, 0.45, 0.85, 0.35);
      cairo_fill(cr);
    }
    const bool editing = editing_ == i;
    const std::string& label = editing ? editText_ : item.entry.displayName;
    pango_layout_set_text(layout, label.c_str(), -1);
    pango_layout_set_width(layout, (CellWidth() - 4) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    // Width, wrapping, alignment and line limit repeat what Layout measured with; a difference
    // would put text outside its labelRect.
    const bool cut = !item.selected && !editing;
    pango_layout_set_ellipsize(layout, cut ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(layout, cut ? -kLabelLines : -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // Subtracting logical.y puts the top of the logical rectangle exactly on labelRect.top.
    const double tx = item.pos.x + 2, ty = item.labelRect.top - logical.y;
    const IconRect& lr = item.labelRect;
    if (editing) {
      cairo_rectangle(cr, lr.left, lr.top, lr.right - lr.left, lr.bottom - lr.top);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      cairo_move_to(cr, tx, ty);
      pango_cairo_show_layout(cr, layout);
      // The edited label is finished, black on white; going on would draw it again in the normal
      // label colours.
      continue;
    }
    if (item.selected) {
      cairo_rectangle(cr, lr.left, lr.top, lr.right - lr.left, lr.bottom - lr.top);
      cairo_set_source_rgb(cr, 0.2, 0.45, 0.85);
      cairo_fill(cr);
    } else {
      // The shadow file managers give desktop labels, one pixel down and right.
      SetColour(cr, style_.shadow);
      cairo_move_to(cr, tx + 1, ty + 1);
      pango_cairo_show_layout(cr, layout);
    }
    SetColour(cr, style_.foreground);
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
  }
  if (drag_ == Drag::Band) {
    const double x0 = std::min(pointer_.x, pressAt_.x), y0 = std::min(pointer_.y, pressAt_.y);
    const double bw = std::abs(pointer_.x - pressAt_.x), bh = std::abs(pointer_.y - pressAt_.y);
    // The half pixel centres the one pixel line on whole pixels: from 10 to 20 the stroke covers
    // 10 to 21, matching the + 1 in ComputeBounds.
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, bw, bh);
    cairo_set_source_rgba(cr, 0.2, 0.45, 0.85, 0.25);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.2, 0.45, 0.85, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  // Cairo requires a flush before the surface's pixels are read directly.
  cairo_surface_flush(surface);

  // Into the bitmap, as a display context would leave it: opaque paint with
  // alpha 0 (the fix-up makes it opaque, and paint of exactly (1, 1, 1) stays
  // transparent, the key colour), soft edges straight (not premultiplied)
  // with their own alpha, untouched pixels the key colour.
  // Icon pictures carry their alpha (as an image list's icons do); only the
  // labels' opaque paint goes through the fix-up.
  std::vector<IconRect> pictures;
  for (const Item& item : items_) pictures.push_back(item.iconRect);
  const int sstride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* src = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = src + static_cast<std::size_t>(y) * sstride;
    std::uint8_t* d = bitmap.Row(pb.top + y) + pb.left * 4;
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      std::uint32_t px;
      // Cairo stores ARGB32 as a native 32-bit word, so shifting the word finds the channels in
      // either byte order.
      std::memcpy(&px, s, 4);
      const std::uint32_t a = px >> 24;
      if (a == 0) continue;
      std::uint32_t c[3] = {px & 0xFF, (px >> 8) & 0xFF, (px >> 16) & 0xFF};
      if (a != 255) {
        // Undoes the premultiplication with rounding: value 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128.
        for (std::uint32_t& v : c) v = std::min<std::uint32_t>(255, (v * 255 + a / 2) / a);
      }
      d[0] = static_cast<std::uint8_t>(c[0]);
      d[1] = static_cast<std::uint8_t>(c[1]);
      d[2] = static_cast<std::uint8_t>(c[2]);
      bool picture = false;
      if (a == 255) {
        const int px0 = pb.left + x, py0 = pb.top + y;
        // Decided by place, not by what painted the pixel: anything opaque inside any item's icon
        // rectangle keeps alpha 255.
        picture = std::any_of(pictures.begin(), pictures.end(), [&](const IconRect& r) { return r.Contains(px0, py0); });
      }
      d[3] = a == 255 && !picture ? 0 : static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_destroy(surface);
}

}  // namespace vel

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig (under Pango) keeps its configuration and font caches for the
// life of the process and never frees them: not leaks of ours, so the leak
// checker of sanitizer builds leaves them out. Weak: a program that also
// links the GTK shell takes the shell's list, which holds this one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
