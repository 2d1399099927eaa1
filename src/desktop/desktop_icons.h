#pragma once
// The desktop icons over the wallpaper: the hosted icon view of the desktop
// folder, kept in step with the real desktop (the file manager that owns the
// desktop window, or none), driven by input on the player window, and
// captured into the render host's icon texture when it changed — never per
// frame.
#include <memory>
#include <string>

#include "desktop/desktop_folder.h"
#include "desktop/icon_view.h"
#include "desktop/scene_player.h"
#include "platform/win/window.h"

namespace vel {

class DesktopIcons {
 public:
  DesktopIcons(win::WindowSystem& windows, ScenePlayer& player);
  ~DesktopIcons();

  // Finds the real desktop (the desktop window's class and process), the
  // desktop folder and the layout store, sizes the view to the player window
  // and lists the folder. `folder` empty: the user's desktop directory.
  void Attach(win::Window playerWindow, const std::string& folder = {});
  bool Attached() const { return folder_ != nullptr; }

  // Every frame, cheap when nothing happened: runs the folder's pending
  // events, re-lists and re-reads the real desktop's positions when files
  // came or went, and captures the view when it changed.
  void SyncIcons();
  // Pointer and key messages of the player window (WM_LBUTTONDOWN ...); true
  // when the view took it. `now` in seconds.
  bool OnInput(std::uint32_t message, win::WParam wParam, win::LParam lParam, double now);

  bool IconsVisible() const { return view_.Visible(); }
  void ToggleIcons();

  IconView& View() { return view_; }
  const IconBitmap& Bitmap() const { return bitmap_; }
  // Captures done so far (the view is captured only when it changed).
  int Captures() const { return captures_; }
  const RealDesktop& Desktop() const { return desktop_; }

 private:
  void Relist(bool rereadPositions);
  void CaptureIcons();
  void PushPosition(const std::vector<std::string>& names);

  win::WindowSystem& windows_;
  ScenePlayer& player_;
  win::Window window_;
  RealDesktop desktop_;
  std::unique_ptr<DesktopFolder> folder_;
  std::unique_ptr<IconLayoutStore> layout_;
  IconView view_;
  IconBitmap bitmap_;
  IconRect uploaded_;  // what the texture holds that is not the key colour
  gfx::Texture* texture_ = nullptr;  // the texture uploaded_ is about
  std::size_t lastCount_ = 0;
  int captures_ = 0;
};

}  // namespace vel
