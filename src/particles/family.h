#pragma once
// The compact particle systems: god rays, sparkles, fog, lightning, grass,
// and the static objects (a placed sprite, a swaying flower, a discharge
// whose frames flicker at random).
#include <cstdint>
#include <memory>

#include "particles/particle_system.h"
#include "platform/gfx/math.h"

namespace vel {

// Light shafts across the whole height that drift sideways and twinkle.
class DS_GodRayConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_GodRayConstructor();
  DS_GodRayConstructor(const DS_GodRayConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_GodRayConstructor": rayAngle (raw); then the sprite level.
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  MediaParamT<std::uint32_t> rayAngle{80};  // degrees; 90 and 270 are vertical

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Slowly drifting points of light that swell as they twinkle.
class DS_SparkleConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_SparkleConstructor();
  DS_SparkleConstructor(const DS_SparkleConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Fog banks that drift, bounce at the bounds, turn slowly and twinkle.
class DS_FogConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_FogConstructor": speedX, speedY; then the sprite level.
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  float speedX = 40.0f;
  float speedY = 40.0f;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Lightning bolts at random places: a bolt flashes, flickers and fades; the
// next one comes after a pause drawn from the time line's hidden range. The
// time line supplies only the pauses: it does not fade the bolts.
class DS_LightingConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // The colour unchanged.
  std::uint32_t ApplyVisibility(std::uint32_t argb) const override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Blades standing on the upper bound that lean in a wave across the screen.
class DS_GrassConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_GrassConstructor();
  DS_GrassConstructor(const DS_GrassConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_GrassConstructor": sway; then the sprite level.
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // Faded by the time line only when its speed mode is 1.
  std::uint32_t ApplyVisibility(std::uint32_t argb) const override;

  float sway = 3.0f;  // degrees

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// One sprite placed at the centre of `placement`, turned by `rotation`;
// `placement` then holds the sprite's bounding box.
class DS_StatObjConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;
  DS_StatObjConstructor();
  DS_StatObjConstructor(const DS_StatObjConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_StatObjConstructor": placement, rotation (raw), and in version 1 the
  // vertical and horizontal flips; then the sprite level.
  void Persist(FieldVisitor& v) override;
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // The placement rectangle.
  ScreenQuad GetScreenRect() override;
  // The window point lies inside the placement rectangle.
  bool HitTest(float x, float y) override;

  MediaRectangle placement;  // bounds, and the centre in extraA, extraB
  MediaParamT<std::uint32_t> rotation{0};  // degrees
  gfx::Matrix objectRotation;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// A static sprite that sways about its foot with the sprite speed.
class DS_FlowerConstructor : public DS_StatObjConstructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_FlowerConstructor();
  DS_FlowerConstructor(const DS_FlowerConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_FlowerConstructor": sway; then the static object level.
  void Persist(FieldVisitor& v) override;
  void UpdateParticle(SpriteParticle& p) override;
  // Faded by the time line only when its speed mode is 1.
  std::uint32_t ApplyVisibility(std::uint32_t argb) const override;

  float sway = 1.5f;  // degrees

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// A static sprite whose image-strip frames follow each other at random.
class DS_DischargeConstructor : public DS_StatObjConstructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  DS_DischargeConstructor();
  DS_DischargeConstructor(const DS_DischargeConstructor&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_DischargeConstructor" (no fields); then the static object level.
  void Persist(FieldVisitor& v) override;
  // A random frame other than `frame` (0 with a single frame).
  std::uint32_t NextFrame(std::uint32_t frame) const override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

}  // namespace vel
