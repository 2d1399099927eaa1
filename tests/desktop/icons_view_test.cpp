// The hosted icon view without a display: the alpha fix-up, painting on the
// key colour, positions (stored, free cells, off screen, kept over a rename)
// and what clicks, drags and keys do.
#include <gtest/gtest.h>

#include <cstring>

#include "desktop/icon_view.h"

namespace vel {
namespace {

struct Pixel {
  std::uint8_t b, g, r, a;
};

Pixel At(const IconBitmap& bm, int x, int y) {
  const std::uint8_t* p = bm.Row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Put(IconBitmap& bm, int x, int y, Pixel px) { std::memcpy(bm.Row(y) + x * 4, &px, 4); }

// A solid square picture of one colour, premultiplied ARGB32.
IconImage Solid(int size, std::uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_surface_flush(s);
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < size; ++x) row[x] = argb;
  }
  cairo_surface_mark_dirty(s);
  return MakeIconImage(s);
}

TEST(IconAlphaFixUp, OpaquesPaintKeepsKeyAndAlphaInsideTheBounds) {
  IconBitmap bm;
  bm.Resize(8, 6);
  struct Case {
    const char* what;
    int x, y;
    Pixel in;
    std::uint8_t alphaAfter;
  } cases[] = {
      {"paint without alpha becomes opaque", 2, 2, {10, 20, 30, 0}, 255},
      {"the key colour stays transparent", 3, 2, {1, 1, 1, 0}, 0},
      {"near the key is paint", 4, 2, {1, 1, 2, 0}, 255},
      {"soft edges keep their alpha", 5, 3, {90, 90, 90, 77}, 77},
      {"the bottom row is inside", 0, 4, {10, 20, 30, 0}, 255},
      {"below the bounds is left alone", 2, 5, {10, 20, 30, 0}, 0},
      {"above the bounds is left alone", 2, 0, {10, 20, 30, 0}, 0},
      {"right of the bounds is left alone", 7, 2, {10, 20, 30, 0}, 0},
      {"left of bounds.left is still fixed (columns run from 0)", 0, 2, {10, 20, 30, 0}, 255},
  };
  for (const Case& c : cases) Put(bm, c.x, c.y, c.in);
  FixUpIconAlpha(bm, {3, 1, 6, 4});
  for (const Case& c : cases) EXPECT_EQ(At(bm, c.x, c.y).a, c.alphaAfter) << c.what;

  // Bounds larger than the bitmap are clipped to it.
  IconBitmap small;
  small.Resize(2, 2);
  FixUpIconAlpha(small, {-50, -50, 500, 500});
  EXPECT_EQ(At(small, 1, 1).a, 255);
}

class IconViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.SetSize(640, 480);
    IconStyle style;
    style.iconSize = 48;
    view.SetStyle(style);
    view.SetActions(IconViewActions{
        .open = [this](const std::vector<std::string>& n) { opened.insert(opened.end(), n.begin(), n.end()); },
        .trash = [this](const std::vector<std::string>& n) { trashed.insert(trashed.end(), n.begin(), n.end()); },
        .rename = [this](const std::string& from, const std::string& to) -> std::optional<std::string> {
          renames.push_back(from + ">" + to);
          if (to == "refused") return std::nullopt;
          return to;
        },
        .moved = [this](const std::vector<std::string>& n) { moved = n; },
        .contextMenu = {},
    });
  }
  void Entries(std::initializer_list<const char*> names, IconImage image = {}) {
    std::vector<IconEntry> e;
    for (const char* n : names) e.push_back({n, n, image});
    view.SetEntries(std::move(e));
  }
  // A point on the item's icon picture.
  IconPoint OnIcon(const std::string& name) {
    const IconPoint p = *view.PositionOf(name);
    return {p.x + (48 + 58) / 2, p.y + 4 + 24};
  }
  void Click(IconPoint p, double t, bool ctrl = false) {
    view.PointerDown(p.x, p.y, 1, ctrl, t);
    view.PointerUp(p.x, p.y, 1);
  }
  void Type(const std::string& text) {
    for (char c : text) view.KeyDown(static_cast<unsigned char>(c), std::string(1, c));
  }

  IconView view;
  std::vector<std::string> opened, trashed, renames, moved;
};

TEST_F(IconViewTest, PositionsComeFromTheStoreElseTheFirstFreeCellsOrOffScreen) {
  Entries({"a", "b", "c"});
  IconPositions stored;
  stored["b"] = {300, 200, 0};
  stored["gone"] = {10, 10, 1};
  view.ApplyPositions(stored, false);
  EXPECT_EQ(view.PositionOf("b"), (IconPoint{300, 200}));
  // Unplaced items fill the grid column by column from the top left
  // (cells of icon size + 58 pixels from (7, 4)).
  EXPECT_EQ(view.PositionOf("a"), (IconPoint{7, 4}));
  EXPECT_EQ(view.PositionOf("c"), (IconPoint{7, 110}));

  // A real desktop that lists every item it shows: the rest go off screen.
  view.ApplyPositions(stored, true);
  EXPECT_EQ(view.PositionOf("a"), kOffscreenPosition);
  EXPECT_EQ(view.PositionOf("b"), (IconPoint{300, 200}));

  // A file that appears takes a free cell and leaves the others alone;
  // a stored cell is not free.
  IconPositions taken;
  taken["a"] = {7, 4, 0};
  view.ApplyPositions(taken, false);
  Entries({"a", "b", "c", "new"});
  EXPECT_EQ(view.PositionOf("a"), (IconPoint{7, 4}));
  EXPECT_EQ(view.PositionOf("b"), (IconPoint{7, 110}));
  EXPECT_EQ(view.PositionOf("c"), (IconPoint{7, 216}));
  EXPECT_EQ(view.PositionOf("new"), (IconPoint{7, 322}));
}

TEST_F(IconViewTest, PaintingShowsIconsAndLabelsAndLeavesTheRestTransparent) {
  Entries({"note.txt"}, Solid(48, 0xFFFF0000));  // opaque red
  view.ApplyPositions({{"note.txt", {100, 50, 0}}}, false);
  IconBitmap bm;
  view.Paint(bm);
  FixUpIconAlpha(bm, view.IconBounds());
  ASSERT_EQ(bm.width, 640);
  // The picture sits centred in the 106-pixel cell, 4 pixels down: its centre
  // is at (100 + 53, 50 + 4 + 24) and is opaque red.
  const Pixel centre = At(bm, 153, 78);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);
  EXPECT_EQ(centre.a, 255);
  // Far from any icon: the key colour, transparent.
  const Pixel key = At(bm, 500, 400);
  EXPECT_EQ(key.a, 0);
  EXPECT_EQ(key.r, 1);
  // The label under the picture has opaque paint (white text, its shadow).
  int opaque = 0;
  const IconRect b = view.IconBounds();
  for (int y = b.top; y < b.top + 20; ++y)
    for (int x = b.left; x < b.right; ++x) opaque += At(bm, x, y).a == 255;
  EXPECT_GT(opaque, 20);
  // The fix-up's rows reach 2 x bottom - top of the label.
  EXPECT_GT(b.bottom, b.top + 2 * 10);
  EXPECT_FALSE(view.Changed());
}

TEST_F(IconViewTest, PaintExactlyInTheKeyColourStaysTransparent) {
  Entries({"note.txt"});
  view.ApplyPositions({{"note.txt", {100, 50, 0}}}, false);
  auto opaqueLabelPixels = [&](std::uint32_t colour) {
    IconStyle style = view.Style();
    style.foreground = style.shadow = colour;
    view.SetStyle(style);
    IconBitmap bm;
    view.Paint(bm);
    FixUpIconAlpha(bm, view.IconBounds());
    int n = 0;
    const IconRect b = view.IconBounds();
    for (int y = b.top; y <= b.bottom; ++y)
      for (int x = b.left; x < b.right; ++x) n += At(bm, x, y).a == 255;
    return n;
  };
  EXPECT_GT(opaqueLabelPixels(0x020202), 20);
  EXPECT_EQ(opaqueLabelPixels(0x010101), 0);
}

TEST_F(IconViewTest, HiddenViewPaintsNothingAndTakesNoInput) {
  Entries({"a"});
  view.SetVisible(false);
  EXPECT_TRUE(view.Changed());
  IconBitmap bm;
  view.Paint(bm);
  bool anyPaint = false;
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) anyPaint |= At(bm, x, y).r != 1;
  EXPECT_FALSE(anyPaint);
  Click(OnIcon("a"), 0.0);
  Click(OnIcon("a"), 0.1);
  EXPECT_TRUE(opened.empty());
  view.SetVisible(true);
  EXPECT_TRUE(view.Changed());
}

TEST_F(IconViewTest, DoubleClickOpensASingleClickSelects) {
  Entries({"a", "b"});
  Click(OnIcon("a"), 1.0);
  EXPECT_EQ(view.Selection(), std::vector<std::string>{"a"});
  EXPECT_TRUE(opened.empty());
  Click(OnIcon("a"), 1.3);
  EXPECT_EQ(opened, std::vector<std::string>{"a"});
  // Two clicks too far apart, or on two items, open nothing.
  opened.clear();
  Click(OnIcon("b"), 5.0);
  Click(OnIcon("b"), 6.0);
  Click(OnIcon("a"), 6.1);
  EXPECT_TRUE(opened.empty());
  // Enter opens the selection; a click on empty desktop clears it.
  view.KeyDown(kKeyReturn, "");
  EXPECT_EQ(opened, std::vector<std::string>{"a"});
  Click({600, 400}, 9.0);
  EXPECT_TRUE(view.Selection().empty());
}

TEST_F(IconViewTest, DragMovesTheSelectionAndStoresItsPositions) {
  Entries({"a", "b", "c"});
  Click(OnIcon("a"), 0.0);
  Click(OnIcon("b"), 1.0, /*ctrl=*/true);
  const IconPoint from = OnIcon("b");
  view.PointerDown(from.x, from.y, 1, false, 2.0);
  view.PointerMove(from.x + 2, from.y + 1);  // within the threshold: no drag
  EXPECT_EQ(view.PositionOf("a"), (IconPoint{7, 4}));
  view.PointerMove(from.x + 200, from.y + 100);
  view.PointerUp(from.x + 300, from.y + 150, 1);
  EXPECT_EQ(view.PositionOf("a"), (IconPoint{307, 154}));
  EXPECT_EQ(view.PositionOf("b"), (IconPoint{307, 260}));
  EXPECT_EQ(view.PositionOf("c"), (IconPoint{7, 216}));
  EXPECT_EQ(moved, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(view.iconPositions()["a"].x, 307);
  EXPECT_EQ(view.iconPositions()["b"].y, 260);
  // A re-listing keeps the moved places.
  Entries({"a", "b", "c"});
  EXPECT_EQ(view.PositionOf("a"), (IconPoint{307, 154}));
}

TEST_F(IconViewTest, RubberBandSelectsWhatItTouches) {
  Entries({"a", "b", "c"});
  view.PointerDown(300, 2, 1, false, 0.0);
  view.PointerMove(20, 150);  // over a (row 0) and b (row 1), not c
  EXPECT_EQ(view.Selection(), (std::vector<std::string>{"a", "b"}));
  IconBitmap bm;
  view.Paint(bm);
  EXPECT_GE(view.PaintBounds().right, 301);  // the band is painted too
  view.PointerUp(20, 150, 1);
  EXPECT_EQ(view.Selection(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IconViewTest, RenameInPlaceKeepsThePosition) {
  Entries({"a.txt", "b.txt"});
  view.ApplyPositions({{"a.txt", {400, 300, 0}}}, false);
  Click(OnIcon("a.txt"), 0.0);
  view.KeyDown(kKeyF2, "");
  EXPECT_EQ(view.Editing(), "a.txt");
  for (int i = 0; i < 5; ++i) view.KeyDown(kKeyBackSpace, "");
  Type("z/ed");  // a file name holds no '/'
  view.KeyDown(kKeyReturn, "");
  EXPECT_EQ(renames, std::vector<std::string>{"a.txt>zed"});
  EXPECT_EQ(view.Editing(), "");
  // The folder then lists the file under its new name: same place.
  Entries({"b.txt", "zed"});
  EXPECT_EQ(view.PositionOf("zed"), (IconPoint{400, 300}));
  EXPECT_EQ(view.iconPositions().count("a.txt"), 0u);

  // Escape, and a refused rename, leave the name as it was.
  Click(OnIcon("zed"), 5.0);
  view.KeyDown(kKeyF2, "");
  Type("x");
  view.KeyDown(kKeyEscape, "");
  view.KeyDown(kKeyF2, "");
  for (int i = 0; i < 3; ++i) view.KeyDown(kKeyBackSpace, "");
  Type("refused");
  view.KeyDown(kKeyReturn, "");
  EXPECT_EQ(renames.back(), "zed>refused");
  EXPECT_EQ(view.iconPositions().count("zed"), 1u);
}

TEST_F(IconViewTest, DeleteTrashesTheSelection) {
  Entries({"a", "b"});
  view.KeyDown(kKeyDelete, "");
  EXPECT_TRUE(trashed.empty());
  Click(OnIcon("b"), 0.0);
  view.KeyDown(kKeyDelete, "");
  EXPECT_EQ(trashed, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace vel
