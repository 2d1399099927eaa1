#pragma once
// RIFF chunk reading over bytes in memory, in the manner of the multimedia
// file I/O the system was designed for (a "MEM " file, descend into a chunk,
// read, ascend), and the WAVE form built on it.
//
// Every size is checked against the bytes that are there: a chunk that claims
// more than its parent holds is an error, never a read past the end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vel::audio {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// One chunk: its id, the form type of a "RIFF" or "LIST" chunk, and where its
// data lies in the file.
struct RiffChunk {
  std::uint32_t id = 0;
  std::uint32_t formType = 0;
  std::size_t dataOffset = 0;  // after the 8-byte header (and the form type)
  std::size_t dataSize = 0;
};

class RiffReader {
 public:
  explicit RiffReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Finds the next chunk with `id` (and, for RIFF/LIST, `formType`; 0 = any)
  // among the children of `parent` (null: the top level of the file),
  // starting after `after` (null: the first child). Chunks are padded to
  // even sizes. Nothing found, or a chunk header that runs past its parent:
  // nullopt, and Error() says why in the second case.
  std::optional<RiffChunk> Find(std::uint32_t id, std::uint32_t formType = 0,
                                const RiffChunk* parent = nullptr) const;

  std::span<const std::uint8_t> Data(const RiffChunk& chunk) const {
    return bytes_.subspan(chunk.dataOffset, chunk.dataSize);
  }
  const std::string& Error() const { return error_; }

 private:
  std::span<const std::uint8_t> bytes_;
  mutable std::string error_;
};

// WAVEFORMATEX: the 16 bytes of PCM format and the extra-size word.
struct WaveFormat {
  std::uint16_t formatTag = 0;  // 1 = PCM (an extensible format's sub-format)
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t cbSize = 0;
};

struct WaveFile {
  WaveFormat format;
  std::vector<std::uint8_t> data;  // the "data" chunk's bytes
};

// Reads a RIFF "WAVE" form: its "fmt " chunk (16 or 18 bytes are used; an
// extensible format counts by its sub-format, read as the tag) and its
// "data" chunk. Missing chunks, a short format, or a format this player
// cannot play (anything but 8- or 16-bit PCM, 1 or 2 channels, 1 Hz - 384 kHz)
// give nullopt and a reason in `error`.
std::optional<WaveFile> ReadWaveFile(std::span<const std::uint8_t> bytes, std::string* error);

// Whether the bytes begin like a RIFF WAVE file.
bool LooksLikeWave(std::span<const std::uint8_t> bytes);

// A 16-bit PCM WAVE file of interleaved samples (for the headless renderer,
// the sample scene's sounds and the tests).
std::vector<std::uint8_t> WriteWaveFile(std::span<const std::int16_t> samples, int channels,
                                        int rate);

}  // namespace vel::audio
