#include "particles/flocks.h"

#include <cmath>

#include "params/random.h"

namespace vel {

// ---- DS_FishConstructor ----

DS_FishConstructor::DS_FishConstructor() { SetDefaultPictures(common_picture::kFish); }

std::unique_ptr<DS_ABObj_Constructor> DS_FishConstructor::Clone() const {
  return std::make_unique<DS_FishConstructor>(*this);
}

void DS_FishConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_FishConstructor", levelVersion_);
  v.Float("speedX", speedX);
  v.Float("speedY", speedY);
  v.EndLevel();
  PersistSpriteLevel(v);
}

void DS_FishConstructor::InitParticle(SpriteParticle& p) {
  const float vx = RandomRange(-speedX, speedX);
  const float vy = RandomRange(-speedY, speedY);
  p.position = RandomPointInBounds(Bounds());
  p.velocity = {vx, vy, 0.0f};
  p.aux = {};
  ApplySize(*this, p);
  ComputeColour(*this, p);
  // The picture faces +x; swimming toward -x shows it mirrored.
  if (vx < 0.0f) p.halfWidth = -p.halfWidth;
}

void DS_FishConstructor::UpdateParticle(SpriteParticle& p) {
  Move(p, step);
  const PixelBounds b = Bounds();
  // Sideways a fish leaves the bounds completely before it turns.
  if (IsOutsideLeft(b, p)) {
    p.velocity.x = std::abs(p.velocity.x);
    p.halfWidth = std::abs(p.halfWidth);
  } else if (IsOutsideRight(b, p)) {
    p.velocity.x = -std::abs(p.velocity.x);
    p.halfWidth = -std::abs(p.halfWidth);
  }
  // Vertically it turns as soon as an edge crosses a bound.
  if (CrossesLower(b, p)) {
    p.velocity.y = std::abs(p.velocity.y);
  } else if (CrossesUpper(b, p)) {
    p.velocity.y = -std::abs(p.velocity.y);
  }
  // Once a second of local time, on a half chance: a new speed, same direction.
  if (ElapsedSince(p, lastTime, 1.0f) && HalfChance()) {
    p.velocity.x = std::copysign(std::abs(RandomRange(-speedX, speedX)), p.velocity.x);
    p.velocity.y = RandomRange(-speedY, speedY);
    p.velocity.z = 0.0f;
  }
}

// ---- DS_BirdConstructor ----

DS_BirdConstructor::DS_BirdConstructor() { SetDefaultPictures(common_picture::kBird); }

std::unique_ptr<DS_ABObj_Constructor> DS_BirdConstructor::Clone() const {
  return std::make_unique<DS_BirdConstructor>(*this);
}

void DS_BirdConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_BirdConstructor", levelVersion_);
  v.EndLevel();
  DS_FishConstructor::Persist(v);
}

void DS_BirdConstructor::UpdateParticle(SpriteParticle& p) {
  DS_FishConstructor::UpdateParticle(p);
  // The single-precision constants, worked in double precision.
  const double keep = static_cast<double>(0.7f);
  const double give = static_cast<double>(0.3f);
  const double sy = static_cast<double>(speedY);
  const double sx = static_cast<double>(speedX);
  if (static_cast<double>(std::abs(p.velocity.y)) < keep * sy) {
    p.velocity.y = static_cast<float>(keep * sy + static_cast<double>(p.velocity.y) * give / keep);
  }
  if (static_cast<double>(std::abs(p.velocity.x)) < keep * sx) {
    const float r = RandomRange(static_cast<float>(keep * sx), speedX);
    p.velocity.x = std::copysign(std::abs(r), p.velocity.x);
  }
}

// ---- DS_GhostConstructor ----

DS_GhostConstructor::DS_GhostConstructor() {
  SetDefaultPictures(common_picture::kGhost);
  speedX = 50.0f;
  speedY = 50.0f;
  twinkleRate = 0.66f;
  transparency.SetValue(50);
  scaleMin = 1.0f;
  scaleMax = 1.0f;
  timeLine.speedMode.SetValue(1);
}

std::unique_ptr<DS_ABObj_Constructor> DS_GhostConstructor::Clone() const {
  return std::make_unique<DS_GhostConstructor>(*this);
}

void DS_GhostConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_GhostConstructor", levelVersion_);
  v.EndLevel();
  DS_FishConstructor::Persist(v);
  // Ghosts written before version 2 carried the time line of a plain item:
  // give them the cycle a ghost needs. The level keeps its version, so the
  // same conversion applies whenever the item is read again.
  if (v.Loading() && levelVersion_ < 2) {
    DS_TimeLineControl& tl = timeLine;
    tl.mode.SetValue(1);
    tl.visibleDuration.min.SetValue(0);
    tl.visibleDuration.max.SetValue(0);
    tl.hiddenDuration.min.SetValue(0);
    tl.hiddenDuration.max.SetValue(0);
    tl.fadeIn.SetValue(150);
    tl.fadeOut.SetValue(150);
  }
}

void DS_GhostConstructor::InitParticle(SpriteParticle& p) {
  DS_FishConstructor::InitParticle(p);
  p.fade = RandomRange(0.0f, 1.0f);
}

void DS_GhostConstructor::UpdateParticle(SpriteParticle& p) {
  DS_FishConstructor::UpdateParticle(p);
  // While hidden, every ghost moves to a new place.
  if (timeLine.Kind() == kPhaseInvisible) InitParticle(p);
  p.fade = timeLine.Visibility();
  ComputeColour(*this, p);
}

}  // namespace vel
