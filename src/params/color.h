#pragma once
// Colours: a 32-bit value in the COLORREF layout, red in bits 0-7, green in
// 8-15, blue in 16-23, bits 24-31 reserved (0 in documents).
#include <cstdint>

#include "params/media_param.h"
#include "platform/gfx/math.h"

namespace vel {

class MediaColor : public MediaParamT<std::uint32_t> {
 public:
  using MediaParamT<std::uint32_t>::MediaParamT;
};

// Builds a COLORREF from its three channels.
constexpr std::uint32_t MakeColorRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
         (static_cast<std::uint32_t>(b) << 16);
}

// Red, green and blue each divided by 255 (x, y, z).
gfx::Vec3 ColorToVector(std::uint32_t color);
// As above with w = alpha, passed through unchanged.
gfx::Vec4 ColorToVector(std::uint32_t color, float alpha);
// As above with w = alphaByte / 255. (An int argument is ambiguous on purpose:
// say whether it is a byte or a float.)
gfx::Vec4 ColorToVector(std::uint32_t color, std::uint8_t alphaByte);

}  // namespace vel
