#include "params/scaled.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "params/random.h"

namespace vel {

namespace detail {

float ScaledSum(std::uint32_t value, float scale, float offset) {
  return offset + scale * static_cast<float>(value);
}

uchar LowByteOf(float sum) {
  // A float of magnitude 2^32 or more is a multiple of 2^9, so its low byte
  // is 0; below that the value fits a 64-bit integer, whose conversion to a
  // byte keeps the low 8 bits of the two's complement (negative sums too).
  if (!(std::fabs(sum) < 4294967296.0f)) return 0;  // also NaN
  return static_cast<uchar>(static_cast<std::int64_t>(sum));
}

int TruncToInt(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

}  // namespace detail

void MediaSpeedParam::Advance(float t) {
  if (lastTime_ > t) lastTime_ = t;
  step_ = t - lastTime_;
  if (step_ > kMaxStep) step_ = kMaxStep;
  step_ = Result() * step_;
  distance_ += step_;
  lastTime_ = t;
}

int PerSecondCounter::Count(float t) {
  const int n = detail::TruncToInt(Result() * (t - lastTime_));
  if (n != 0) lastTime_ = t;
  return n;
}

int PerSecondCounterRnd::Count(float t) {
  const int n = PerSecondCounter::Count(t);
  const int r = vel::rand();
  // Nothing is due for n <= 0 (a clock that went backwards): no events, even
  // though the modulo of a negative divisor would give a positive count.
  if (n <= 0) return 0;
  const std::int64_t span = 2 * static_cast<std::int64_t>(n) + 1;
  return static_cast<int>(r % span);
}

}  // namespace vel
