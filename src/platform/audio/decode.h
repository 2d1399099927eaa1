#pragma once
// Sound files decoded from memory into 16-bit PCM: WAVE through our RIFF
// reader, MP3 through mpg123's feed interface. Nothing is written to disk.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/riff.h"

namespace vel::audio {

// Interleaved signed 16-bit samples.
struct Pcm {
  int channels = 0;  // 1 or 2
  int rate = 0;      // frames per second
  std::vector<std::int16_t> samples;

  std::size_t Frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// The most a decoded sound may hold: 10 minutes of 48 kHz stereo (110 MB of
// samples; the output holds each side in a buffer of its own). Longer files
// are refused rather than filling the memory.
inline constexpr std::size_t kMaxDecodedSamples = std::size_t{10} * 60 * 48000 * 2;

// 8-bit (unsigned) or 16-bit PCM of a read WAVE file as 16-bit samples.
Pcm PcmFromWave(const WaveFile& wave);

// An MP3 stream (MPEG audio layers 1-3; an ID3 tag is skipped). A stream in
// which no frame decodes, or whose format changes part-way, or that decodes
// to more than kMaxDecodedSamples, gives nullopt and a reason.
std::optional<Pcm> DecodeMp3(std::span<const std::uint8_t> bytes, std::string* error);

// A WAVE file when the bytes begin with a RIFF WAVE header, else MP3.
std::optional<Pcm> DecodeSound(std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace vel::audio
