#pragma once
// A sound track recorded from a loopback output in step with a fixed clock:
// the headless renderer mixes, after each frame, the samples up to that
// frame's end, and writes them as a 16-bit stereo WAVE file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sound_output.h"

namespace vel::audio {

class SoundTrack {
 public:
  // Null when OpenAL gives no loopback device (said on stderr).
  static std::unique_ptr<SoundTrack> Open(int rate = 44100);

  const std::shared_ptr<SoundOutput>& Output() const { return output_; }
  int Rate() const { return rate_; }
  // Mixes up to `seconds` of track time (nothing when already there).
  void RenderUntil(double seconds);
  // Interleaved stereo samples so far.
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  bool WriteWave(const std::string& path) const;

 private:
  SoundTrack(std::shared_ptr<SoundOutput> output, int rate) : output_(std::move(output)), rate_(rate) {}
  std::shared_ptr<SoundOutput> output_;
  int rate_;
  std::vector<std::int16_t> samples_;
};

}  // namespace vel::audio
