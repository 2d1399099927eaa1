/*
 * Plays the document's audio files in turn through one media graph and applies the user's volume
 * to that graph and to the primary buffer. The output must exist before StartAudioGraph, which
 * otherwise makes no graph. NextAudio starts a file, and its completion event reaches
 * OnMediaEvent, which calls NextAudio again, so the playlist goes round.
 */
#include "sound/sound_player.h"

#include <algorithm>
#include <cstdio>

namespace vel {

// Mute wins over any volume. Volume 75 gives (7500 - 10000) x 0.4 = -1000.
long PlaylistVolume(int volume, int mute) {
  if (mute) return -10000;
  return static_cast<long>((std::clamp(volume, 0, 100) * 100.0 - 10000.0) * 0.4);
}

// Volume 75 gives 3750 - 5000 = -1250.
long PrimaryVolume(int volume, int mute) {
  if (mute) return -10000;
  return static_cast<long>(std::clamp(volume, 0, 100)) * 50 - 5000;
}

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() { ReleaseAudioGraph(); }

void SoundPlayer::StartSoundOutput() {
  if (outputStarted_) return;
  // Set before the device is opened, so a failed attempt is not repeated by later calls.
  outputStarted_ = true;
  output_ = audio::SoundOutput::OpenDefault();
  if (output_) output_->PlayPrimary();
}

void SoundPlayer::UseSoundOutput(std::shared_ptr<audio::SoundOutput> output) {
  // The graph was made for the previous output, so it goes first; StartAudioGraph has to be called
  // again for the new one.
  ReleaseAudioGraph();
  outputStarted_ = true;
  output_ = std::move(output);
  if (output_) output_->PlayPrimary();
}

void SoundPlayer::StartAudioGraph(win::WindowSystem* windows, win::Window window) {
  if (!output_) return;
  graph_ = std::make_unique<audio::MediaGraph>(output_);
  graph_->SetNotifyWindow(windows, window, win::WM_APP);
}

bool SoundPlayer::PlayAudioFile(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (!graph_) return false;
  graph_->Stop();
  std::string error;
  if (!graph_->RenderFile(bytes, &error)) {
    std::fprintf(stderr, "vellumine: the audio file \"%s\" does not play: %s\n", name.c_str(), error.c_str());
    return false;
  }
  graph_->SetCurrentPosition(0);
  return graph_->Run();
}

void SoundPlayer::AddToPlaylist(std::string name, const FileData* file) {
  if (file) playlist_.push_back({std::move(name), file});
}

void SoundPlayer::ClearPlaylist() {
  if (graph_) graph_->Clear();
  playlist_.clear();
  playlistPosition_ = 0;
}

void SoundPlayer::NextAudio() {
  // A file that is empty or does not decode is skipped (it could never
  // complete), but each file is tried at most once per call, so a playlist
  // of nothing but damaged files ends the search.
  for (std::size_t tried = 0; tried < playlist_.size(); ++tried) {
    const Entry& entry = playlist_[playlistPosition_];
    const bool playing = entry.file->size != 0 && !entry.file->data.empty() &&
                         PlayAudioFile(entry.file->data, entry.name);
    // Advances past a failed file too, and keeps the position inside the list: with three files, 2
    // is followed by 0.
    if (++playlistPosition_ >= playlist_.size()) playlistPosition_ = 0;
    // Without a graph no file can play, so the search ends after one step.
    if (playing || !graph_) return;
  }
}

void SoundPlayer::OnMediaEvent() {
  if (FetchMediaEvent() == audio::EC_COMPLETE) NextAudio();
}

void SoundPlayer::SilenceGraph() {
  if (graph_) graph_->SetVolume(-10000);
}

void SoundPlayer::ApplyVolume(int volume, int mute) {
  if (graph_) graph_->SetVolume(PlaylistVolume(volume, mute));
  if (output_) output_->SetPrimaryVolume(PrimaryVolume(volume, mute));
}

long SoundPlayer::FetchMediaEvent() {
  if (!graph_) return -1;
  const auto code = graph_->GetEvent();
  return code ? *code : -1;
}

void SoundPlayer::Pump() {
  if (output_ && !output_->IsLoopback()) output_->Pump();
}

void SoundPlayer::StopPrimary() {
  if (!output_) return;
  output_->SetPrimaryVolume(0);
  output_->StopPrimary();
}

void SoundPlayer::ReleaseAudioGraph() {
  if (graph_) graph_->Stop();
  graph_.reset();
}

}  // namespace vel
