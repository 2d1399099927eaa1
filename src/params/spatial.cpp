/*
 * Turns stored whole-degree angles, pixel bounds and quad corners into unit vectors, containment
 * answers and random directions or points, with angles converted through single-precision radians.
 */
#include "params/spatial.h"

#include <cmath>

#include "params/random.h"

namespace vel {

float DegreesToRadians(std::uint32_t degrees) {
  return static_cast<float>(degrees) * kSinglePi / 180.0f;
}

MediaDirection::MediaDirection(std::uint32_t degrees) : MediaParamT<std::uint32_t>(degrees) {
  UpdateVectors();
}

MediaDirection::MediaDirection(const MediaDirection& o) : MediaParamT<std::uint32_t>(o) {
  // Recomputed from the copied angle, so the copy's vectors fit its value even if the source
  // changed after its own last update.
  UpdateVectors();
}

void MediaDirection::UpdateVectors() {
  const float a = DegreesToRadians(Value());
  const float c = std::cos(a);
  const float s = std::sin(a);
  direction_ = {c, s, 0.0f, 0.0f};
  normal_ = {-s, c, 0.0f, 0.0f};
}

gfx::Vec3 MediaSector::RandomDirection() const {
  const float half = static_cast<float>(spread.Value());
  const float c = RandomRange(-half, half);
  // Subtracting from 360 reverses the sense of rotation: centre 90 with c = 0 gives 270 degrees,
  // about (0, -1, 0).
  const float theta = (360.0f - (static_cast<float>(Value()) + c)) * kSinglePi / 180.0f;
  return {std::cos(theta), std::sin(theta), 0.0f};
}

bool MediaRectangle::ContainsScene(float px, float py) const {
  return static_cast<float>(left.Value()) <= px && px <= static_cast<float>(right.Value()) &&
         static_cast<float>(lower.Value()) <= py && py <= static_cast<float>(upper.Value());
}

bool MediaRectangle::Contains(float x, float y, const WindowToScene& toScene) const {
  // An empty function means the point is already in scene pixels; calling it would throw.
  const gfx::Vec2 p = toScene ? toScene(x, y) : gfx::Vec2{x, y};
  return ContainsScene(p.x, p.y);
}

void MediaQuad::SetFromCentre(const gfx::Vec3& c, float w, float h) {
  const float hw = w / 2;
  const float hh = h / 2;
  corners[0].SetValue({c.x - hw, c.y - hh, c.z});
  corners[1].SetValue({c.x - hw, c.y + hh, c.z});
  corners[2].SetValue({c.x + hw, c.y - hh, c.z});
  corners[3].SetValue({c.x + hw, c.y + hh, c.z});
}

gfx::Vec3 MediaQuad::RandomPoint() const {
  // Needs corners 0 and 3 to be diagonal opposites, as SetFromCentre leaves them.
  const float x = RandomRange(corners[0].Value().x, corners[3].Value().x);
  const float y = RandomRange(corners[0].Value().y, corners[3].Value().y);
  return {x, y, 0.0f};
}

}  // namespace vel
