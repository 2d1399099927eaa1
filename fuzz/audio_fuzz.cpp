// Feeds arbitrary bytes to the sound decoders; any crash, sanitizer report,
// hang or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/audio/decode.h"
#include "platform/audio/riff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::string error;
#if defined(FUZZ_WAVE)
  // Walk every chunk the reader finds, as a caller looking for any id would.
  vel::audio::RiffReader reader(bytes);
  if (auto riff = reader.Find(vel::audio::FourCC('R', 'I', 'F', 'F'))) {
    (void)reader.Find(vel::audio::FourCC('L', 'I', 'S', 'T'), 0, &*riff);
    (void)reader.Data(*riff);
  }
  if (auto wave = vel::audio::ReadWaveFile(bytes, &error)) {
    auto pcm = vel::audio::PcmFromWave(*wave);
    if (pcm.samples.size() % static_cast<std::size_t>(pcm.channels) != 0) __builtin_trap();
  }
#elif defined(FUZZ_MP3)
  if (auto pcm = vel::audio::DecodeMp3(bytes, &error)) {
    if (pcm->channels != 1 && pcm->channels != 2) __builtin_trap();
    if (pcm->samples.size() > vel::audio::kMaxDecodedSamples) __builtin_trap();
  }
#endif
  return 0;
}
