/*
 * Turns the bytes of a sound into 16-bit samples. DecodeSound picks the path by the look of the
 * bytes: WAVE data is parsed and then converted by PcmFromWave, and the rest goes to mpg123. Both
 * paths refuse empty results and those above kMaxDecodedSamples, and failure is returned as
 * nullopt.
 */
#include "platform/audio/decode.h"

#include <mpg123.h>

#include <memory>

namespace vel::audio {

// 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. Other depths
// are read as 16-bit little-endian, where the bytes 34 12 hex give 1234 hex; an odd last byte is
// dropped.
Pcm PcmFromWave(const WaveFile& wave) {
  Pcm pcm;
  pcm.channels = wave.format.channels;
  pcm.rate = static_cast<int>(wave.format.samplesPerSec);
  const auto& d = wave.data;
  if (wave.format.bitsPerSample == 8) {
    pcm.samples.resize(d.size());
    for (std::size_t i = 0; i < d.size(); ++i)
      pcm.samples[i] = static_cast<std::int16_t>((static_cast<int>(d[i]) - 128) * 256);
  } else {
    pcm.samples.resize(d.size() / 2);
    for (std::size_t i = 0; i < pcm.samples.size(); ++i)
      pcm.samples[i] = static_cast<std::int16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  }
  return pcm;
}

namespace {

struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

bool InitMpg123() {
  // mpg123_init is a no-op from 1.27 on but is still required by older ones.
  static const bool ok = mpg123_init() == MPG123_OK;
  return ok;
}

}  // namespace

std::optional<Pcm> DecodeMp3(std::span<const std::uint8_t> bytes, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Pcm> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!InitMpg123()) return fail("the MP3 decoder does not start");
  int err = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, &err));
  if (!mh) return fail(std::string("the MP3 decoder does not start: ") + mpg123_plain_strerror(err));
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Always 16-bit signed output, at whatever rate and channel count the stream has.
  mpg123_format_none(mh.get());
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(mh.get()) != MPG123_OK) return fail("the MP3 decoder does not open");

  Pcm pcm;
  std::vector<unsigned char> out(64 * 1024);
  bool fed = false;
  for (;;) {
    std::size_t done = 0;
    int rc;
    if (!fed) {
      rc = mpg123_decode(mh.get(), bytes.data(), bytes.size(), out.data(), out.size(), &done);
      fed = true;
    } else {
      // The whole input went in with the first call; these empty calls drain what the decoder
      // still holds, one buffer at a time.
      rc = mpg123_decode(mh.get(), nullptr, 0, out.data(), out.size(), &done);
    }
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh.get(), &rate, &channels, &encoding);
      // A repeated notice of the same format is accepted; a changed one fails, since a Pcm has
      // room for one rate and one channel count.
      if (pcm.channels != 0 && (pcm.channels != channels || pcm.rate != rate))
        return fail("the MP3 stream changes its format part-way");
      if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2))
        return fail("the MP3 stream has a format this player cannot play");
      pcm.channels = channels;
      pcm.rate = static_cast<int>(rate);
    }
    if (done > 0) {
      if (pcm.channels == 0) return fail("the MP3 decoder gave samples before a format");
      // done counts bytes, so a full 65536-byte buffer adds 32768 samples. The check comes before
      // the insert so that pcm never grows past the limit.
      if (pcm.samples.size() + done / 2 > kMaxDecodedSamples)
        return fail("the MP3 stream is longer than a sound may be");
      const auto* s = reinterpret_cast<const std::int16_t*>(out.data());
      pcm.samples.insert(pcm.samples.end(), s, s + done / 2);
    }
    // No input is left to give, so a request for more means the end of the stream.
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
    if (rc == MPG123_ERR) return fail(std::string("the MP3 stream is damaged: ") + mpg123_strerror(mh.get()));
  }
  if (pcm.channels == 0 || pcm.samples.empty()) return fail("no MP3 frame decodes");
  // Cuts off an incomplete last frame: 7 stereo samples become 6.
  pcm.samples.resize(pcm.samples.size() - pcm.samples.size() % static_cast<std::size_t>(pcm.channels));
  return pcm;
}

std::optional<Pcm> DecodeSound(std::span<const std::uint8_t> bytes, std::string* error) {
  if (LooksLikeWave(bytes)) {
    auto wave = ReadWaveFile(bytes, error);
    if (!wave) return std::nullopt;
    // Counted over all channels and before the conversion, so an overlong file costs no sample
    // buffer: 1000 bytes at 16 bits are 500 samples.
    if (wave->data.size() / (wave->format.bitsPerSample / 8u) > kMaxDecodedSamples) {
      if (error) *error = "the WAVE file is longer than a sound may be";
      return std::nullopt;
    }
    Pcm pcm = PcmFromWave(*wave);
    if (pcm.samples.empty()) {
      if (error) *error = "the WAVE file holds no samples";
      return std::nullopt;
    }
    return pcm;
  }
  return DecodeMp3(bytes, error);
}

}  // namespace vel::audio
