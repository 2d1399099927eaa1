#pragma once
// The base of every sprite particle system: a sprite property set whose
// particles the runtime DS_SpriteArrayObj steps and draws. A class supplies
// InitParticle (place and launch a particle) and UpdateParticle (one frame of
// it), and writes its own level followed by the DS_BaseSpriteProp level; this
// base has no level of its own.
//
// The particle systems register themselves in the scene-item family from
// particles/registry.cpp; a program that reads documents must call
// LinkParticleSystems() once so that the linker keeps those registrations.
#include <cstdint>
#include <memory>

#include "document/persist.h"
#include "sprites/particle_geom.h"
#include "params/spatial.h"
#include "scene/scene_item.h"
#include "scene/sprite_prop.h"

namespace vel {

// Pictures of the common module a new item of each class links.
namespace common_picture {
inline constexpr std::uint64_t kBolt = 28;          // lightning bolt
inline constexpr std::uint64_t kFlashGlow = 30;     // lightning flash glow (second pass)
inline constexpr std::uint64_t kRainDrop = 31;      // rain drop streak
inline constexpr std::uint64_t kFish = 120;
inline constexpr std::uint64_t kBird = 121;
inline constexpr std::uint64_t kGhost = 122;
inline constexpr std::uint64_t kPetal = 123;        // flows
inline constexpr std::uint64_t kGodRay = 124;
inline constexpr std::uint64_t kSparkle = 125;
inline constexpr std::uint64_t kFogPuff = 126;
inline constexpr std::uint64_t kGrassBlade = 127;
inline constexpr std::uint64_t kStaticObject = 128;
inline constexpr std::uint64_t kFlower = 129;
inline constexpr std::uint64_t kDischarge = 130;
}  // namespace common_picture

// Keeps the particle-system class registrations in the program (does nothing else).
void LinkParticleSystems();

class DS_ParticleSystemCtrl : public DS_BaseSpriteProp {
 public:
  DS_ParticleSystemCtrl() = default;
  DS_ParticleSystemCtrl(const DS_ParticleSystemCtrl&) = default;

  // Converts version 1 embedded frames into document pictures (through the
  // context's resources), then creates a DS_SpriteArrayObj owning a clone.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

 protected:
  // The DS_BaseSpriteProp level. A version 1 level stores embedded frames
  // instead of links, so the links a new item of the class starts with are
  // dropped when one is read: the frames become its picture.
  void PersistSpriteLevel(FieldVisitor& v);
  // The common-module pictures a new item of the class links (0: none).
  void SetDefaultPictures(std::uint64_t textureId, std::uint64_t secondTextureId = 0);
  // The item's bounds in scene pixels, for the current scene size.
  PixelBounds Bounds() const { return ItemPixelBounds(*this); }
};

}  // namespace vel
