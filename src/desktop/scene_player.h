#pragma once
// The render host: the device on the player window, the scene document
// loaded onto it, and one frame at a time drawn once per monitor in the
// user's picture position, through the FrameDriver the headless renderer
// uses too. Its sound player carries the sound output the scene's sound
// items play on and the document's audio playlist, which starts with the
// scene and advances on the graph's completion (WM_APP, OnAudioEvent).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/frame_driver.h"
#include "docres/doc_res_manager.h"
#include "geometry/mesh.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "slides/slide_show.h"
#include "sound/sound_player.h"

namespace vel {

class ScenePlayer {
 public:
  ScenePlayer();
  ~ScenePlayer();
  ScenePlayer(const ScenePlayer&) = delete;
  ScenePlayer& operator=(const ScenePlayer&) = delete;

  // The device on an X11 window of `windows`: the back buffer twice the
  // window's size first (K = 2), then the window's size (K = 1). A software
  // rasteriser gets the 1x buffer at once: twice the pixels would cost the
  // CPU four times as much for a picture the user cannot tell apart.
  bool CreateDevice(win::WindowSystem& windows, win::Window window, std::string* error = nullptr);
  // A headless device of the given size (K = 1, one monitor of that size).
  bool CreateHeadlessDevice(std::uint32_t width, std::uint32_t height, std::string* error = nullptr);
  // The same on the null backend (no GPU work): for measuring what the scene
  // costs our own code per frame, update and draw submission.
  bool CreateNullDevice(std::uint32_t width, std::uint32_t height, std::string* error = nullptr);

  // Loads the document (the scene size is the back buffer's first, so items
  // lay out for it), prepares its slides, applies the picture position and
  // starts the playlist. Throws what loading throws.
  void StartScene(std::span<const std::uint8_t> document);

  void SetPicturePosition(int position);
  int PicturePosition() const { return picturePosition_; }
  // 3 (anisotropic) with icon smoothing on, 1 (point) off: the overlay's filter.
  void SetIconSmoothing(int on) {
    iconFilter_ = on ? 3 : 1;
    Invalidate();
  }

  // One frame at show time t: the driver's Update, then its Draw (every
  // monitor's scene, the desktop icons, Present). A scene that cannot change
  // (the root says so: one slide, its camera still, no object that animates)
  // is drawn once and then left on the screen until Invalidate, which every
  // setting that changes the picture calls: a still wallpaper then costs no
  // drawing at all.
  bool RenderFrame(float showTime);
  // The next RenderFrame draws even a still scene (exposed, resumed, resized).
  void Invalidate() { drawnStill_ = false; }
  // True when the loaded scene cannot change from frame to frame.
  bool IsStillScene() const;
  // Destroys the root; frames are then drawn without a scene.
  void ReleaseScene();

  // The playlist: the next embedded audio file, wrapping at the end.
  void NextAudio();
  std::size_t PlaylistPosition() const { return sound_.PlaylistPosition(); }
  // WM_APP: one event of the playlist's graph; on completion the next file.
  void OnAudioEvent();
  // The user's volume (0..100) and mute on the playlist and every sound.
  void SetVolume(int volume, int mute);
  // The sound output (StartSoundOutput before CreateDevice, so the
  // player-wide graph is made with the device) and the playlist.
  SoundPlayer& Sound() { return sound_; }

  // The desktop icons drawn over the scene: a back-buffer quad showing a
  // texture the size of the player window (dynamic, A8R8G8B8, default pool),
  // which the icon capture fills. Nothing is drawn until it has been filled.
  gfx::Texture* IconTexture() const { return iconTexture_.get(); }
  void SetIconTextureFilled(bool filled) {
    iconTextureFilled_ = filled;
    Invalidate();
  }
  int IconFilter() const { return iconFilter_; }
  // The part of the icon texture that holds icons, in window pixels: the
  // overlay covers only it (an empty rectangle draws no overlay).
  void SetIconOverlayRect(int left, int top, int right, int bottom);

  gfx::Device* Device() const { return device_.get(); }
  DS_SlideShow_Light* Root() const { return root_.get(); }
  // The scene context the loaded scene runs in (null before a device exists).
  SceneContext* Context() const { return driver_ ? &driver_->Context() : nullptr; }
  float BackBufferScale() const { return driver_ ? driver_->Layout().backBufferScale : 1.0f; }
  const MonitorLayout& Layout() const { return driver_ ? driver_->Layout() : noLayout_; }
  void SetLayout(MonitorLayout layout) {
    if (driver_) driver_->SetLayout(std::move(layout));
    Invalidate();
  }

 private:
  void AfterDeviceCreated(MonitorLayout layout);
  bool AfterOffscreenDeviceCreated(std::uint32_t width, std::uint32_t height);
  void CreateIconTexture();
  void CreateIconOverlay();
  void DrawIconOverlay(DS_2D_Light& canvas);
  void OnDeviceLost();
  void OnDeviceReset();
  void CountFrame(float showTime);

  // Declared in the order they may go: the root before the driver that
  // drives it and the resources it links, all before the device; the sound
  // (whose playlist points into the root) after the root; the device before
  // the presenter it shows frames with.
  std::unique_ptr<gfx::FramePresenter> presenter_;
  SoundPlayer sound_;
  std::unique_ptr<gfx::Device> device_;
  std::shared_ptr<DS_DocResManager> resources_;
  std::unique_ptr<FrameDriver> driver_;
  std::unique_ptr<DS_SlideShow_Light> root_;
  MonitorLayout noLayout_;
  int picturePosition_ = 1;
  int iconFilter_ = 1;
  bool notifiedByWindow_ = false;
  std::unique_ptr<TexturedMesh<PRCT>> iconOverlay_;
  int iconRect_[4] = {0, 0, -1, -1};  // left, top, right, bottom; right < 0: the whole window
  std::shared_ptr<gfx::Texture> iconTexture_;
  bool iconTextureFilled_ = false;
  std::uint64_t framesDrawn_ = 0;
  float statsWrittenAt_ = -1.0f;
  bool drawnStill_ = false;
};

}  // namespace vel
