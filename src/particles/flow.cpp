/*
 * Moves particles along a rotated flow vector with a random sideways sway, and hands those that
 * reach an edge to a bound control. UpdateParticle moves the particle, then ApplyBounds offers it
 * to the controls. A control claims it in TakeStep by setting boundIndex and works on it in
 * HoldStep on later frames until it lets go. That state sits in the particle, so the controls stay
 * const. Rain reuses the motion but recycles its drops by twinkling.
 */
#include "particles/flow.h"

#include <algorithm>
#include <cmath>

#include "params/random.h"
#include "params/spatial.h"
#include "params/visit.h"

namespace vel {

// ---- DS_BoundControl ----

void DS_BoundControl::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_BoundControl", levelVersion_);
  VisitParam(v, "mode", mode);
  VisitParam(v, "fadeOutMs", fadeOutMs);
  VisitParam(v, "fadeInMs", fadeInMs);
  VisitParam(v, "minHoldMs", minHoldMs);
  VisitParam(v, "maxHoldMs", maxHoldMs);
  v.EndLevel();
}

bool DS_BoundControl::OutsideTest(const PixelBounds& b, const SpriteParticle& p) const {
  switch (side) {
    case kLower: return IsOutsideLower(b, p);
    case kUpper: return IsOutsideUpper(b, p);
    case kLeft: return IsOutsideLeft(b, p);
    case kRight: return IsOutsideRight(b, p);
    default: return false;
  }
}

bool DS_BoundControl::CrossingTest(const PixelBounds& b, const SpriteParticle& p) const {
  switch (side) {
    case kLower: return CrossesLower(b, p);
    case kUpper: return CrossesUpper(b, p);
    case kLeft: return CrossesLeft(b, p);
    case kRight: return CrossesRight(b, p);
    default: return false;
  }
}

// Milliseconds become seconds, the unit of the clock: settings of 500 and 1500 give a hold between
// 0.5 and 1.5.
float DS_BoundControl::RandomHold() const {
  return RandomRange(static_cast<float>(minHoldMs.Value()) * 0.001f, static_cast<float>(maxHoldMs.Value()) * 0.001f);
}

// Only the flow's share of the motion turns, since UpdateParticle multiplies direction by aux; the
// sway term keeps its sign.
void DS_BoundControl::TurnBack(SpriteParticle& p) const {
  if (Horizontal()) {
    p.aux.x = -p.aux.x;
  } else {
    p.aux.y = -p.aux.y;
  }
}

// The sign of outward moves the limit. With high = 100 and a half extent of 10, outward -1 gives a
// limit of 90 and puts a particle at 95 back to 89; outward 1 gives 110 and puts one at 115 back
// to 109, where it overlaps the bound by a pixel and is no longer wholly outside.
void DS_BoundControl::KeepWithin(const PixelBounds& b, SpriteParticle& p, float outward) const {
  // On this control's axis: the coordinate, the two bounds and the half extent.
  const bool horizontal = Horizontal();
  float& at = horizontal ? p.position.x : p.position.y;
  const float low = horizontal ? b.left : b.lower;
  const float high = horizontal ? b.right : b.upper;
  const float half = (horizontal ? p.halfWidth : p.halfHeight) * outward;
  if (at > high + half) at = high + half - 1.0f;
  if (at < low - half) at = low - half + 1.0f;
}

// A true result ends the loop in ApplyBounds, even on the frame in which HoldStep lets the
// particle go, so no second control takes it in that frame.
bool DS_BoundControl::Step(const PixelBounds& b, SpriteParticle& p, float clock, float step) const {
  if (p.boundIndex != kNone) {
    // Only the control holding the particle acts on it.
    if (p.boundIndex != side) return false;
    HoldStep(b, p, clock, step);
    return true;
  }
  return TakeStep(b, p, clock);
}

bool DS_BoundControl::TakeStep(const PixelBounds& b, SpriteParticle& p, float clock) const {
  switch (mode.Value()) {
    case kWrap:
      // A particle that is still visible is only claimed here, so that HoldStep can fade it out
      // and release it. It then comes back with a fade of 0 and is placed at the far side, where
      // entering selects the fade-in branch of HoldStep.
      if (!OutsideTest(b, p)) return false;
      if (p.fade <= 0.0f) {
        // Faded out beyond this edge: in again just beyond the opposite one,
        // overlapping the area by a pixel, at a random place along it.
        switch (side) {
          case kLower:
            p.position.y = b.upper + p.halfHeight - 1.0f;
            p.position.x = RandomRange(b.left, b.right);
            break;
          case kUpper:
            p.position.y = b.lower - p.halfHeight + 1.0f;
            p.position.x = RandomRange(b.left, b.right);
            break;
          case kLeft:
            p.position.x = b.right + p.halfWidth - 1.0f;
            p.position.y = RandomRange(b.lower, b.upper);
            break;
          case kRight:
            p.position.x = b.left - p.halfWidth + 1.0f;
            p.position.y = RandomRange(b.lower, b.upper);
            break;
          default: break;
        }
        p.entering = 1;
      }
      p.boundIndex = side;
      return true;
    case kReflect:
      if (!CrossingTest(b, p)) return false;
      // Turned once, when claimed; turning again on each frame that still crosses the edge would
      // flip it back and forth.
      TurnBack(p);
      p.boundIndex = side;
      return true;
    case kWait:
      if (!OutsideTest(b, p)) return false;
      TurnBack(p);
      p.holdTime = clock + RandomHold();
      p.held = 1;
      // heldFor starts at the clock reading, not at zero, because holdTime is a point in time too:
      // at clock 12 with a hold of 0.5 it runs from 12 until it passes 12.5.
      p.heldFor = clock;
      p.boundIndex = side;
      return true;
    default:
      return false;
  }
}

void DS_BoundControl::HoldStep(const PixelBounds& b, SpriteParticle& p, float clock, float step) const {
  switch (mode.Value()) {
    case kWrap:
      if (!p.entering) {
        // Fading out beyond the edge; once gone, released to be placed anew.
        if (p.fade > 0.0f) {
          const std::uint32_t ms = fadeOutMs.Value();
          // A time of 0 ends the fade at once and avoids a division by zero. With 500 ms and a
          // step of 0.02 s the fade drops by 0.04 a frame.
          p.fade = ms == 0 ? 0.0f : std::max(0.0f, p.fade - step * 1000.0f / static_cast<float>(ms));
        } else {
          // Free but held: UpdateParticle does not move it, so it is still beyond the edge when
          // TakeStep places it on the next frame. The hold drawn here is spent at the far side,
          // before the fade-in.
          p.boundIndex = kNone;
          p.holdTime = clock + RandomHold();
          p.held = 1;
          p.heldFor = clock;
        }
      } else {
        // Back in at the opposite edge: wait, then fade in and go free.
        p.heldFor += step;
        if (p.heldFor <= p.holdTime) return;
        p.held = 0;
        if (p.fade < 1.0f) {
          const std::uint32_t ms = fadeInMs.Value();
          p.fade = ms == 0 ? 1.0f : std::min(1.0f, p.fade + step * 1000.0f / static_cast<float>(ms));
        } else {
          p.boundIndex = kNone;
          p.entering = 0;
        }
      }
      break;
    case kReflect:
      // Kept inside by its half extent and a pixel until it no longer crosses.
      KeepWithin(b, p, -1.0f);
      if (!CrossingTest(b, p)) p.boundIndex = kNone;
      break;
    case kWait:
      // Kept just outside until its hold time is over.
      KeepWithin(b, p, 1.0f);
      p.heldFor += step;
      if (p.heldFor > p.holdTime) {
        p.held = 0;
        // While it is still wholly outside the control keeps it; letting go would have TakeStep
        // turn it round again and start a new wait.
        if (!OutsideTest(b, p)) p.boundIndex = kNone;
      }
      break;
    default:
      break;
  }
}

// ---- DS_FlowConstructor ----

namespace {
constexpr const char* kBoundNames[4] = {"lowerBound", "upperBound", "leftBound", "rightBound"};
}  // namespace

DS_FlowConstructor::DS_FlowConstructor() {
  SetDefaultPictures(common_picture::kPetal);
  BindAngle();
}

// The bindings are not copied because they must refer to the new object; BindAngle sets them up. A
// new setting has to be added to this list by hand, or copies and clones get its default.
DS_FlowConstructor::DS_FlowConstructor(const DS_FlowConstructor& o)
    : DS_ParticleSystemCtrl(o),
      angle(o.angle),
      spread(o.spread),
      swayFrequency(o.swayFrequency),
      flowSpeed(o.flowSpeed),
      orientation(o.orientation),
      boundControls{o.boundControls[0], o.boundControls[1], o.boundControls[2], o.boundControls[3]},
      levelVersion_(o.levelVersion_) {
  BindAngle();
}

void DS_FlowConstructor::BindAngle() {
  for (std::int32_t s = 0; s < 4; ++s) boundControls[s].side = s;
  flowBindings_.SetOwner(this);
  flowBindings_.Bind(angle, &DS_FlowConstructor::RebuildFlow);
}

std::unique_ptr<DS_ABObj_Constructor> DS_FlowConstructor::Clone() const {
  return std::make_unique<DS_FlowConstructor>(*this);
}

void DS_FlowConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_FlowConstructor", levelVersion_);
  VisitParam(v, "angle", angle);
  VisitParam(v, "spread", spread);
  VisitParam(v, "swayFrequency", swayFrequency);
  v.Float("speed", flowSpeed);
  if (levelVersion_ == 2) {
    // Version 2 stored a flag: nonzero turned the sprites along the flow.
    std::int32_t along = orientation.Value();
    v.Int("orientation", along);
    if (v.Loading() && !v.Failed()) {
      orientation.SetValue(along != 0 ? kAlongFlow : kUpright);
      orientation.NotifyObservers(nullptr);
    }
  } else if (levelVersion_ >= 3) {
    VisitParam(v, "orientation", orientation);
  }
  // Older levels hold no controls, so a freshly made item keeps the declared defaults: wrap, with
  // all times 0.
  if (levelVersion_ >= 4) {
    for (int s = 0; s < 4; ++s) {
      v.BeginObject(kBoundNames[s]);
      boundControls[s].Persist(v);
      v.EndObject();
    }
  }
  v.EndLevel();
  PersistSpriteLevel(v);
}

// Signed 64-bit arithmetic lets angles above 360 go negative instead of wrapping: 450 gives -90,
// and 270 gives 90. direction takes in flowSpeed as it is at the call, so the speed must be set
// before the angle.
void DS_FlowConstructor::RebuildFlow(std::uint32_t degrees) {
  const float turn = static_cast<float>(360 - static_cast<std::int64_t>(degrees));
  flowRotation = gfx::MatrixRotationZ(turn * kSinglePi / 180.0f);
  direction = gfx::Vec3Transform({flowSpeed, 0.0f, 0.0f}, flowRotation);
  across = gfx::Vec3Transform({0.0f, 1.0f, 0.0f}, flowRotation);
}

void DS_FlowConstructor::OrientFlowSprite(SpriteParticle& p) const {
  switch (orientation.Value()) {
    case kAlongFlow:
      p.axisX = gfx::Vec3TransformCoord({1.0f, 0.0f, 0.0f}, flowRotation);
      p.axisY = gfx::Vec3TransformCoord({0.0f, 1.0f, 0.0f}, flowRotation);
      break;
    case kUpright:
      p.axisX = {1.0f, 0.0f, 0.0f};
      p.axisY = {0.0f, 1.0f, 0.0f};
      break;
    default:
      break;  // turned every frame by the motion
  }
}

void DS_FlowConstructor::InitParticle(SpriteParticle& p) {
  p.velocity = {0.0f, 0.0f, RandomRange(-1.0f, 1.0f)};  // z: the particle's sway
  p.aux = {1.0f, 1.0f, 0.0f};
  p.position = RandomPointInBounds(Bounds());
  ApplySize(*this, p);
  ComputeColour(*this, p);
  OrientFlowSprite(p);
}

void DS_FlowConstructor::ApplyBounds(SpriteParticle& p) const {
  const PixelBounds b = Bounds();
  // At a corner the first control in order wins: a particle beyond both the lower and the left
  // bound goes to the lower one.
  for (const DS_BoundControl& control : boundControls) {
    if (control.Step(b, p, clock, step)) return;
  }
}

void DS_FlowConstructor::UpdateParticle(SpriteParticle& p) {
  const float s = p.scale;
  const float k = spread.Result();
  const float w = p.velocity.z;
  // Scale slows small particles: at scale 0.5, a direction.x of 100 with aux.x at -1 and no sway
  // gives -50. The velocity is worked out for held particles too, because the mirroring below
  // reads its sign.
  const float vx = s * (k * (w * across.x) + direction.x * p.aux.x);
  const float vy = s * (direction.y * p.aux.y + across.y * w * k);
  if (!p.held) {
    p.position.x += step * vx;
    p.position.y += step * vy;
  }
  ApplyBounds(p);
  if (orientation.Value() == kMirrorByX) {
    p.axisX = {vx < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
    p.axisY = {0.0f, 1.0f, 0.0f};
  } else if (orientation.Value() == kMirrorByY) {
    p.axisX = {1.0f, 0.0f, 0.0f};
    p.axisY = {0.0f, vy < 0.0f ? -1.0f : 1.0f, 0.0f};
  }
  // A new sway now and then; without a frequency the sway never changes.
  const float frequency = swayFrequency.Result();
  // A frequency of 0.25 makes the period 4 seconds, and the even chance then skips about half of
  // the changes.
  if (frequency > 0.0f && ElapsedSince(p, clock, 1.0f / frequency) && HalfChance()) {
    p.velocity.z = RandomRange(-1.0f, 1.0f);
  }
  ComputeColour(*this, p);
}

// A count of 1 is returned as it is, so a lone particle does not come and go with the visibility.
// Otherwise 200 at visibility 0.25 gives 50, and fractions are cut off: 3 at 0.5 gives 1.
std::uint32_t DS_FlowConstructor::GetCount() const {
  const std::uint32_t n = particleCount.Value();
  if (n <= 1) return n;
  const float visible = timeLine.Visibility() * static_cast<float>(n);
  return visible > 0.0f ? static_cast<std::uint32_t>(std::min(visible, static_cast<float>(n))) : 0u;
}

// ---- DS_RainConstructor ----

DS_RainConstructor::DS_RainConstructor() : rainRotation(gfx::MatrixRotationZ(4.712389f)) {
  SetDefaultPictures(common_picture::kRainDrop);
  flowSpeed = 2000.0f;
  angle.SetValue(270);  // rebuilds the flow with the speed above
  scaleMin = 0.5f;
  scaleMax = 1.0f;
  orientation.SetValue(kAlongFlow);
}

std::unique_ptr<DS_ABObj_Constructor> DS_RainConstructor::Clone() const {
  return std::make_unique<DS_RainConstructor>(*this);
}

void DS_RainConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_RainConstructor", levelVersion_);
  v.EndLevel();
  DS_FlowConstructor::Persist(v);
}

void DS_RainConstructor::InitParticle(SpriteParticle& p) {
  DS_FlowConstructor::InitParticle(p);
  p.fade = RandomRange(0.0f, 1.0f);
  ApplySize(*this, p);
  ComputeColour(*this, p);
  OrientFlowSprite(p);
  // The two turns add up: at angle 270 the flow turns by 90 degrees and this by 270, a full circle
  // that leaves the picture upright. OrientFlowSprite has just set the axes afresh, so repeated
  // calls do not pile up turns.
  if (orientation.Value() == kAlongFlow) {
    p.axisX = gfx::Vec3TransformCoord(p.axisX, rainRotation);
    p.axisY = gfx::Vec3TransformCoord(p.axisY, rainRotation);
  }
}

void DS_RainConstructor::UpdateParticle(SpriteParticle& p) {
  // The bound controls see a fully visible drop (so they never wrap it);
  // drops are recycled by the twinkle instead.
  const float fade = p.fade;
  p.fade = 1.0f;
  DS_FlowConstructor::UpdateParticle(p);
  // Discards any fade the bound controls wrote and gives Twinkle the drop's own. The colour was
  // computed with a fade of 1 in between, so it is computed again below.
  p.fade = fade;
  Twinkle(*this, p, true);
  ComputeColour(*this, p);
}

}  // namespace vel
