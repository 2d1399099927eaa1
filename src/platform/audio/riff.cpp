/*
 * Walks the chunks of a RIFF byte span, turns a WAVE form into checked PCM bytes, and writes
 * samples back out in the same layout. ReadWaveFile finds the outer form, then looks for the
 * format and the data inside it; each search starts again at the form's first child, so the two
 * may come in either order. A search that fails on a damaged chunk leaves a reason in the reader,
 * while a chunk that is merely absent leaves none, and the caller words its error by that
 * difference.
 */
#include "platform/audio/riff.h"

#include <cstring>

namespace vel::audio {
namespace {

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters. The
// caller has to make sure that four bytes are there.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// FourCC puts the first character in the lowest byte, the order Le32 reads, so ids compare as
// plain integers.
constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');

}  // namespace

// Looks at one level only: to search inside a form or list, pass the chunk found for it as the
// parent.
std::optional<RiffChunk> RiffReader::Find(std::uint32_t id, std::uint32_t formType,
                                          const RiffChunk* parent) const {
  std::size_t pos = parent ? parent->dataOffset : 0;
  const std::size_t end = parent ? parent->dataOffset + parent->dataSize : bytes_.size();
  // The subtraction is unsigned and relies on pos never passing end. Fewer than 8 bytes cannot
  // hold a header and end the search without an error.
  while (end - pos >= 8) {
    const std::uint32_t chunkId = Le32(&bytes_[pos]);
    const std::size_t size = Le32(&bytes_[pos + 4]);
    const std::size_t dataOffset = pos + 8;
    // Compared with what is left instead of added to the offset, so a huge size cannot overflow.
    // With end at 100 and a header at 60, 32 bytes are left and a size of 33 fails.
    if (size > end - dataOffset) {
      error_ = "a chunk claims " + std::to_string(size) + " bytes, " +
               std::to_string(end - dataOffset) + " are left";
      return std::nullopt;
    }
    RiffChunk chunk{chunkId, 0, dataOffset, size};
    if (chunkId == kRiff || chunkId == kList) {
      if (size < 4) {
        error_ = "a RIFF chunk without a form type";
        return std::nullopt;
      }
      chunk.formType = Le32(&bytes_[dataOffset]);
      // Children start behind the form type. The local size stays whole, because the step to the
      // next sibling needs it.
      chunk.dataOffset += 4;
      chunk.dataSize -= 4;
    }
    if (chunkId == id && (formType == 0 || chunk.formType == formType)) return chunk;
    // Chunks are padded to an even size; the pad byte may be missing at the end.
    pos = dataOffset + size + (size & 1);
    // An odd last chunk without its pad byte puts pos one past end; leaving here keeps the loop's
    // subtraction from wrapping.
    if (pos > end) break;
  }
  return std::nullopt;
}

bool LooksLikeWave(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && Le32(&bytes[0]) == kRiff && Le32(&bytes[8]) == kWave;
}

std::optional<WaveFile> ReadWaveFile(std::span<const std::uint8_t> bytes, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<WaveFile> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  RiffReader reader(bytes);
  auto wave = reader.Find(kRiff, kWave);
  if (!wave) return fail(reader.Error().empty() ? "no RIFF WAVE form" : reader.Error());
  auto fmt = reader.Find(FourCC('f', 'm', 't', ' '), 0, &*wave);
  if (!fmt) return fail(reader.Error().empty() ? "no \"fmt \" chunk" : reader.Error());
  // Covers the fixed reads below, which reach up to byte 15 of the chunk.
  if (fmt->dataSize < 16) return fail("the \"fmt \" chunk is shorter than 16 bytes");
  const std::uint8_t* f = &bytes[fmt->dataOffset];
  WaveFile out;
  out.format.formatTag = Le16(f);
  out.format.channels = Le16(f + 2);
  out.format.samplesPerSec = Le32(f + 4);
  out.format.avgBytesPerSec = Le32(f + 8);
  out.format.blockAlign = Le16(f + 12);
  out.format.bitsPerSample = Le16(f + 14);
  out.format.cbSize = fmt->dataSize >= 18 ? Le16(f + 16) : 0;
  // WAVE_FORMAT_EXTENSIBLE names its sample format in a sub-format GUID whose
  // first two bytes are the plain format tag.
  if (out.format.formatTag == 0xFFFE && fmt->dataSize >= 40 && out.format.cbSize >= 22)
    out.format.formatTag = Le16(f + 24);
  const WaveFormat& w = out.format;
  if (w.formatTag != 1) return fail("format " + std::to_string(w.formatTag) + " is not PCM");
  if (w.channels != 1 && w.channels != 2)
    return fail(std::to_string(w.channels) + " channels (1 or 2 play)");
  if (w.bitsPerSample != 8 && w.bitsPerSample != 16)
    return fail(std::to_string(w.bitsPerSample) + "-bit samples (8 or 16 play)");
  if (w.samplesPerSec == 0 || w.samplesPerSec > 384000)
    return fail("a sample rate of " + std::to_string(w.samplesPerSec) + " Hz");
  // 16-bit stereo needs 2 * 16 / 8 = 4. With the checks above this also rules out 0, which the
  // remainder further down divides by.
  if (w.blockAlign != w.channels * w.bitsPerSample / 8)
    return fail("a block size that does not match the channels and sample size");
  if (w.avgBytesPerSec == 0) return fail("an average rate of 0 bytes per second");
  auto data = reader.Find(FourCC('d', 'a', 't', 'a'), 0, &*wave);
  if (!data) return fail(reader.Error().empty() ? "no \"data\" chunk" : reader.Error());
  // With a block size of 4, a chunk of 10 bytes keeps 8.
  auto span = reader.Data(*data);
  // A trailing partial sample frame is dropped.
  out.data.assign(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(
                                                   span.size() - span.size() % w.blockAlign));
  return out;
}

std::vector<std::uint8_t> WriteWaveFile(std::span<const std::int16_t> samples, int channels,
                                        int rate) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put32(kRiff);
  // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36 header bytes plus the data.
  // Two-byte samples keep the data even, so no pad byte follows.
  put32(36 + dataBytes);
  put32(kWave);
  put32(FourCC('f', 'm', 't', ' '));
  put32(16);
  put16(1);
  put16(static_cast<std::uint16_t>(channels));
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate * channels * 2));
  put16(static_cast<std::uint16_t>(channels * 2));
  put16(16);
  put32(FourCC('d', 'a', 't', 'a'));
  put32(dataBytes);
  for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace vel::audio
