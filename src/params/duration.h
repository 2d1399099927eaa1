#pragma once
// A duration range for the visibility time line, in hundredths of a second.
#include <cstdint>

#include "params/media_param.h"

namespace vel {

class RandomDuration {
 public:
  static constexpr std::uint32_t kDefault = 100;  // one second

  // In seconds: min when `random` is false, otherwise min plus a draw of
  // rand() mod (max - min + 1), in whole hundredths. With max below min
  // there is no range to draw from: min, and nothing is drawn.
  float Value() const;

  MediaParamT<std::uint32_t> min{kDefault};
  MediaParamT<std::uint32_t> max{kDefault};
  bool random = true;  // not stored in documents
};

}  // namespace vel
