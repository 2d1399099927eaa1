// The RIFF/WAVE reader and the decoders over hostile and ordinary bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/audio/decode.h"
#include "platform/audio/riff.h"

namespace vel::audio {
namespace {

// Builds a small valid wave file in memory, changes chosen bytes, and checks that the reader
// either still yields the same four frames or fails with a message naming the fault. Files that
// read are also turned into 16-bit samples, to prove that the right bytes were taken as data. The
// decoder tests then pass in bytes that are no sound, and an MP3 whose length and level are
// compared with a wave file of the same tune.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  // Little-endian, lowest byte first: 1000 (0x3E8) is stored as E8 03 00 00. It overwrites four
  // bytes that must already exist; the vector does not grow.
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 16-bit stereo file of four frames: 1, -1, 2, -2, ...
std::vector<std::uint8_t> FourFrames() {
  // Left and right alternate. Eight samples make 16 data bytes, so with the 44-byte header the
  // file has 60 bytes and a RIFF size of 52.
  const std::int16_t s[] = {1, -1, 2, -2, 3, -3, 4, -4};
  return WriteWaveFile(s, 2, 8000);
}

// The damage edits a fresh copy of the file in place; error is a part of the expected message, not
// the whole of it.
struct Case {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* error;  // empty: reads
};

TEST(WaveReader, ReadsGoodFilesAndNamesWhatIsWrongWithBadOnes) {
  // Offsets in FourFrames(): RIFF size at 4, "fmt " at 12 (size 16 at 16,
  // format tag 20, channels 22, rate 24, avg 28, block 32, bits 34),
  // "data" at 36 (size at 40), samples from 44.
  const Case cases[] = {
      {"as written", [](auto&) {}, ""},
      {"a LIST chunk of odd size before the data",
       [](auto& b) {
         // The size 5 counts "INFO" and 'x'; the last 0 is the pad byte that brings the chunk to
         // an even length. A reader that skipped only 5 bytes would miss the "data" tag after it.
         std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
         b.insert(b.begin() + 36, list.begin(), list.end());
         // The RIFF size counts everything after the first 8 bytes, so it must follow each change
         // of length, or the case would test a wrong size as well.
         Put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       },
       ""},
      {"a partial frame at the end is dropped",
       [](auto& b) {
         b.push_back(9);
         // 17 bytes are four frames of 4 and one byte over; the check below still expects 16.
         Put32(b, 40, 17);
         Put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       },
       ""},
      {"an extensible format with a PCM sub-format",
       [](auto& b) {
         std::vector<std::uint8_t> ext(24, 0);
         // The 24 added bytes are this 2-byte field and the 22 bytes it counts.
         ext[0] = 22;  // cbSize
         ext[2] = 16;  // valid bits
         ext[8] = 1;   // sub-format GUID, first two bytes: PCM
         b.insert(b.begin() + 36, ext.begin(), ext.end());
         // The format chunk grows from 16 to 40 bytes with the 24 inserted after it.
         Put32(b, 16, 40);
         // Together the two bytes are the tag 0xFFFE, which marks the extensible format and sends
         // the reader to the sub-format for the real one.
         b[20] = 0xFE;
         b[21] = 0xFF;
         Put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       },
       ""},
      {"not RIFF", [](auto& b) { b[0] = 'X'; }, "no RIFF WAVE form"},
      {"RIFF size past the end", [](auto& b) { Put32(b, 4, 1000); }, "claims 1000 bytes"},
      {"data size past the end", [](auto& b) { Put32(b, 40, 0x7fffffff); }, "claims"},
      {"no data chunk", [](auto& b) { b[36] = 'x'; }, "no \"data\" chunk"},
      {"no fmt chunk", [](auto& b) { b[12] = 'x'; }, "no \"fmt \" chunk"},
      {"short fmt", [](auto& b) { Put32(b, 16, 12); b.erase(b.begin() + 32, b.begin() + 36); Put32(b, 4, static_cast<std::uint32_t>(b.size() - 8)); }, "shorter than 16"},
      {"not PCM", [](auto& b) { b[20] = 3; }, "is not PCM"},
      {"three channels", [](auto& b) { b[22] = 3; }, "3 channels"},
      {"24-bit", [](auto& b) { b[34] = 24; }, "24-bit"},
      {"rate 0", [](auto& b) { Put32(b, 24, 0); }, "0 Hz"},
      {"block size off", [](auto& b) { b[32] = 3; }, "block size"},
      {"cut inside the header", [](auto& b) { b.resize(30); }, "claims"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = FourFrames();
    c.damage(bytes);
    std::string error;
    auto wave = ReadWaveFile(bytes, &error);
    if (*c.error == 0) {
      ASSERT_TRUE(wave) << error;
      EXPECT_EQ(wave->format.channels, 2);
      EXPECT_EQ(wave->format.samplesPerSec, 8000u);
      EXPECT_EQ(wave->format.avgBytesPerSec, 32000u);
      ASSERT_EQ(wave->data.size(), 16u);
      Pcm pcm = PcmFromWave(*wave);
      // Samples 6 and 7 are the last frame's left and right, so they would be wrong if an inserted
      // chunk had shifted the data.
      EXPECT_EQ(pcm.samples[6], 4);
      EXPECT_EQ(pcm.samples[7], -4);
    } else {
      EXPECT_FALSE(wave);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(WaveReader, EightBitSamplesAreCentredOn128) {
  auto bytes = FourFrames();
  // Make it 8-bit mono: block 1, bits 8, avg = rate; samples 0, 128, 255.
  bytes[22] = 1;
  bytes[32] = 1;
  bytes[34] = 8;
  Put32(bytes, 28, 8000);
  // Drops the 16-bit samples and keeps the 44-byte header, so the three new bytes start where the
  // data chunk does.
  bytes.resize(44);
  bytes.insert(bytes.end(), {0, 128, 255});
  Put32(bytes, 40, 3);
  Put32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  std::string error;
  auto wave = ReadWaveFile(bytes, &error);
  ASSERT_TRUE(wave) << error;
  Pcm pcm = PcmFromWave(*wave);
  // 8-bit samples are unsigned: each becomes (s - 128) x 256, so 0 gives -32768 and 255 gives
  // 32512.
  EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{-32768, 0, 127 * 256}));
}

TEST(SoundDecoder, RefusesBytesThatAreNoSound) {
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},
      {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0},  // a tag and nothing after it
      std::vector<std::uint8_t>(4096, 0x55),
      std::vector<std::uint8_t>(4096, 0xFF),
  };
  for (const auto& bytes : inputs) {
    std::string error;
    EXPECT_FALSE(DecodeSound(bytes, &error)) << bytes.size();
    EXPECT_FALSE(error.empty());
  }
}

// A file that cannot be opened gives an empty vector, which the MP3 test checks for before
// decoding.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SoundDecoder, DecodesAnMp3FromMemoryToItsLengthAndLevel) {
  // tune_a: six notes of 0.25 s at 44.1 kHz stereo, the same on both sides;
  // the encoder's delay and padding are removed by the decoder (gapless).
  const auto mp3 = ReadFile(VELLUMINE_SOUND_DIR "/tune_a.mp3");
  ASSERT_FALSE(mp3.empty());
  std::string error;
  auto pcm = DecodeMp3(mp3, &error);
  ASSERT_TRUE(pcm) << error;
  EXPECT_EQ(pcm->channels, 2);
  EXPECT_EQ(pcm->rate, 44100);
  // 1.5 s is 66150 frames; the slack of 1152 is the length of one MP3 frame at this rate.
  EXPECT_NEAR(static_cast<double>(pcm->Frames()), 1.5 * 44100, 1152);
  auto wave = ReadWaveFile(ReadFile(VELLUMINE_SOUND_DIR "/tune_a.wav"), &error);
  ASSERT_TRUE(wave) << error;
  const Pcm original = PcmFromWave(*wave);
  // MP3 is lossy, so the samples themselves differ; the level over both channels, with full scale
  // as 1, is compared instead.
  auto rms = [](const Pcm& p) {
    double sum = 0;
    for (std::int16_t s : p.samples) sum += (s / 32768.0) * (s / 32768.0);
    return std::sqrt(sum / static_cast<double>(p.samples.size()));
  };
  EXPECT_NEAR(rms(*pcm), rms(original), 0.01);
  // Cut short, it still gives what decodes; cut to a few bytes, nothing.
  std::vector<std::uint8_t> half(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
  // The cut ignores frame borders, so the data may end inside a frame; that must shorten the
  // result, not fail it.
  auto partial = DecodeMp3(half, &error);
  ASSERT_TRUE(partial) << error;
  EXPECT_LT(partial->Frames(), pcm->Frames());
  std::vector<std::uint8_t> stub(mp3.begin(), mp3.begin() + 40);
  EXPECT_FALSE(DecodeMp3(stub, &error));
}

}  // namespace
}  // namespace vel::audio
