#include "params/octave_noise.h"

#include <cmath>
#include <limits>

namespace vel {

double HashNoise(std::int32_t n) {
  // Unsigned arithmetic wraps as the 32-bit signed original does, without
  // the undefined behaviour of signed overflow.
  const std::uint32_t u = static_cast<std::uint32_t>(n);
  const std::uint32_t m = u ^ (u << 13);
  const std::uint32_t h = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0 - static_cast<double>(h) / 1073741824.0;
}

double CosineNoise(double x) {
  // Truncation toward zero; values beyond the int range (or NaN) would make
  // the conversion undefined, so they are held at its ends.
  double whole = std::trunc(x);
  if (!(whole >= std::numeric_limits<std::int32_t>::min())) whole = std::numeric_limits<std::int32_t>::min();
  if (whole > std::numeric_limits<std::int32_t>::max() - 1) whole = std::numeric_limits<std::int32_t>::max() - 1;
  const auto i = static_cast<std::int32_t>(whole);
  double f = x - static_cast<double>(i);
  if (!(f >= -1.0 && f <= 1.0)) f = 0.0;
  const double w = (1.0 - std::cos(f * 3.1415927)) * 0.5;
  return HashNoise(i) * (1.0 - w) + HashNoise(i + 1) * w;
}

double OctaveNoise(int octaves, double x, double wavelength, double persistence) {
  double sum = 0.0;
  double weight = 1.0;
  double frequency = 1.0;
  for (int j = 0; j < octaves; ++j) {
    sum += weight * CosineNoise(x * frequency / wavelength);
    weight *= persistence;
    frequency *= 2.0;
  }
  return sum;
}

}  // namespace vel
