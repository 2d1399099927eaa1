/*
 * Frame controllers that move butterflies, clock parts and streams of falling items. Each Update
 * builds frame.world from frame.local and its own state; the frame multiplies in its parent
 * afterwards. The butterfly steers by giving Trackers new targets and stepping them after the
 * move, and it also sets the poses that its wings use in their own Update. Stream items read one
 * shared time and derive their step from it, so that time has to advance for them to move.
 */
#include "meshes/animation.h"

#include <cmath>

#include "meshes/mesh_objects.h"
#include "params/random.h"
#include "platform/win/clock.h"

namespace vel {

namespace {
constexpr float kDegrees = 2.0f * 3.1415927f / 360.0f;
}  // namespace

gfx::Matrix RotationXDegrees(float a) { return gfx::MatrixRotationX(a * kDegrees); }
gfx::Matrix RotationYDegrees(float a) { return gfx::MatrixRotationY(a * kDegrees); }
gfx::Matrix RotationZDegrees(float a) { return gfx::MatrixRotationZ(a * kDegrees); }

// ---- Tracker ---------------------------------------------------------------

void Tracker::Step(float dt) {
  // Arrival is exact because an overshoot is clamped: from 0 towards 25 at rate 100, a dt of 0.3
  // gives 30, which becomes 25. Callers rely on this when they compare value with target.
  if (target == value) return;
  value += dt * rate;
  if (rate > 0.0f && target < value) value = target;
  if (rate < 0.0f && target > value) value = target;
}

// An r of 0 keeps the magnitude of the stored rate. The sign is chosen anew each time, because
// Step moves by the rate and picks its clamp from that sign; change the target through here.
void Tracker::SetTarget(float t, float r) {
  if (r != 0.0f) rate = r;
  target = t;
  rate = t > value ? std::fabs(rate) : -std::fabs(rate);
}

// ---- butterfly -------------------------------------------------------------

void AC_ButterflyWing::Update(DS_Frame& frame) {
  // The pose comes from the body's Update, so the body has to be updated before its wings or they
  // lag one step behind.
  frame.world = frame.local * pose;
  frame.flag = frontFirst;
}

AC_Butterfly::AC_Butterfly(DS_ButterflyConstructor& o)
    : owner(&o), pitchUp(RotationXDegrees(10.0f)), sizeScale(gfx::MatrixIdentity()) {
  const float W = static_cast<float>(o.sceneSize.width), H = static_cast<float>(o.sceneSize.height);
  const float x = RandomRange(W * o.leftFraction, W * o.rightFraction);
  const float y = RandomRange(H * o.lowerFraction, H * o.upperFraction);
  position = {x, y, 0.0f};
  const float h = RandomRange(0.0f, 360.0f);
  heading = {h, h, 350.0f};
  bindings.SetOwner(this);
  bindings.Bind(o.size, &AC_Butterfly::OnSize);
}

// The size is a percentage: 150 scales by 1.5.
void AC_Butterfly::OnSize(std::uint32_t s) { sizeScale = DS_Frame::ScalingMatrix(static_cast<float>(s) / 100.0f); }

// Factors multiplied on the left act first, so bob, bank and pitch apply in the butterfly's own
// axes before the heading, and the position comes last.
void AC_Butterfly::Update(DS_Frame& frame) {
  const float dt = owner->step;
  const float t = owner->clock;
  // 1-5: heading, banking into turns, nose down when slow, pitch and roll.
  gfx::Matrix world = RotationYDegrees(heading.value) * frame.local;
  // Negative while the heading still has to grow: from 10 to 180 it is -170, which banks towards
  // 25. Within 5 degrees no new bank is requested.
  const float turn = heading.value - heading.target;
  if (turn < -5.0f) {
    bank.SetTarget(25.0f, 0.0f);
  } else if (turn > 5.0f) {
    bank.SetTarget(-25.0f, 0.0f);
  }
  // At speed 40 the extra pitch is 0.6 x 15 = 9 degrees; from 100 upwards there is none.
  if (speed.value < 100.0f) world = RotationXDegrees((1.0f - speed.value / 100.0f) * 15.0f) * world;
  world = pitchUp * world;
  world = RotationZDegrees(bank.value) * world;
  // Once reached, a bank returns to level; during a longer turn the test above requests it again
  // on the next update.
  if (bank.value == bank.target) bank.SetTarget(0.0f, 0.0f);
  // 6-8: the flap, the body's bob with it, the wings' poses.
  flap += dt * 7.0f * flapRate;
  // The limits reverse the rate but do not clamp flap, which can pass them by part of a step.
  if (flapUpper < flap) flapRate = -160.0f;
  if (flapLower > flap) flapRate = 100.0f;
  // The body moves against the wings: a flap of 45 lowers it by 3, one of -45 raises it by 3.
  world = gfx::MatrixTranslation(0.0f, flap * -3.0f / 45.0f, 0.0f) * world;
  if (wing1) {
    wing1->pose = RotationZDegrees(flap);
    wing1->frontFirst = flap > 0.0f ? 1 : 0;
  }
  if (wing2) {
    // The same flap angle, mirrored for the other side, which is why the drawing-order test is
    // reversed as well.
    wing2->pose = RotationZDegrees(flap) * mirror;
    wing2->frontFirst = flap < 0.0f ? 1 : 0;
  }
  // 9-10: the move.
  const gfx::Vec3 d = gfx::Vec3TransformCoord({speed.value, 0.0f, 0.0f}, RotationYDegrees(heading.value));
  position = position + gfx::Vec3{dt * d.x, dt * climb.value, dt * d.z};
  // Movement stays in the z = 0 plane, so a heading out of it only shortens the advance: speed 300
  // at 60 degrees moves x at 150.
  position.z = 0.0f;
  world = world * DS_Frame::TranslationMatrix(position);
  climb.Step(dt);
  bank.Step(dt);
  heading.Step(dt);
  speed.Step(dt);
  // 11: back inside the bounds.
  const float W = static_cast<float>(owner->sceneSize.width), H = static_cast<float>(owner->sceneSize.height);
  const float left = W * owner->leftFraction, right = W * owner->rightFraction;
  const float lower = H * owner->lowerFraction, upper = H * owner->upperFraction;
  // The position is not clamped. Outside a bound only the targets change, and the butterfly flies
  // back in.
  if (lower > position.y) {
    climbing = 1;
    climb.SetTarget(100.0f, 0.0f);
  } else if (upper < position.y) {
    climbing = 0;
    climb.SetTarget(-190.0f, 0.0f);
  }
  if (left > position.x) {
    heading.SetTarget(0.0f, 350.0f);
    speed.SetTarget(300.0f, 0.0f);
  } else if (right < position.x) {
    heading.SetTarget(-180.0f, 350.0f);
    speed.SetTarget(300.0f, 0.0f);
  }
  // 12: the random decisions, and gliding.
  if (climbing == gliding) {
    // Reached only when both flags agree, that is, once the last switch into or out of gliding is
    // complete.
    if (t - lastDecision > 0.25f) {
      const int r = vel::rand() % 5;
      if (r == 0) {
        climbing = 0;
        climb.SetTarget(RandomRange(-190.0f, 0.0f), 0.0f);
      } else if (r == 1) {
        climbing = 1;
        climb.SetTarget(RandomRange(100.0f, 150.0f), 0.0f);
      } else if (r == 2) {
        climbing = 0;
        speed.SetTarget(RandomRange(-25.0f, 300.0f), 0.0f);
      } else if (gliding == 0 && heading.value == heading.target) {
        // Rolls 3 and 4 turn, but only outside a glide and after the previous turn has ended.
        // Otherwise the roll changes nothing, yet still restarts the wait.
        const float q = RandomRange(50.0f, 350.0f);
        if (vel::rand() % 2 == 0) {
          heading.SetTarget(RandomRange(155.0f, 205.0f), q);
        } else {
          heading.SetTarget(RandomRange(-25.0f, 25.0f), q);
        }
      }
      lastDecision = t;
    }
  } else if (climbing == 1) {
    // Entering a glide: the upper limit drops to 0, and once flap is below half the lower limit
    // the rate falls to a hundredth, -160 becoming -1.6, so the wings almost rest.
    flapUpper = 0.0f;
    if (flapLower * 0.5f > flap) {
      gliding = 1;
      flapRate = -std::fabs(flapRate) / 100.0f;
    }
  } else {
    gliding = 0;
    // Leaving a glide makes the limits symmetric again. At speed 300 the new rate lies between
    // -160 and 50.
    flapUpper = -flapLower;
    flapRate = speed.value > 20.0f ? RandomRange(-160.0f, speed.value / 3.0f - 50.0f) : 160.0f;
  }
  // 13.
  frame.world = sizeScale * world;
}

// ---- clock -----------------------------------------------------------------

bool LocalClockTime(std::tm* out) {
  const std::optional<std::int64_t> now = win::WallTimeNow();
  return now && win::ToLocalTime(*now, out);
}

// Degrees clockwise from twelve. At 15:30 the hour hand is at (0.5 + 3) x 30 = 105; the minute
// hand creeps with the seconds, while the second hand moves in steps of 6.
float AC_ClockArrow::Angle(std::int32_t hand, const std::tm& local) {
  const float seconds = static_cast<float>(local.tm_sec), minutes = static_cast<float>(local.tm_min);
  if (hand == kHour) return (minutes / 60.0f + static_cast<float>(local.tm_hour % 12)) * 30.0f;
  if (hand == kSecond) return seconds * 6.0f;
  return (seconds / 60.0f + minutes) * 6.0f;
}

void AC_ClockArrow::Update(DS_Frame& frame) {
  // The frame multiplies in its parent after this, so a failing query keeps
  // the last angle rather than the last world matrix.
  std::tm local{};
  if (LocalClockTime(&local)) lastAngle = Angle(isHour, local);
  frame.world = frame.local * RotationYDegrees(lastAngle);
}

AC_Static::AC_Static(DS_ClockConstructor& o) : owner(&o), S(gfx::MatrixIdentity()), T(gfx::MatrixIdentity()) {
  bindings.SetOwner(this);
  bindings.Bind(o.size, &AC_Static::OnSize);
  bindings.Bind2(o.placement, &AC_Static::OnPlacement);
  OnPlacement();
}

void AC_Static::PlaceSides(std::uint32_t size) {
  // Setting a side may tell the placement's observers, this one among them.
  if (placing_) return;
  placing_ = true;
  MediaRectangle& p = owner->placement;
  // Integer half: size 101 around 200 gives sides 150 and 250, so they span 100.
  const std::int32_t h = static_cast<std::int32_t>(size / 2);
  const std::int32_t a = p.extraA.Value(), b = p.extraB.Value();
  p.left.SetValue(a - h);
  p.right.SetValue(a + h);
  p.lower.SetValue(b - h);
  p.upper.SetValue(b + h);
  placing_ = false;
}

void AC_Static::OnSize(std::uint32_t size) {
  PlaceSides(size);
  S = DS_Frame::ScalingMatrix(static_cast<float>(size));
}

void AC_Static::OnPlacement() {
  // The sides follow from centre and size, so a side set elsewhere is overwritten here.
  PlaceSides(owner->size.Value());
  const MediaRectangle& p = owner->placement;
  T = gfx::MatrixTranslation(static_cast<float>(p.extraA.Value()), static_cast<float>(p.extraB.Value()), 0.0f);
}

void AC_Static::Update(DS_Frame& frame) { frame.world = S * frame.local * T; }

// ---- streams ---------------------------------------------------------------

float& StreamTime() {
  // Returned by reference, so whoever drives the streams can set the one time all items read.
  static float time = 0.0f;
  return time;
}

DS_SreamAnim::DS_SreamAnim(const StreamSettings& s, float w, float h)
    : settings(&s), width(w), height(h), placeMatrix(gfx::MatrixIdentity()) {
  const float x = RandomRange(0.0f, w);
  const float y = RandomRange(0.0f, h);
  position = {x, y, 0.0f};
  lateral = RandomRange(-1.0f, 1.0f);
  speedFactor = RandomRange(0.07f, 0.13f);
}

void DS_SreamAnim::StreamStep() {
  const float now = StreamTime();
  // The cap keeps items from leaping after a pause: a gap of 5 counts as 0.2. A time set back
  // still gives a positive step.
  dt = std::fmin(std::fabs(now - lastTime), 0.2f);
  lastTime = now;
  const StreamSettings& s = *settings;
  const float b = dt * speedFactor * static_cast<float>(s.streamSpeed.Value()) * 50.0f;
  // Sideways share of the movement: a sway of 25 with lateral 1 adds half of the side vector.
  const float c = lateral * static_cast<float>(s.sway.Value()) * 0.02f;
  const gfx::Vec4& dir = s.direction.dir;
  const gfx::Vec4& side = s.direction.side;
  const float dy = b * (dir.y + side.y * c);
  const float dx = b * (dir.x + side.x * c);
  const float g = static_cast<float>(s.itemSize.Value()) * 0.5f;
  float& x = position.x;
  float& y = position.y;
  // Items re-enter at the opposite edge, half an item outside. With height 600 and item size 40,
  // one falling past 620 returns at -20. Testing the direction too leaves items alone that are
  // outside but moving in.
  if (dy > 0.0f && y > height + g) {
    x = RandomRange(0.0f, width);
    y = -g;
  } else if (dy < 0.0f && y < -g) {
    x = RandomRange(0.0f, width);
    y = height + g;
  } else if (dx > 0.0f && x > width + g) {
    x = -g;
    y = RandomRange(0.0f, height);
  } else if (dx < 0.0f && x < -g) {
    x = width + g;
    y = RandomRange(0.0f, height);
  } else {
    x += dx;
    y += dy;
  }
  // A swayChange of 0 is an infinite threshold: the drift never changes.
  const std::uint32_t change = s.swayChange.Value();
  // With swayChange 10 and streamSpeed 20 the threshold is 10, passed after 5 units of time. Half
  // of these occasions keep the old drift and wait a full period again.
  if (change != 0 && (now - lastChange) * static_cast<float>(s.streamSpeed.Value()) * 0.1f >
                         100.0f / static_cast<float>(change)) {
    lastChange = now;
    if (vel::rand() % 2 == 1) lateral = RandomRange(-1.0f, 1.0f);
  }
  placeMatrix = DS_Frame::TranslationMatrix(position);
}

void DS_SreamAnim::Update(DS_Frame& frame) {
  StreamStep();
  frame.world = frame.local * placeMatrix;
}

DS_LeafFallAnim::DS_LeafFallAnim(const StreamSettings& s, float w, float h) : DS_SreamAnim(s, w, h) {
  for (int i = 0; i < 3; ++i) {
    const float sign = RandomSign();
    rate[i] = angle[i] = sign * RandomRange(7.0f, 10.0f);
  }
  for (int i = 3; i < 5; ++i) {
    // A 0 makes both angle and rate 0, so that swing stays off for this leaf's lifetime.
    const float on = static_cast<float>(vel::rand() % 2);
    const float sign = RandomSign();
    rate[i] = angle[i] = on * sign * RandomRange(3.0f, 7.0f);
  }
}

void DS_LeafFallAnim::Update(DS_Frame& frame) {
  StreamStep();
  const StreamSettings& s = *settings;
  // Fits the mesh to the item size: radius 2 and size 40 give scale 10. Without a radius the leaf
  // shrinks to nothing.
  const float scale = meshRadius > 0.0f ? static_cast<float>(s.itemSize.Value()) * 0.5f / meshRadius : 0.0f;
  for (int i = 0; i < 5; ++i) {
    const float k = static_cast<float>(i < 3 ? s.spin.Value() : s.sway.Value());
    angle[i] += dt * rate[i] * k * 0.4f;
  }
  // The first three rotations spin the leaf about its own origin. The shift by 50 comes before the
  // last two, so those swing it around the stream position at that distance.
  const gfx::Matrix M = DS_Frame::ScalingMatrix(scale) * RotationXDegrees(angle[0]) * RotationZDegrees(angle[2]) *
                        RotationYDegrees(angle[1]) *
                        (gfx::MatrixTranslation(0.0f, 0.0f, 50.0f) * RotationYDegrees(angle[3])) *
                        RotationXDegrees(angle[4]) * placeMatrix;
  frame.world = frame.local * M;
}

}  // namespace vel
