/*
 * Sets up and animates the sprites of several small particle effects. InitParticle places a sprite
 * and draws its random starting state; UpdateParticle then advances it from the shared clock and
 * step, mostly by changing its velocity, fade or axes. The placed-object classes build on one
 * another: the base fixes centre, rotation and bounding box, and the flower bends that resting
 * pose. Persist handles a class's own level first and its parent's afterwards, so the stored order
 * follows the inheritance chain upwards.
 */
#include "particles/family.h"

#include <cmath>

#include "params/random.h"
#include "params/scaled.h"
#include "params/spatial.h"
#include "params/visit.h"

namespace vel {

namespace {

// The time line fades an item of these classes only at speed mode 1.
std::uint32_t FadedAtSpeedModeOne(const DS_BaseSpriteProp& prop, std::uint32_t argb) {
  if (prop.timeLine.speedMode.Value() != 1) return argb;
  // The qualified call bypasses virtual dispatch. An ordinary call would land in the override that
  // called this helper and recurse without end.
  return prop.DS_BaseSpriteProp::ApplyVisibility(argb);
}

// 1 / tan(degrees), 0 where the tangent is 0 (no lean can be drawn there).
float InverseTanDegrees(float degrees) {
  // The result is the sideways shift per unit of height: 45 degrees gives 1, 90 about 0 and 135
  // gives -1.
  const float t = std::tan(degrees * kSinglePi / 180.0f);
  return t != 0.0f ? 1.0f / t : 0.0f;
}

// A level with a header and no fields.
void EmptyLevel(FieldVisitor& v, std::string_view name, std::uint32_t& version) {
  v.BeginLevel(name, version);
  v.EndLevel();
}

}  // namespace

// ---- DS_GodRayConstructor ----

DS_GodRayConstructor::DS_GodRayConstructor() { SetDefaultPictures(common_picture::kGodRay); }

std::unique_ptr<DS_ABObj_Constructor> DS_GodRayConstructor::Clone() const {
  return std::make_unique<DS_GodRayConstructor>(*this);
}

void DS_GodRayConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_GodRayConstructor", levelVersion_);
  VisitParam(v, "rayAngle", rayAngle);
  v.EndLevel();
  PersistSpriteLevel(v);
}

void DS_GodRayConstructor::InitParticle(SpriteParticle& p) {
  const PixelBounds b = Bounds();
  p.position.x = RandomRange(b.left, b.right);
  p.position.y = static_cast<float>((static_cast<double>(b.upper) - static_cast<double>(b.lower)) * 0.5);
  p.position.z = 0.0f;
  // Drift is sideways only, since the ray already spans the scene's height.
  p.velocity = {RandomRange(-10.0f, 10.0f), 0.0f, 0.0f};
  p.aux = {};
  p.halfWidth = DrawnSize(1.0f) * 0.5f;
  p.halfHeight = static_cast<float>(sceneSize.height) * 0.5f;
  // The ray leans by its angle from the vertical (90 and 270 stand upright).
  const auto a = static_cast<std::int64_t>(rayAngle.Value());
  // The signed 64-bit copy lets the subtraction go below zero instead of wrapping. The default 80
  // gives 100 degrees and a lean of about -0.18; 270 gives 90 and a lean of about 0.
  const float theta = static_cast<float>(a > 179 ? 360 - a : 180 - a);
  p.axisY = {InverseTanDegrees(theta), 1.0f, 0.0f};
  // Random starting fades keep rays created together from twinkling in step.
  p.fade = RandomRange(0.0f, 1.0f);
}

void DS_GodRayConstructor::UpdateParticle(SpriteParticle& p) {
  if (clock - p.lastEventTime > 0.25f) {
    // The stamp is renewed whether or not the coin toss below changes the drift, so there is one
    // toss per interval rather than one per frame once 0.25 has passed.
    p.lastEventTime = clock;
    if (HalfChance()) p.velocity = {RandomRange(-10.0f, 10.0f), 0.0f, 0.0f};
  }
  Move(p, step);
  Twinkle(*this, p, true);
  ComputeColour(*this, p);
}

// ---- DS_SparkleConstructor ----

DS_SparkleConstructor::DS_SparkleConstructor() {
  SetDefaultPictures(common_picture::kSparkle);
  viewFlag = 1;
  timeLine.speedMode.SetValue(0);
}

std::unique_ptr<DS_ABObj_Constructor> DS_SparkleConstructor::Clone() const {
  return std::make_unique<DS_SparkleConstructor>(*this);
}

void DS_SparkleConstructor::Persist(FieldVisitor& v) {
  EmptyLevel(v, "DS_SparkleConstructor", levelVersion_);
  PersistSpriteLevel(v);
}

void DS_SparkleConstructor::InitParticle(SpriteParticle& p) {
  // Velocity is drawn before position. The draws share one generator, so reordering them changes
  // which random number each value receives.
  const float vx = RandomRange(-25.0f, 25.0f);
  const float vy = RandomRange(-25.0f, 25.0f);
  p.position = RandomPointInBounds(Bounds());
  p.velocity = {vx, vy, 0.0f};
  p.aux = {};
  p.fade = RandomRange(0.0f, 1.0f);
}

void DS_SparkleConstructor::UpdateParticle(SpriteParticle& p) {
  Move(p, step);
  Twinkle(*this, p, true);
  ComputeColour(*this, p);
  // A square sprite that swells with its fade.
  const float a = DrawnSize(p.scale) * 0.5f;
  // The height uses the width just computed, so the order of these two lines matters. With a = 8,
  // fade 0 gives half sizes 4 and 4, fade 0.5 gives 6 and 5.5, and fade 1 gives 8 and 8.
  p.halfWidth = a / 2.0f * (1.0f + p.fade);
  p.halfHeight = a / 2.0f + p.fade * p.halfWidth / 2.0f;
}

// ---- DS_FogConstructor ----

DS_FogConstructor::DS_FogConstructor() {
  SetDefaultPictures(common_picture::kFogPuff);
  alphaMin = 0.2f;
  alphaMax = 1.0f;
  transparency.SetValue(50);
  timeLine.speedMode.SetValue(1);
}

std::unique_ptr<DS_ABObj_Constructor> DS_FogConstructor::Clone() const {
  return std::make_unique<DS_FogConstructor>(*this);
}

void DS_FogConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_FogConstructor", levelVersion_);
  v.Float("speedX", speedX);
  v.Float("speedY", speedY);
  v.EndLevel();
  PersistSpriteLevel(v);
}

void DS_FogConstructor::InitParticle(SpriteParticle& p) {
  p.position = RandomPointInBounds(Bounds());
  // speedX and speedY are limits, not the speeds themselves: each puff gets its own value between
  // minus and plus the limit.
  const float vx = RandomRange(-speedX, speedX);
  const float vy = RandomRange(-speedY, speedY);
  p.velocity = {vx, vy, 0.0f};
  p.fade = RandomRange(0.0f, 1.0f);
  // Built once and reused by each update, so a puff keeps its own rate and sense of turning.
  p.spin = gfx::MatrixRotationZ(RandomRange(-0.004f, 0.004f));
}

void DS_FogConstructor::UpdateParticle(SpriteParticle& p) {
  Move(p, step);
  Twinkle(*this, p, false);
  // Bounces by its centre point.
  const PixelBounds b = Bounds();
  // The sign is forced with abs rather than flipped. The position is not clamped, so a puff may
  // still be outside on the next frame; a plain negation would then send it outwards again and
  // could trap it at the edge.
  if (p.position.y > b.upper) p.velocity.y = -std::abs(p.velocity.y);
  if (p.position.y < b.lower) p.velocity.y = std::abs(p.velocity.y);
  if (p.position.x < b.left) p.velocity.x = std::abs(p.velocity.x);
  if (p.position.x > b.right) p.velocity.x = -std::abs(p.velocity.x);
  // A fixed turn per frame.
  p.axisX = gfx::Vec3TransformCoord(p.axisX, p.spin);
  // Both axes go through the same matrix, which keeps them at right angles. The turn ignores step:
  // at 60 updates a second the largest spin, 0.004 radians, makes about 14 degrees a second.
  p.axisY = gfx::Vec3TransformCoord(p.axisY, p.spin);
  ComputeColour(*this, p);
}

// ---- DS_LightingConstructor ----

DS_LightingConstructor::DS_LightingConstructor() {
  SetDefaultPictures(common_picture::kBolt, common_picture::kFlashGlow);
  additive.SetValue(1);
  viewFlag = 1;
  timeLine.mode.SetValue(1);
  timeLine.speedMode.SetValue(0);
  // This range supplies the pause that UpdateParticle draws after each bolt.
  timeLine.hiddenDuration.min.SetValue(100);
  timeLine.hiddenDuration.max.SetValue(500);
}

std::unique_ptr<DS_ABObj_Constructor> DS_LightingConstructor::Clone() const {
  return std::make_unique<DS_LightingConstructor>(*this);
}

void DS_LightingConstructor::Persist(FieldVisitor& v) {
  EmptyLevel(v, "DS_LightingConstructor", levelVersion_);
  PersistSpriteLevel(v);
}

void DS_LightingConstructor::InitParticle(SpriteParticle& p) {
  // The size must be known first, because the position ranges below are inset by the half sizes to
  // keep the unturned bolt inside the bounds.
  ApplySize(*this, p);
  const PixelBounds b = Bounds();
  p.position.x = RandomRange(b.left + p.halfWidth, b.right - p.halfWidth);
  p.position.y = RandomRange(b.lower + p.halfHeight, b.upper - p.halfHeight);
  p.position.z = 0.0f;
  // Up to 22.5 degrees either way, and mirrored on a half chance.
  const gfx::Matrix r = gfx::MatrixRotationZ(RandomRange(-0.3926991f, 0.3926991f));
  p.axisX = gfx::Vec3TransformCoord({RandomSign(), 0.0f, 0.0f}, r);
  p.axisY = gfx::Vec3TransformCoord({0.0f, 1.0f, 0.0f}, r);
  // Zero means waiting: a new particle stays dark until UpdateParticle finds its interval elapsed.
  p.fade = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteParticle& p) {
  // Fade doubles as the state: nonzero is a showing bolt, zero a pause. lastEventTime is stamped
  // from clock while a bolt shows and from lastTime during a pause, so each test must use the
  // counter its phase was stamped with.
  if (p.fade != 0.0f) {
    // A bolt is showing: it fades fast and now and then flickers back.
    p.fade -= step * 6.0f;
    // Steps adding up to 0.15 take the fade from 1 to 1 - 0.9 = 0.1, so the first chance to
    // flicker comes just before the bolt would vanish.
    if (ElapsedSince(p, clock, 0.15f) && HalfChance()) p.fade = 1.0f;
  } else if (ElapsedSince(p, lastTime, p.eventInterval)) {
    InitParticle(p);  // a new bolt
    // Must follow InitParticle, which resets the fade to zero.
    p.fade = 1.0f;
    p.lastEventTime = clock;
  }
  // Clamping to exactly zero is what starts the pause; a negative fade would still count as a
  // showing bolt.
  if (p.fade < 0.0f) {
    // Gone: the next bolt waits a pause from the time line's hidden range.
    p.fade = 0.0f;
    p.lastEventTime = lastTime;
    p.eventInterval = timeLine.hiddenDuration.Value();
  }
  ComputeColour(*this, p);
}

std::uint32_t DS_LightingConstructor::ApplyVisibility(std::uint32_t argb) const { return argb; }

// ---- DS_GrassConstructor ----

DS_GrassConstructor::DS_GrassConstructor() {
  SetDefaultPictures(common_picture::kGrassBlade);
  // With speed mode 2, ApplyVisibility returns the colour unchanged by default.
  timeLine.speedMode.SetValue(2);
}

std::unique_ptr<DS_ABObj_Constructor> DS_GrassConstructor::Clone() const {
  return std::make_unique<DS_GrassConstructor>(*this);
}

void DS_GrassConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_GrassConstructor", levelVersion_);
  v.Float("sway", sway);
  v.EndLevel();
  PersistSpriteLevel(v);
}

void DS_GrassConstructor::InitParticle(SpriteParticle& p) {
  const PixelBounds b = Bounds();
  p.position.x = RandomRange(b.left, b.right);
  // halfHeight is read but not set here, so the particle must already have its size.
  p.position.y = b.upper - p.halfHeight;  // stands on the upper bound
  // Blades are never passed to Move, so velocity serves as storage: z keeps the root x and y the
  // phase, both read back on each update.
  p.velocity.z = p.position.x;            // root
  p.velocity.y = RandomRange(0.0f, kSinglePi / 2.0f);  // phase
  p.axisX = {RandomSign(), 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateParticle(SpriteParticle& p) {
  const float width = static_cast<float>(sceneSize.width);
  // One full wave spans the scene's width; a width of zero drops this term instead of dividing by
  // it.
  const float across = width > 0.0f ? p.position.x / width * 2.0f * kSinglePi : 0.0f;
  const float b = std::sin(clock + p.velocity.y + across);
  // Leans by b x sway degrees about its foot.
  const float lean = InverseTanDegrees(180.0f - (b * sway + 90.0f));
  p.axisY = {lean, 1.0f, 0.0f};
  // Measured from the stored root, so offsets never add up. With b = 1, sway 3 and halfHeight 100,
  // the lean is 1 / tan 87 = 0.052: the centre moves 5.2 left while the foot stays at the root.
  p.position.x = p.velocity.z - p.halfHeight * lean;
}

std::uint32_t DS_GrassConstructor::ApplyVisibility(std::uint32_t argb) const {
  return FadedAtSpeedModeOne(*this, argb);
}

// ---- DS_StatObjConstructor ----

DS_StatObjConstructor::DS_StatObjConstructor() { SetDefaultPictures(common_picture::kStaticObject); }

std::unique_ptr<DS_ABObj_Constructor> DS_StatObjConstructor::Clone() const {
  return std::make_unique<DS_StatObjConstructor>(*this);
}

void DS_StatObjConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_StatObjConstructor", levelVersion_);
  VisitParam(v, "placement", placement);
  VisitParam(v, "rotation", rotation);
  // Version 1 kept the flips here; later they belong to the sprite level.
  if (levelVersion_ == 1) {
    VisitParam(v, "flipV", flipV);
    VisitParam(v, "flipU", flipU);
  }
  v.EndLevel();
  PersistSpriteLevel(v);
}

void DS_StatObjConstructor::InitParticle(SpriteParticle& p) {
  // The centre comes from extraA and extraB, which the bounds written below leave alone, so
  // running this again does not shift the sprite.
  p.position = {static_cast<float>(placement.extraA.Value()), static_cast<float>(placement.extraB.Value()), 0.0f};
  ApplySize(*this, p);
  ComputeColour(*this, p);
  // The cast comes before the minus sign because negating the unsigned value would wrap. The
  // matrix is kept for the flower, which turns its leaning axis with it.
  objectRotation = gfx::MatrixRotationZ(-static_cast<float>(rotation.Value()) * kSinglePi / 180.0f);
  p.axisX = gfx::Vec3TransformCoord({1.0f, 0.0f, 0.0f}, objectRotation);
  p.axisY = gfx::Vec3TransformCoord({0.0f, 1.0f, 0.0f}, objectRotation);
  // The placement becomes the turned sprite's bounding box.
  const float ex = std::abs(p.axisX.x * p.halfWidth) + std::abs(p.axisY.x * p.halfHeight);
  // Each half extent adds the absolute shares of both half axes. Half sizes 50 and 20 turned by 90
  // degrees give ex = 20 and ey = 50.
  const float ey = std::abs(p.axisY.y * p.halfHeight) + std::abs(p.axisX.y * p.halfWidth);
  placement.left.SetValue(detail::TruncToInt(p.position.x - ex));
  placement.right.SetValue(detail::TruncToInt(p.position.x + ex));
  placement.lower.SetValue(detail::TruncToInt(p.position.y - ey));
  placement.upper.SetValue(detail::TruncToInt(p.position.y + ey));
}

// Nothing to advance: position, axes and colour stay as InitParticle set them, so a changed centre
// or rotation needs another InitParticle.
void DS_StatObjConstructor::UpdateParticle(SpriteParticle&) {}

ScreenQuad DS_StatObjConstructor::GetScreenRect() {
  return ScreenQuad::FromBounds(static_cast<float>(placement.left.Value()), static_cast<float>(placement.lower.Value()),
                                static_cast<float>(placement.right.Value()),
                                static_cast<float>(placement.upper.Value()));
}

// Tests the bounding box, so the empty corners around a turned sprite count as hits too.
bool DS_StatObjConstructor::HitTest(float x, float y) { return placement.ContainsScene(x, y); }

// ---- DS_FlowerConstructor ----

DS_FlowerConstructor::DS_FlowerConstructor() {
  SetDefaultPictures(common_picture::kFlower);
  timeLine.speedMode.SetValue(2);
}

// Without its own override a flower would be cloned as a plain static object and lose its sway.
std::unique_ptr<DS_ABObj_Constructor> DS_FlowerConstructor::Clone() const {
  return std::make_unique<DS_FlowerConstructor>(*this);
}

void DS_FlowerConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_FlowerConstructor", levelVersion_);
  v.Float("sway", sway);
  v.EndLevel();
  DS_StatObjConstructor::Persist(v);
}

void DS_FlowerConstructor::UpdateParticle(SpriteParticle& p) {
  const float b = std::sin(speed.Distance() + p.velocity.y);
  const float c = InverseTanDegrees(180.0f - (b * sway + 90.0f));
  // Needs objectRotation from InitParticle. Leaning before turning makes the sway follow the
  // sprite's own upright.
  p.axisY = gfx::Vec3TransformCoord({c, 1.0f, 0.0f}, objectRotation);
  // Sways about its foot.
  p.position.x = static_cast<float>(placement.extraA.Value()) - p.axisX.x * p.halfHeight * c;
  // Moving back along axisX by halfHeight * c cancels the lean at the foot, whatever the rotation.
  // Unturned, with halfHeight 100 and c = 0.026, x shifts by -2.6 and y stays. The placement
  // bounds keep the resting pose.
  p.position.y = static_cast<float>(placement.extraB.Value()) - c * (p.halfHeight * p.axisX.y);
}

std::uint32_t DS_FlowerConstructor::ApplyVisibility(std::uint32_t argb) const {
  return FadedAtSpeedModeOne(*this, argb);
}

// ---- DS_DischargeConstructor ----

DS_DischargeConstructor::DS_DischargeConstructor() { SetDefaultPictures(common_picture::kDischarge); }

std::unique_ptr<DS_ABObj_Constructor> DS_DischargeConstructor::Clone() const {
  return std::make_unique<DS_DischargeConstructor>(*this);
}

void DS_DischargeConstructor::Persist(FieldVisitor& v) {
  EmptyLevel(v, "DS_DischargeConstructor", levelVersion_);
  DS_StatObjConstructor::Persist(v);
}

std::uint32_t DS_DischargeConstructor::NextFrame(std::uint32_t frame) const {
  // Also guards the loop: a count of zero would divide by zero, and with one frame no draw could
  // differ from frame 0.
  if (frameCount <= 1) return 0;
  std::uint32_t next = 0;
  do {
    // Redraws until the frame changes; with two frames the result simply alternates.
    next = static_cast<std::uint32_t>(vel::rand()) % frameCount;
  } while (next == frame);
  return next;
}

}  // namespace vel
