/*
 * Grows an interleaved stereo sample buffer from a loopback output as track time advances, then
 * writes it out as a WAVE file. Each render call mixes only the frames still lacking, so earlier
 * samples stay as they are.
 */
#include "platform/audio/sound_track.h"

#include <cmath>
#include <fstream>

#include "platform/audio/riff.h"

namespace vel::audio {

std::unique_ptr<SoundTrack> SoundTrack::Open(int rate) {
  auto output = SoundOutput::OpenLoopback(rate);
  if (!output) return nullptr;
  return std::unique_ptr<SoundTrack>(new SoundTrack(std::move(output), rate));
}

void SoundTrack::RenderUntil(double seconds) {
  if (!(seconds > 0)) return;
  // At 44100 Hz, 0.5 seconds gives 22050 frames, or 44100 interleaved samples.
  const auto target = static_cast<std::size_t>(std::llround(seconds * rate_));
  const std::size_t have = samples_.size() / 2;
  if (target <= have) return;
  samples_.resize(target * 2);
  output_->RenderSamples(samples_.data() + have * 2, static_cast<int>(target - have));
}

bool SoundTrack::WriteWave(const std::string& path) const {
  const auto bytes = WriteWaveFile(samples_, 2, rate_);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace vel::audio
