#pragma once
// Drives a slide show root on a device the caller created, headless: a fixed
// clock (frame n is show time n / fps) and PNG frames. Used by the tests and
// by `vellumine --render`; the frame path is the FrameDriver's, the same as
// the player's.
//
//   SceneRunner runner(*device, root, resources);
//   runner.Start();                       // scene size, prepared slides
//   for (n = 0; n < frames; ++n) {
//     runner.Update(n);                   // show time n / fps
//     runner.RenderFrame();               // every monitor's scene, present
//     runner.WriteFrame(path);            // the back buffer as PNG
//   }
//
// With EnableSoundTrack before Start, the scene's sound items and audio
// playlist play on a loopback output that mixes, after each Update, the
// samples up to that frame's end; Run writes them as dir/sound.wav.
//
// The device, the root and the resources must outlive the runner. Render
// thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/frame_driver.h"
#include "platform/audio/sound_track.h"
#include "sound/sound_player.h"

namespace vel {

class SceneRunner {
 public:
  SceneRunner(gfx::Device& device, DS_SlideShow_Light& root, SceneResources* resources, double fps = 30.0);
  SceneRunner(const SceneRunner&) = delete;
  SceneRunner& operator=(const SceneRunner&) = delete;

  // Records the scene's sound from now on, at full volume. False (and the
  // frames render silent) when no loopback output can be had.
  bool EnableSoundTrack(int rate = 44100);
  // The driver's Start: scene size, prepared slides (audio files go to
  // `sink`, or with a sound track to its playlist, which starts), picture
  // position.
  void Start(const AudioFileSink& sink = nullptr);
  // The root's Update with the time of frame n: n / fps seconds; with a
  // sound track, then its samples up to frame n + 1 and the playlist's
  // completion events.
  void Update(std::uint64_t frame);
  // The recorded track (null without EnableSoundTrack).
  const audio::SoundTrack* SoundTrack() const { return track_.get(); }
  SoundPlayer& Sound() { return sound_; }
  // The driver's Draw on the layout (one monitor covering the back buffer
  // unless SetLayout gave another).
  bool RenderFrame();
  // Reads the back buffer and writes it as a PNG file.
  bool WriteFrame(const std::string& path);
  // Frames 0 .. count - 1: update, render and write each as
  // dir/frame_NNNNN.png. False at the first frame that fails.
  bool Run(std::uint32_t count, const std::string& dir);

  float FrameTime(std::uint64_t frame) const;
  void SetPicturePosition(int mode) { driver_.SetPicturePosition(mode); }
  int PicturePosition() const { return driver_.PicturePosition(); }
  void SetLayout(MonitorLayout layout) { driver_.SetLayout(std::move(layout)); }
  const MonitorLayout& Layout() const { return driver_.Layout(); }
  SceneContext& Context() { return driver_.Context(); }

 private:
  gfx::Device& device_;
  DS_SlideShow_Light& root_;
  double fps_;
  FrameDriver driver_;
  std::unique_ptr<audio::SoundTrack> track_;
  SoundPlayer sound_;
};

}  // namespace vel
