/*
 * Unpacks 32-bit colours into float vectors, ignoring bits 24-31, so alpha comes only from the
 * caller.
 */
#include "params/color.h"

namespace vel {

namespace {
float Channel(std::uint32_t color, int shift) {
  return static_cast<float>((color >> shift) & 0xFFu) / 255.0f;
}
}  // namespace

gfx::Vec3 ColorToVector(std::uint32_t color) {
  return {Channel(color, 0), Channel(color, 8), Channel(color, 16)};
}

gfx::Vec4 ColorToVector(std::uint32_t color, float alpha) {
  return {Channel(color, 0), Channel(color, 8), Channel(color, 16), alpha};
}

// The float cast selects the overload above; alphaByte 51 gives w = 0.2.
gfx::Vec4 ColorToVector(std::uint32_t color, std::uint8_t alphaByte) {
  return ColorToVector(color, static_cast<float>(alphaByte) / 255.0f);
}

}  // namespace vel
