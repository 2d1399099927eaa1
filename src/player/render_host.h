#pragma once
// What the player's spine needs of the render host: a device on the player
// window, the scene started on it, one frame at a time, and the pause and
// resume of messages 1026 and 1027. The desktop render host implements it;
// tests use a recording fake.
#include "platform/win/message.h"

namespace vel {

class RenderHost {
 public:
  virtual ~RenderHost() = default;

  // Creates the device on the player window; false when no device can be had.
  virtual bool CreateDevice(win::Window window) = 0;
  // Loads the scene document and prepares it. Throws when the document cannot
  // be read; the start-up chain reports that.
  virtual void StartScene() = 0;
  // Applies the settings that the start-up chain applies after the scene starts.
  virtual void ApplySettings(int picturePosition, int iconSmoothing, int volume, int mute) = 0;
  // One frame: move, render, present.
  virtual void RenderFrame() = 0;
  // The window's contents were lost (exposed) or must be drawn anew (resumed):
  // the next frame draws even when the scene did not change.
  virtual void Invalidate() {}
  // Destroys the scene root (message 1026, and WM_DESTROY).
  virtual void ReleaseScene() = 0;
  // Pauses or resumes the frame clock and rendering.
  virtual void Pause(bool paused) = 0;
  // The user's volume (0..100) or mute changed: applied to every sound at once.
  virtual void SetVolume(int /*volume*/, int /*mute*/) {}
  // Stops the sound output (WM_DESTROY).
  virtual void StopSound() = 0;
  // The audio graph reported an event (WM_APP): fetch it, and on completion
  // start the next file of the playlist.
  virtual void OnAudioEvent() = 0;
  // The time the frames are paced by, in seconds.
  virtual double Now() = 0;

  // Settings the menu and the dialog change while the player runs, applied
  // at once (volume and mute go through SetVolume).
  virtual void SetPicturePosition(int /*position*/) {}
  virtual void SetIconSmoothing(int /*on*/) {}
  // Pointer and key messages on the player window (the desktop icons take
  // them); true when taken.
  virtual bool OnInput(std::uint32_t /*message*/, win::WParam, win::LParam) { return false; }
  // The desktop icons over the scene: shown or hidden (menu 40009).
  virtual bool IconsVisible() { return false; }
  virtual void ToggleIcons() {}
};

}  // namespace vel
