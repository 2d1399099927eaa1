#pragma once
// The render host as the player's spine sees it: the desktop render host on
// the player window, a frame clock that stops while the player is paused, and
// the scene document the player carries (or one given on the command line).
#include <cstdint>
#include <vector>

#include "desktop/desktop_icons.h"
#include "desktop/scene_player.h"
#include "platform/win/window.h"
#include "player/render_host.h"

namespace vel {

class DesktopHost final : public RenderHost {
 public:
  DesktopHost(win::WindowSystem& windows, std::vector<std::uint8_t> document);

  bool CreateDevice(win::Window window) override;
  void StartScene() override;
  void ApplySettings(int picturePosition, int iconSmoothing, int volume, int mute) override;
  void RenderFrame() override;
  void ReleaseScene() override;
  void Invalidate() override { player_.Invalidate(); }
  void Pause(bool paused) override;
  void SetVolume(int volume, int mute) override { player_.SetVolume(volume, mute); }
  void StopSound() override { player_.Sound().StopPrimary(); }
  void OnAudioEvent() override { player_.OnAudioEvent(); }
  double Now() override { return windows_.clock().Now(); }
  void SetPicturePosition(int position) override { player_.SetPicturePosition(position); }
  void SetIconSmoothing(int on) override { player_.SetIconSmoothing(on); }
  bool OnInput(std::uint32_t message, win::WParam wParam, win::LParam lParam) override;
  bool IconsVisible() override { return icons_.IconsVisible(); }
  void ToggleIcons() override { icons_.ToggleIcons(); }

  ScenePlayer& Player() { return player_; }
  DesktopIcons& Icons() { return icons_; }
  // Seconds of show time: real time since the scene started, less the pauses.
  double ShowTime() const;

 private:
  win::WindowSystem& windows_;
  std::vector<std::uint8_t> document_;
  ScenePlayer player_;
  DesktopIcons icons_{windows_, player_};
  double start_ = 0;
  double pausedAt_ = 0;
  double pausedTotal_ = 0;
  bool paused_ = false;
};

}  // namespace vel
