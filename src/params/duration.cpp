#include "params/duration.h"

#include "params/random.h"

namespace vel {

float RandomDuration::Value() const {
  const std::uint32_t lo = min.Value();
  const std::uint32_t hi = max.Value();
  std::uint32_t hundredths = lo;
  if (random && hi >= lo) {
    // 64-bit span: max - min + 1 does not wrap to 0 for the full range.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - lo + 1;
    hundredths = lo + static_cast<std::uint32_t>(static_cast<std::uint64_t>(vel::rand()) % span);
  }
  return static_cast<float>(hundredths) * 0.01f;
}

}  // namespace vel
