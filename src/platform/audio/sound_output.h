#pragma once
// The sound output the system was designed around, over OpenAL Soft:
//
//   SoundOutput  the sound device (the DirectSound object) with its primary
//                volume; a real device, or a loopback device that renders
//                samples on request (the headless renderer).
//   SoundBuffer  a secondary buffer: PCM bytes, volume and pan in hundredths
//                of a decibel, play (once or looping), stop, status.
//   MediaGraph   a media graph over one decoded file (the DirectShow filter
//                graph): render, run, pause, stop, state, positions and
//                duration in 100-ns units, volume and balance, and a
//                completion event posted to a window as a message.
//
// Volumes run from -10000 (silent) to 0 (full) in hundredths of a decibel;
// pan and balance from -10000 (left only) to +10000 (right only), attenuating
// the other side by that many hundredths of a decibel. Every sound is played
// as two sources with direct channels, one per output side, so that both
// sides' gains are exact and can change while it plays.
//
// Everything runs on the player thread. OpenAL mixes on its own thread;
// `SoundOutput::Pump` (called once per frame) notices graphs that reached
// their end and posts their completion messages, so events arrive through
// the window's queue in step with the frames.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/decode.h"
#include "platform/win/window.h"

namespace vel::audio {

// Hundredths of a decibel to a linear gain (-10000 and below: 0).
float GainFromMillibels(long mB);

class SoundOutput : public std::enable_shared_from_this<SoundOutput> {
 public:
  // The default device. Null when there is none or it does not open; the
  // reason is then written to stderr, once per process.
  static std::shared_ptr<SoundOutput> OpenDefault();
  // A loopback device mixing 16-bit stereo at `rate` when RenderSamples asks.
  // Null when OpenAL cannot make one (said on stderr).
  static std::shared_ptr<SoundOutput> OpenLoopback(int rate);

  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  bool IsLoopback() const { return loopback_; }
  int LoopbackRate() const { return rate_; }
  // Loopback only: mixes `frames` stereo frames into `out` (2 x frames
  // samples), then pumps the events.
  void RenderSamples(std::int16_t* out, int frames);

  // The primary buffer: its volume (-10000 ... 0) scales everything; stopping
  // it silences everything until it plays again.
  void SetPrimaryVolume(long mB);
  long GetPrimaryVolume() const { return primaryVolume_; }
  void PlayPrimary();
  void StopPrimary();

  // Posts the completion events of the graphs that have reached their end.
  void Pump();

  // Makes this output's context current (each call that touches OpenAL does).
  void MakeCurrent();

 private:
  friend class MediaGraph;
  friend class SoundVoice;
  SoundOutput();
  void ApplyListenerGain();
  struct Device;
  std::unique_ptr<Device> device_;
  bool loopback_ = false;
  int rate_ = 0;
  long primaryVolume_ = 0;
  bool primaryPlaying_ = true;
  std::vector<class MediaGraph*> graphs_;
};

// One sound on the output: a left and a right source over the same PCM. It
// keeps the output alive. Stop keeps the position (as a pause does).
class SoundVoice {
 public:
  SoundVoice(std::shared_ptr<SoundOutput> output, const Pcm& pcm);
  ~SoundVoice();
  SoundVoice(const SoundVoice&) = delete;
  SoundVoice& operator=(const SoundVoice&) = delete;

  bool Valid() const { return valid_; }
  void Play(bool loop);
  void Stop();
  bool Playing() const;
  bool Looping() const { return looping_; }
  // Position in frames.
  std::size_t Position() const;
  void SetPosition(std::size_t frame);
  void SetVolume(long mB);
  void SetPan(long pan);
  std::size_t Frames() const { return frames_; }
  int Rate() const { return rate_; }

 private:
  void ApplyGains();
  std::shared_ptr<SoundOutput> output_;
  unsigned buffers_[2] = {0, 0};
  unsigned sources_[2] = {0, 0};
  bool valid_ = false;
  std::size_t frames_ = 0;
  int rate_ = 0;
  long volume_ = 0;
  long pan_ = 0;
  bool looping_ = false;
};

// DSBSTATUS flags.
inline constexpr std::uint32_t DSBSTATUS_PLAYING = 0x1;
inline constexpr std::uint32_t DSBSTATUS_LOOPING = 0x4;

class SoundBuffer {
 public:
  // A buffer holding the WAVE data in its format. Null (with a reason in
  // `error`) when the format cannot play or the output cannot make sources.
  static std::unique_ptr<SoundBuffer> Create(std::shared_ptr<SoundOutput> output, const WaveFile& wave,
                                             std::string* error);

  void SetVolume(long mB);  // -10000 ... 0, clamped
  void SetPan(long pan);    // -10000 ... +10000, clamped
  long GetVolume() const { return volume_; }
  long GetPan() const { return pan_; }
  void Play(bool looping);
  void Stop();
  // Position in bytes of the data.
  void SetCurrentPosition(std::uint32_t bytes);
  std::uint32_t GetStatus() const;
  std::uint32_t Size() const { return size_; }

 private:
  SoundBuffer(std::unique_ptr<SoundVoice> voice, std::uint32_t size, std::uint32_t blockAlign)
      : voice_(std::move(voice)), size_(size), blockAlign_(blockAlign) {}
  std::unique_ptr<SoundVoice> voice_;
  std::uint32_t size_;
  std::uint32_t blockAlign_;
  long volume_ = 0;
  long pan_ = 0;
};

// Media event code: the stream reached its end.
inline constexpr long EC_COMPLETE = 1;

// 100-ns units.
using ReferenceTime = std::int64_t;
inline constexpr ReferenceTime kUnitsPerSecond = 10'000'000;

class MediaGraph {
 public:
  enum class State { Stopped = 0, Paused = 1, Running = 2 };

  // A graph without a file. Null output: every call fails and nothing plays.
  explicit MediaGraph(std::shared_ptr<SoundOutput> output);
  ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  // Decodes a WAVE or MP3 file from memory and makes it the graph's stream
  // (stopped, at the start). A file that does not decode leaves the graph
  // empty and returns false with the reason in `error`.
  bool RenderFile(std::span<const std::uint8_t> bytes, std::string* error);
  // Drops the stream.
  void Clear();
  bool HasStream() const { return voice_ != nullptr; }

  // Run plays from the current position; Stop stops without rewinding.
  bool Run();
  bool Pause();
  bool Stop();
  State GetState() const;

  ReferenceTime GetDuration() const;
  ReferenceTime GetCurrentPosition() const;
  ReferenceTime GetStopPosition() const { return GetDuration(); }
  void SetCurrentPosition(ReferenceTime t);

  void SetVolume(long mB);   // -10000 ... 0
  void SetBalance(long b);   // -10000 ... +10000
  long GetVolume() const { return volume_; }
  long GetBalance() const { return balance_; }

  // Completion events are posted to `window` as `message` (WM_APP) when set.
  void SetNotifyWindow(win::WindowSystem* windows, win::Window window, std::uint32_t message);
  // Takes one queued event without waiting: its code, or nullopt.
  std::optional<long> GetEvent();

 private:
  friend class SoundOutput;
  void CheckCompletion();
  std::shared_ptr<SoundOutput> output_;
  std::unique_ptr<SoundVoice> voice_;
  State state_ = State::Stopped;
  bool ended_ = false;
  long volume_ = 0;
  long balance_ = 0;
  std::vector<long> events_;
  win::WindowSystem* notifyWindows_ = nullptr;
  win::Window notifyWindow_{};
  std::uint32_t notifyMessage_ = 0;
};

}  // namespace vel::audio
