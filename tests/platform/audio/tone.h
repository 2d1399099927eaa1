#pragma once
// Test signals and levels for the sound tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace vel::audio::testing {

// A sine of `hz` at `amplitude` (of full scale), interleaved over `channels`,
// every channel alike.
inline std::vector<std::int16_t> Sine(double hz, double amplitude, int rate, int channels,
                                      double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> s(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    const double v = amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate);
    for (int c = 0; c < channels; ++c) s[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(std::lround(v));
  }
  return s;
}

// RMS of one channel of interleaved stereo, over frames [from, to), as a
// fraction of full scale.
inline double Rms(std::span<const std::int16_t> stereo, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  to = std::min(to, stereo.size() / 2);
  if (to <= from) return 0;
  for (std::size_t f = from; f < to; ++f) {
    const double v = stereo[2 * f + static_cast<std::size_t>(channel)] / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The amplitude (of full scale) of the `hz` component of one channel of
// interleaved stereo over frames [from, from + n) (Goertzel). Exact for a
// tone with a whole number of cycles in the window; 0 past the end.
inline double ToneAmplitude(std::span<const std::int16_t> stereo, int channel, std::size_t from, std::size_t n,
                            double hz, int rate) {
  if (n == 0 || (from + n) * 2 > stereo.size()) return 0;
  const double c = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = stereo[2 * (from + i) + static_cast<std::size_t>(channel)] / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(n);
}

}  // namespace vel::audio::testing
