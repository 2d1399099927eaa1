/*
 * Passes the player's calls on to the scene player and the desktop icons, and keeps the show clock
 * that times each frame. StartScene sets the clock's zero, Pause collects the time to leave out,
 * and RenderFrame draws at the result.
 */
#include "player/desktop_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vel {

DesktopHost::DesktopHost(win::WindowSystem& windows, std::vector<std::uint8_t> document)
    : windows_(windows), document_(std::move(document)) {}

bool DesktopHost::CreateDevice(win::Window window) {
  // Sound output first (silent without a device), so the playlist's graph
  // comes with the device.
  player_.Sound().StartSoundOutput();
  std::string error;
  if (player_.CreateDevice(windows_, window, &error)) {
    // The hosted icon view of the desktop folder, over the scene.
    if (std::getenv("VELLUMINE_NO_ICONS") == nullptr) icons_.Attach(window);
    return true;
  }
  std::fprintf(stderr, "vellumine: no graphics device: %s\n", error.c_str());
  return false;
}

void DesktopHost::StartScene() {
  player_.StartScene(document_);
  // Read after the scene player returns, so time spent loading does not count as show time.
  start_ = Now();
  pausedTotal_ = 0;
}

void DesktopHost::ApplySettings(int picturePosition, int iconSmoothing, int volume, int mute) {
  player_.SetPicturePosition(picturePosition);
  player_.SetIconSmoothing(iconSmoothing);
  player_.SetVolume(volume, mute);
}

double DesktopHost::ShowTime() const {
  // While paused the clock stands at pausedAt_. Started at 10, paused at 14, resumed at 20: it
  // gives 4 throughout the pause and 5 at 21.
  const double now = paused_ ? pausedAt_ : windows_.clock().Now();
  return now - start_ - pausedTotal_;
}

void DesktopHost::RenderFrame() {
  if (paused_) return;
  icons_.SyncIcons();
  player_.RenderFrame(static_cast<float>(ShowTime()));
}

bool DesktopHost::OnInput(std::uint32_t message, win::WParam wParam, win::LParam lParam) {
  if (paused_) return false;
  return icons_.OnInput(message, wParam, lParam, Now());
}

void DesktopHost::ReleaseScene() { player_.ReleaseScene(); }

void DesktopHost::Pause(bool paused) {
  // A repeated resume would otherwise add the same pause to pausedTotal_ twice.
  if (paused == paused_) return;
  if (paused) {
    pausedAt_ = Now();
  } else {
    pausedTotal_ += Now() - pausedAt_;
  }
  paused_ = paused;
}

}  // namespace vel
