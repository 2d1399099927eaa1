// Synthesises the sound sample scene's sounds from fixed seeds, as 16-bit
// WAVE files: a rain loop, a chime, and two short tunes for the playlist.
//   vellumine-sound-art DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/riff.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A small linear congruential generator: the same seed gives the same sound
// on every machine.
struct Lcg {
  std::uint32_t state;
  double Next() {  // -1 ... 1
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

std::int16_t Sample(double v) {
  v = std::fmax(-1.0, std::fmin(1.0, v));
  return static_cast<std::int16_t>(std::lround(v * 32767.0));
}

bool Write(const std::string& path, const std::vector<std::int16_t>& samples, int channels) {
  auto bytes = vel::audio::WriteWaveFile(samples, channels, kRate);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "vellumine-sound-art: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Rain: two channels of independent noise, low-passed into a hiss, with
// sparse louder drops. It loops without a seam: the filters run over the
// loop once before the kept pass.
std::vector<std::int16_t> Rain(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> out(frames * 2);
  Lcg noise[2] = {{17u}, {4711u}};
  Lcg drops{99u};
  double low[2] = {0, 0};
  double drop[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t f = 0; f < frames; ++f) {
      if (drops.Next() > 0.9992) drop[drops.Next() > 0 ? 1 : 0] = 0.6;
      for (int c = 0; c < 2; ++c) {
        low[c] += 0.18 * (noise[c].Next() - low[c]);
        const double v = 0.35 * low[c] + drop[c] * noise[c].Next();
        drop[c] *= 0.995;
        if (pass == 1) out[2 * f + static_cast<std::size_t>(c)] = Sample(v);
      }
    }
  }
  return out;
}

// A bell-like chime: a few inharmonic partials with exponential decay.
std::vector<std::int16_t> Chime(double seconds, double hz) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> out(frames);
  const double partials[][2] = {{1.0, 0.5}, {2.76, 0.25}, {5.4, 0.12}};
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    double v = 0;
    for (const auto& p : partials) v += p[1] * std::sin(kTwoPi * hz * p[0] * t) * std::exp(-3.0 * p[0] * t);
    out[f] = Sample(v);
  }
  return out;
}

// A tune of notes (Hz, 0 = rest) of equal length, with soft attacks and
// releases, the same on both channels.
std::vector<std::int16_t> Tune(const std::vector<double>& notes, double noteSeconds) {
  const auto perNote = static_cast<std::size_t>(noteSeconds * kRate);
  std::vector<std::int16_t> out(perNote * notes.size() * 2);
  for (std::size_t n = 0; n < notes.size(); ++n) {
    for (std::size_t f = 0; f < perNote; ++f) {
      const double t = static_cast<double>(f) / kRate;
      const double edge = std::fmin(1.0, std::fmin(t / 0.01, (noteSeconds - t) / 0.05));
      const double v = notes[n] > 0 ? 0.3 * edge * (std::sin(kTwoPi * notes[n] * t) + 0.3 * std::sin(kTwoPi * 2 * notes[n] * t)) : 0;
      out[2 * (n * perNote + f)] = out[2 * (n * perNote + f) + 1] = Sample(v);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vellumine-sound-art DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = Write(dir + "/rain.wav", Rain(3.0), 2);
  ok = Write(dir + "/chime.wav", Chime(1.5, 880.0), 1) && ok;
  ok = Write(dir + "/tune_a.wav", Tune({523.25, 659.25, 783.99, 659.25, 523.25, 0}, 0.25), 2) && ok;
  ok = Write(dir + "/tune_b.wav", Tune({392.0, 493.88, 587.33, 783.99, 0}, 0.3), 2) && ok;
  return ok ? 0 : 1;
}
