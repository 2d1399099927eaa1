#pragma once
// Flocks: fish swim about inside the item's bounds, turning at the edges and
// changing speed now and then; birds are fish that keep flying; ghosts are
// fish that appear and vanish with the time line, each at a new place.
#include <cstdint>
#include <memory>

#include "particles/particle_system.h"

namespace vel {

class DS_FishConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_FishConstructor();
  DS_FishConstructor(const DS_FishConstructor&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_FishConstructor": speedX, speedY; then the sprite level.
  void Persist(FieldVisitor& v) override;

  // A random place and velocity; mirrored when swimming toward -x.
  void InitParticle(SpriteParticle& p) override;
  // Moves; turns once wholly outside sideways or as soon as an edge crosses
  // vertically; about once a second may pick a new speed.
  void UpdateParticle(SpriteParticle& p) override;

  float speedX = 80.0f;  // largest horizontal speed, pixels per second
  float speedY = 50.0f;  // largest vertical speed

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_BirdConstructor : public DS_FishConstructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_BirdConstructor();
  DS_BirdConstructor(const DS_BirdConstructor&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_BirdConstructor" (no fields); then the fish level.
  void Persist(FieldVisitor& v) override;
  // The fish rule, then speeds kept up to at least 0.7 of their largest.
  void UpdateParticle(SpriteParticle& p) override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_GhostConstructor : public DS_FishConstructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;

  DS_GhostConstructor();
  DS_GhostConstructor(const DS_GhostConstructor&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_GhostConstructor" (no fields); then the fish level. A version 1
  // ghost gets the time line of a ghost after reading.
  void Persist(FieldVisitor& v) override;
  // The fish rule with a random fade.
  void InitParticle(SpriteParticle& p) override;
  // The fish rule; re-placed while hidden; faded with the time line.
  void UpdateParticle(SpriteParticle& p) override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

}  // namespace vel
