#pragma once
// Directed flows (petals, leaves, snow, rain): particles move along the flow
// direction with a sideways sway, and four bound controls decide what happens
// at the edges of the item's bounds: wrap round to the opposite side (fading
// out and in), reflect, or wait outside and come back.
#include <cstdint>
#include <memory>

#include "params/bindings.h"
#include "params/scaled.h"
#include "particles/particle_system.h"
#include "platform/gfx/math.h"

namespace vel {

// What one edge of a flow does with the particles that reach it.
class DS_BoundControl : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  enum Side : std::int32_t { kNone = -1, kLower = 0, kUpper = 1, kLeft = 2, kRight = 3 };
  enum Mode : std::int32_t { kWrap = 0, kReflect = 1, kWait = 2 };

  DS_BoundControl() = default;
  DS_BoundControl(const DS_BoundControl&) = default;

  // "DS_BoundControl": mode, fadeOutMs, fadeInMs, minHoldMs, maxHoldMs, raw.
  void Persist(FieldVisitor& v) override;

  // Wholly beyond this control's bound.
  bool OutsideTest(const PixelBounds& b, const SpriteParticle& p) const;
  // The particle's edge facing this control's bound has passed it.
  bool CrossingTest(const PixelBounds& b, const SpriteParticle& p) const;

  // One frame of this control for the particle; true when it handled it.
  // `clock` and `step` are the item clock and its last step.
  bool Step(const PixelBounds& b, SpriteParticle& p, float clock, float step) const;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  std::int32_t side = kNone;  // set by the owning flow, not stored
  MediaParamT<std::int32_t> mode{kWrap};
  MediaParamT<std::uint32_t> fadeOutMs{0};
  MediaParamT<std::uint32_t> fadeInMs{0};
  MediaParamT<std::uint32_t> minHoldMs{0};
  MediaParamT<std::uint32_t> maxHoldMs{0};

 private:
  bool TakeStep(const PixelBounds& b, SpriteParticle& p, float clock) const;
  void HoldStep(const PixelBounds& b, SpriteParticle& p, float clock, float step) const;
  float RandomHold() const;
  // Negates the particle's factor on this control's axis.
  void TurnBack(SpriteParticle& p) const;
  // Moves the particle a pixel back inside (outward -1: within the bounds by
  // its half extent) or outside (outward 1: beyond them by it) when it is
  // past that on this control's axis.
  void KeepWithin(const PixelBounds& b, SpriteParticle& p, float outward) const;
  bool Horizontal() const { return side == kLeft || side == kRight; }

  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_FlowConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 4;
  enum Orientation : std::int32_t { kUpright = 0, kAlongFlow = 1, kMirrorByX = 2, kMirrorByY = 3 };

  DS_FlowConstructor();
  // Copies the settings; the copy binds its own angle and so computes the
  // flow vectors from the copied angle and speed.
  DS_FlowConstructor(const DS_FlowConstructor& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_FlowConstructor": angle, spread, swayFrequency (raw), speed, the
  // orientation (from version 2), the four bound controls (from version 4);
  // then the sprite level.
  void Persist(FieldVisitor& v) override;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // The count, or for counts above 1 the count times the time line's visibility.
  std::uint32_t GetCount() const override;

  // The flow rotation for `angle` degrees and the vectors along and across it.
  void RebuildFlow(std::uint32_t angle);
  // Asks the bound controls, lower, upper, left, right, until one handles it.
  void ApplyBounds(SpriteParticle& p) const;
  // Turns the sprite by the orientation setting (0 upright, 1 along the flow).
  void OrientFlowSprite(SpriteParticle& p) const;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  MediaParamT<std::uint32_t> angle{0};     // flow direction, degrees
  MediaFloat<unsigned int> spread{0, 3.0f, 0.0f};
  MediaFloat<unsigned int> swayFrequency{0, 0.25f, 0.0f};
  float flowSpeed = 0.0f;                  // pixels per second (stored as "speed")
  MediaParamT<std::int32_t> orientation{kUpright};
  DS_BoundControl boundControls[4];        // lower, upper, left, right
  gfx::Vec4 direction;                     // (speed, 0, 0) rotated by the flow
  gfx::Vec4 across;                        // (0, 1, 0) rotated by the flow
  gfx::Matrix flowRotation;

 private:
  void BindAngle();

  ParamBindings<DS_FlowConstructor> flowBindings_;
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Rain: a fast flow whose drops twinkle and are placed anew when their fade
// drops below alpha min, instead of wrapping at the edges.
class DS_RainConstructor : public DS_FlowConstructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_RainConstructor();
  DS_RainConstructor(const DS_RainConstructor&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_RainConstructor" (no fields); then the flow level.
  void Persist(FieldVisitor& v) override;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  gfx::Matrix rainRotation;  // a three-quarter turn

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

}  // namespace vel
