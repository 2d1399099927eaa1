/*
 * Steps a scene by frame number, so show time, recorded sound and PNG names all come from one
 * counter. Update moves the scene and then the sound, RenderFrame draws, and WriteFrame reads the
 * result back; Run repeats the three in that order. A sound track has to be opened before Start,
 * which chooses its audio path by whether one exists.
 */
#include "desktop/scene_runner.h"

#include <cstdio>
#include <filesystem>

#include "platform/gfx/bitmap.h"

namespace vel {

// A rate of zero, below zero or NaN becomes 30, because the frame times are divided by it.
SceneRunner::SceneRunner(gfx::Device& device, DS_SlideShow_Light& root, SceneResources* resources, double fps)
    : device_(device), root_(root), fps_(fps > 0.0 ? fps : 30.0), driver_(device) {
  driver_.SetResources(resources);
}

bool SceneRunner::EnableSoundTrack(int rate) {
  track_ = audio::SoundTrack::Open(rate);
  if (!track_) return false;
  sound_.UseSoundOutput(track_->Output());
  sound_.StartAudioGraph(nullptr, {});
  sound_.ApplyVolume(100, 0);
  driver_.Context().sound = track_->Output();
  return true;
}

void SceneRunner::Start(const AudioFileSink& sink) {
  if (!track_) {
    driver_.Start(root_, sink);
    return;
  }
  sound_.ClearPlaylist();
  driver_.Start(root_, [&](const std::shared_ptr<DS_AudioFile>& file) {
    sound_.AddToPlaylist(ToUtf8(file->name), &file->data);
    if (sink) sink(file);
  });
  sound_.NextAudio();
}

float SceneRunner::FrameTime(std::uint64_t frame) const {
  return static_cast<float>(static_cast<double>(frame) / fps_);
}

void SceneRunner::Update(std::uint64_t frame) {
  driver_.Update(FrameTime(frame));
  if (!track_) return;
  // Mixes to the frame's end, not its start: at 30 fps, frame 29 brings the track to 1.0 s.
  track_->RenderUntil(static_cast<double>(frame + 1) / fps_);
  // Without a window the graph's events are taken here, once per frame.
  for (int i = 0; i < 8 && sound_.Graph(); ++i) {
    const long code = sound_.FetchMediaEvent();
    if (code < 0) break;
    if (code == audio::EC_COMPLETE) sound_.NextAudio();
  }
}

bool SceneRunner::RenderFrame() { return driver_.Draw(); }

bool SceneRunner::WriteFrame(const std::string& path) {
  gfx::Bitmap image;
  if (gfx::Failed(device_.ReadBackBuffer(&image))) return false;
  return gfx::WritePng(image, path);
}

bool SceneRunner::Run(std::uint32_t count, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (std::uint32_t n = 0; n < count; ++n) {
    Update(n);
    if (!RenderFrame()) return false;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05u.png", n);
    if (!WriteFrame((std::filesystem::path(dir) / name).string())) return false;
  }
  // Reached only after every frame was written, so a failed frame leaves no sound file from this
  // run.
  if (track_ && !track_->WriteWave((std::filesystem::path(dir) / "sound.wav").string())) return false;
  return true;
}

}  // namespace vel
