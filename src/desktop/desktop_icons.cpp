/*
 * Hosts the icon view of a desktop folder and turns its state into pixels in the player's icon
 * texture. Attach must come first: it builds the folder, the layout store and the view's
 * callbacks, and until then SyncIcons and OnInput do nothing. After that, input changes the view,
 * the view's callbacks act on the folder and the stored layout, and SyncIcons picks up folder
 * changes and uploads the repainted bitmap. Positions live both in the view and in the layout
 * store, so moves and renames are written to the store as they happen.
 */
#include "desktop/desktop_icons.h"

#include <glib.h>

#include <cstdio>

namespace vel {

namespace {

// The cast to 16 bits keeps the sign: 0xFFFF becomes -1, not 65535, for a pointer left of or above
// the window.
int LoWord(win::LParam l) { return static_cast<std::int16_t>(l & 0xFFFF); }
int HiWord(win::LParam l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// A code point as UTF-8 (empty for none or a control character).
std::string Utf8(std::uint32_t c) {
  // Surrogates and values above 0x10FFFF fail the validation. GLib writes at most 6 bytes and no
  // terminator, so the string is built from the returned length.
  if (c < 0x20 || c == 0x7F || !g_unichar_validate(c)) return {};
  char out[8];
  return std::string(out, static_cast<std::size_t>(g_unichar_to_utf8(c, out)));
}

}  // namespace

DesktopIcons::DesktopIcons(win::WindowSystem& windows, ScenePlayer& player) : windows_(windows), player_(player) {}
DesktopIcons::~DesktopIcons() = default;

void DesktopIcons::Attach(win::Window playerWindow, const std::string& folder) {
  window_ = playerWindow;
  const win::Window host = windows_.FindDesktopHost();
  // A host that is the root window counts as no file manager, and the desktop is then described
  // with an empty class name.
  const bool own = !host || host == windows_.GetRootWindow();
  desktop_ = DescribeRealDesktop(own ? std::string() : windows_.GetClassName(host), 0);
  folder_ = std::make_unique<DesktopFolder>(folder.empty() ? DesktopDirectory() : folder);
  layout_ = MakeLayoutStore(desktop_, folder_->Path(), 0);
  win::Rect rect;
  if (!windows_.GetWindowRect(playerWindow, &rect)) rect = player_.Layout().window;
  view_.SetSize(rect.Width(), rect.Height());
  view_.SetStyle(desktop_.style);
  view_.SetActions(IconViewActions{
      .open =
          [this](const std::vector<std::string>& names) {
            for (const std::string& n : names) {
              std::string error;
              if (!folder_->Open(n, &error)) std::fprintf(stderr, "vellumine: cannot open %s: %s\n", n.c_str(), error.c_str());
            }
          },
      .trash =
          [this](const std::vector<std::string>& names) {
            for (const std::string& n : names) {
              std::string error;
              if (folder_->Trash(n, &error)) {
                // The stored position goes only once the trash succeeded, so a file that stays
                // keeps its place.
                layout_->Forget(n);
              } else {
                std::fprintf(stderr, "vellumine: cannot move %s to the trash: %s\n", n.c_str(), error.c_str());
              }
            }
          },
      .rename = [this](const std::string& from, const std::string& to) -> std::optional<std::string> {
        std::string error;
        std::optional<std::string> renamed = folder_->Rename(from, to, &error);
        if (!renamed) {
          std::fprintf(stderr, "vellumine: cannot rename %s: %s\n", from.c_str(), error.c_str());
          return renamed;
        }
        // The real desktop keeps the position under the new name.
        if (std::optional<IconPoint> at = view_.PositionOf(from)) {
          // Forget comes before Write so that the position survives even when the new name equals
          // the old one.
          layout_->Forget(from);
          layout_->Write(*renamed, *at);
        }
        return renamed;
      },
      .moved = [this](const std::vector<std::string>& names) { PushPosition(names); },
      .contextMenu = {},
  });
  // Watching starts before the first listing, so a file that appears in between is reported by a
  // later Poll.
  folder_->Watch();
  // Forced, because an empty folder's count of 0 equals the initial lastCount_ and would skip
  // reading the store.
  Relist(true);
}

void DesktopIcons::Relist(bool rereadPositions) {
  std::vector<IconEntry> entries = folder_->List(view_.Style().iconSize);
  const std::size_t n = entries.size();
  view_.SetEntries(std::move(entries));
  if (rereadPositions || n != lastCount_) {
    // Stored positions win; the rest go where the real desktop puts unplaced
    // icons (the first free cell), as every desktop file manager shows every
    // file of the folder.
    IconPositions stored = layout_->Read();
    IconPositions& current = view_.iconPositions();
    // try_emplace leaves existing keys alone: with a stored at 10,20 and the view holding a at
    // 50,60 and b at 90,20, the result is a at 10,20 and b at 90,20.
    for (auto& [name, p] : current) stored.try_emplace(name, p);
    view_.ApplyPositions(std::move(stored), false);
  }
  lastCount_ = n;
}

void DesktopIcons::PushPosition(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const std::optional<IconPoint> at = view_.PositionOf(n);
    // Names the view has no position for are skipped, which also keeps the lookup below from
    // creating entries for them.
    if (!at) continue;
    IconPosition& p = view_.iconPositions()[n];
    p.x = at->x;
    p.y = at->y;
    if (!layout_->Write(n, *at)) std::fprintf(stderr, "vellumine: cannot store the position of %s\n", n.c_str());
  }
}

void DesktopIcons::SyncIcons() {
  if (!folder_) return;
  // Folder events run before the check below, so a new listing can be captured in the same call.
  if (folder_->Poll()) Relist(false);
  // A new texture (the device was reset) holds nothing yet.
  if (view_.Changed() || player_.IconTexture() != texture_) CaptureIcons();
}

void DesktopIcons::CaptureIcons() {
  view_.Paint(bitmap_);
  FixUpIconAlpha(bitmap_, view_.IconBounds());
  ++captures_;
  gfx::Texture* texture = player_.IconTexture();
  // Until the first upload texture_ is null, so a texture that turns up later differs from it and
  // makes SyncIcons capture again.
  if (!texture) return;
  // The texture takes what changed: the old icons' place (now the key colour)
  // and the new icons.
  const IconRect now = view_.PaintBounds();
  IconRect dirty = texture == texture_ ? uploaded_ : IconRect{0, 0, bitmap_.width, bitmap_.height};
  texture_ = texture;
  // An empty rectangle stays out of the union, since a corner at 0,0 would stretch it to the top
  // left. Icons moving from 10,10-60,60 to 100,10-150,60 give 10,10-150,60.
  if (dirty.Empty()) {
    dirty = now;
  } else if (!now.Empty()) {
    dirty = {std::min(dirty.left, now.left), std::min(dirty.top, now.top), std::max(dirty.right, now.right),
             std::max(dirty.bottom, now.bottom)};
  }
  const int tw = static_cast<int>(texture->GetWidth()), th = static_cast<int>(texture->GetHeight());
  // Icons may reach past an edge, and the texture and bitmap may differ in size. The copy is cut
  // to both, so a negative left cannot read before the row.
  dirty = {std::max(0, dirty.left), std::max(0, dirty.top), std::min({tw, bitmap_.width, dirty.right}),
           std::min({th, bitmap_.height, dirty.bottom})};
  if (!dirty.Empty()) {
    std::shared_ptr<gfx::Surface> level;
    if (gfx::Succeeded(texture->GetSurfaceLevel(0, &level))) {
      // The source starts at the rectangle's top left pixel, 4 bytes per pixel, and steps by the
      // whole bitmap's stride.
      level->WritePixels(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
                         bitmap_.Row(dirty.top) + dirty.left * 4, bitmap_.stride);
    }
  }
  // Replaced only after the old value served as the area to clear above. Hidden icons leave it
  // empty, which also marks the texture as not filled.
  uploaded_ = view_.Visible() ? now : IconRect{};
  player_.SetIconOverlayRect(uploaded_.left, uploaded_.top, uploaded_.right, uploaded_.bottom);
  player_.SetIconTextureFilled(!uploaded_.Empty());
}

bool DesktopIcons::OnInput(std::uint32_t message, win::WParam wParam, win::LParam lParam, double now) {
  // False leaves the message to the caller when nothing is attached or the icons are hidden.
  if (!folder_ || !view_.Visible()) return false;
  const int x = LoWord(lParam), y = HiWord(lParam);
  const bool ctrl = (wParam & win::MK_CONTROL) != 0;
  switch (message) {
    case win::WM_LBUTTONDOWN: view_.PointerDown(x, y, 1, ctrl, now); break;
    case win::WM_RBUTTONDOWN: view_.PointerDown(x, y, 3, ctrl, now); break;
    case win::WM_MOUSEMOVE: view_.PointerMove(x, y); break;
    case win::WM_LBUTTONUP: view_.PointerUp(x, y, 1); break;
    case win::WM_RBUTTONUP: view_.PointerUp(x, y, 3); break;
    case win::WM_KEYDOWN:
      // For keys lParam carries the typed code point rather than a position, so x and y are not
      // used; 0 gives empty text.
      view_.KeyDown(static_cast<std::uint32_t>(wParam), Utf8(static_cast<std::uint32_t>(lParam)));
      break;
    default: return false;
  }
  return true;
}

void DesktopIcons::ToggleIcons() {
  view_.SetVisible(!view_.Visible());
}

}  // namespace vel
