#pragma once
// Parameters with a place or a direction in the scene: directions and angular
// sectors (whole degrees), rectangles (pixel bounds) and quads (corners).
#include <array>
#include <cstdint>
#include <functional>

#include "params/media_param.h"
#include "platform/gfx/math.h"

namespace vel {

// Pi in single precision; stored angles are whole degrees converted with it.
inline constexpr float kSinglePi = 3.1415927f;

// degrees * pi / 180 in single precision, the degrees taken as unsigned.
float DegreesToRadians(std::uint32_t degrees);

// An angle in degrees with the unit vectors it gives: direction is (1, 0, 0, 0)
// and normal (0, 1, 0, 0), both rotated about z by the angle. The vectors are
// computed when the parameter is constructed or copied (runtime objects work
// on copies made after loading); UpdateVectors recomputes them on request.
class MediaDirection : public MediaParamT<std::uint32_t> {
 public:
  explicit MediaDirection(std::uint32_t degrees = 0);
  MediaDirection(const MediaDirection& o);

  const gfx::Vec4& Direction() const { return direction_; }
  const gfx::Vec4& Normal() const { return normal_; }
  void UpdateVectors();

 private:
  gfx::Vec4 direction_;
  gfx::Vec4 normal_;
};

// A sector of directions: the value is the centre in degrees, `spread` the
// half-width in degrees (both 0 by default).
class MediaSector : public MediaParamT<std::uint32_t> {
 public:
  explicit MediaSector(std::uint32_t centre = 0, std::uint32_t spreadDegrees = 0)
      : MediaParamT<std::uint32_t>(centre), spread(spreadDegrees) {}

  // A unit vector at (360 - (centre + c)) degrees, c = RandomRange(-spread,
  // spread): one draw from the shared generator.
  gfx::Vec3 RandomDirection() const;

  MediaParamT<std::uint32_t> spread;
};

// Bounds in scene pixels: x from `left` to `right`, y from `lower` to `upper`,
// plus a point (extraA, extraB) an owner may use as the centre. All 0 by default.
class MediaRectangle : public MediaParam {
 public:
  // Maps a point from window coordinates to scene pixels (the canvas knows the
  // picture's fitted rectangle and scale factors).
  using WindowToScene = std::function<gfx::Vec2(float x, float y)>;

  // True when (px, py), already in scene pixels, lies within the bounds,
  // bounds included.
  bool ContainsScene(float px, float py) const;
  // True when the window point (x, y) lies within the bounds once converted.
  bool Contains(float x, float y, const WindowToScene& toScene) const;

  MediaParamT<std::int32_t> left;
  MediaParamT<std::int32_t> right;
  MediaParamT<std::int32_t> lower;
  MediaParamT<std::int32_t> upper;
  MediaParamTB<std::int32_t> extraA;
  MediaParamTB<std::int32_t> extraB;
};

// Four corners: 0 (-x, -y), 1 (-x, +y), 2 (+x, -y), 3 (+x, +y) when built
// from a centre. All (0, 0, 0) by default.
class MediaQuad : public MediaParam {
 public:
  // Corners around c, w wide and h high, at c's depth; each corner's
  // observers are told if it changed.
  void SetFromCentre(const gfx::Vec3& c, float w, float h);
  // (RandomRange(corner 0 x, corner 3 x), RandomRange(corner 0 y, corner 3 y), 0):
  // two draws, x first.
  gfx::Vec3 RandomPoint() const;

  std::array<MediaParamTB<gfx::Vec3>, 4> corners;
};

}  // namespace vel
