#pragma once
// The player-wide sound: the sound output with its primary volume (what
// every sound item plays on), and one media graph that plays the document's
// audio playlist file after file, its completion posted to the player window
// as WM_APP. The user's volume and mute act on both.
//
//   SoundPlayer sound;
//   sound.StartSoundOutput();                 // start-up; silent without a device
//   sound.StartAudioGraph(&windows, window);  // device creation
//   sound.AddToPlaylist(name, file) ...;      // the document's audio files
//   sound.NextAudio();                        // the scene's start: the first file
//   sound.ApplyVolume(volume, mute);          // start-up and every change
//   every frame: sound.Pump();                // completions into the queue
//   WM_APP: sound.OnMediaEvent();             // on completion the next file
//
// Files are decoded from the document's bytes in memory; nothing is written
// to disk and no file the document names is opened.
// Player thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/archive.h"
#include "platform/audio/sound_output.h"
#include "platform/win/window.h"

namespace vel {

// The player-wide graph's volume for a user volume 0..100: muted -10000,
// else (volume x 100 - 10000) x 0.4 truncated: -4000 ... 0.
long PlaylistVolume(int volume, int mute);
// The primary buffer's: muted -10000, else volume x 50 - 5000: -5000 ... 0.
long PrimaryVolume(int volume, int mute);

class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens the default sound device once. Without one the player runs silent
  // (said once on stderr) and every call below is harmless.
  void StartSoundOutput();
  // Plays on `output` instead (the headless renderer's loopback device, tests).
  void UseSoundOutput(std::shared_ptr<audio::SoundOutput> output);
  const std::shared_ptr<audio::SoundOutput>& Output() const { return output_; }

  // The player-wide graph, its events posted to `window` as WM_APP (null
  // windows: events are only queued). Without an output the graph stays absent.
  void StartAudioGraph(win::WindowSystem* windows, win::Window window);
  audio::MediaGraph* Graph() const { return graph_.get(); }

  // Makes `bytes` (a WAVE or MP3 file) the graph's stream and runs it from the
  // start. A file that does not decode plays nothing and is reported on
  // stderr. False when nothing plays.
  bool PlayAudioFile(std::span<const std::uint8_t> bytes, const std::string& name);
  // The playlist: files in document order, played in turn. The FileData
  // records must outlive the playlist (they belong to the scene's root).
  void AddToPlaylist(std::string name, const FileData* file);
  void ClearPlaylist();
  std::size_t PlaylistSize() const { return playlist_.size(); }
  // Starts the file at the playlist position and advances; at the end the
  // position wraps to the first file. A file that does not play is skipped
  // for the one after it (each tried once). An empty playlist starts nothing.
  void NextAudio();
  std::size_t PlaylistPosition() const { return playlistPosition_; }
  // Fetches one event of the graph (WM_APP); on completion, the next file.
  void OnMediaEvent();

  // Silences the graph until ApplyVolume (the scene's start).
  void SilenceGraph();
  // The user's volume 0..100 (clamped) and mute (nonzero) on the graph and
  // the primary buffer.
  void ApplyVolume(int volume, int mute);
  // One event of the graph without waiting: its code, or -1 when there is none.
  long FetchMediaEvent();
  // Completion events of every graph on the output into the window's queue.
  void Pump();
  // WM_DESTROY: the primary buffer back to full volume, then stopped.
  void StopPrimary();
  // Stops the graph and releases it.
  void ReleaseAudioGraph();

 private:
  std::shared_ptr<audio::SoundOutput> output_;
  std::unique_ptr<audio::MediaGraph> graph_;
  bool outputStarted_ = false;
  struct Entry {
    std::string name;
    const FileData* file;
  };
  std::vector<Entry> playlist_;
  std::size_t playlistPosition_ = 0;
};

}  // namespace vel
