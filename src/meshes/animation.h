#pragma once
// The frame controllers of the mesh objects. Each is attached to one frame
// and writes that frame's world matrix when the frame updates (DS_Frame::
// UpdateTransform), starting from the frame's local matrix.
//
//   AC_Butterfly      a butterfly's root: flight, wandering, the wings' flap
//   AC_ButterflyWing  a wing: the pose its butterfly gives it
//   AC_Static         the clock's root: size and centre
//   AC_ClockArrow     a clock hand: the local time
//   DS_SreamAnim      one instance streaming across the picture
//   DS_LeafFallAnim   a streaming leaf that tumbles as it goes
//
// Matrices are row-vector matrices: in A x B the transform A applies first.
#include <cstdint>
#include <ctime>
#include <memory>

#include "geometry/frame.h"
#include "params/bindings.h"
#include "platform/gfx/math.h"

namespace vel {

class DS_ButterflyConstructor;
class DS_ClockConstructor;
struct StreamSettings;

class DS_AnimationBase : public FrameController {
 public:
  virtual void Update(DS_Frame& frame) = 0;
  virtual void SetTime(float t) { time = t; }
  void ComputeWorld(DS_Frame& frame) final { Update(frame); }

  float time = 0.0f;
};

// A value that moves towards its target at a rate per time unit.
struct Tracker {
  float value = 0.0f;
  float target = 0.0f;
  float rate = 0.0f;

  // Moves by dt x rate, stopping at the target; a value at its target stays.
  void Step(float dt);
  // A new target; a nonzero r becomes the rate, whose sign then points at t.
  void SetTarget(float t, float r);
};

// Rotation about an axis by degrees (pi as 3.1415927, as the frames use it).
gfx::Matrix RotationXDegrees(float a);
gfx::Matrix RotationYDegrees(float a);
gfx::Matrix RotationZDegrees(float a);

class AC_ButterflyWing : public DS_AnimationBase {
 public:
  // world := local x pose; the frame's cull flag := frontFirst.
  void Update(DS_Frame& frame) override;

  gfx::Matrix pose = gfx::MatrixIdentity();
  std::uint8_t frontFirst = 1;
};

class AC_Butterfly : public DS_AnimationBase {
 public:
  // Takes its start position and heading from the shared random generator
  // (x, y inside the owner's bounds, then the heading).
  explicit AC_Butterfly(DS_ButterflyConstructor& owner);

  void Update(DS_Frame& frame) override;
  void OnSize(std::uint32_t size);

  DS_ButterflyConstructor* owner;
  // The wing frames' controllers: the wing frames own them, and the
  // butterfly's frame tree holds its wings, so they live as long as this.
  AC_ButterflyWing* wing1 = nullptr;
  AC_ButterflyWing* wing2 = nullptr;
  float flap = 0.0f;
  float flapRate = 100.0f;
  float flapUpper = 55.0f;
  float flapLower = -55.0f;
  gfx::Vec3 position;
  Tracker climb{50.0f, 50.0f, 250.0f};
  Tracker heading{0.0f, 0.0f, 350.0f};
  Tracker bank{0.0f, 0.0f, 50.0f};
  Tracker speed{50.0f, 50.0f, 350.0f};
  gfx::Matrix pitchUp;
  gfx::Matrix mirror = gfx::MatrixScaling(-1.0f, 1.0f, 1.0f);
  gfx::Matrix sizeScale;
  std::int32_t gliding = 0;
  std::int32_t climbing = 0;
  float lastDecision = 0.0f;
  ParamBindings<AC_Butterfly> bindings;
};

// The local time as the clock shows it: seconds since the epoch from the
// wall clock (platform/win/clock.h), broken down in the process's time zone.
// False when either step fails.
bool LocalClockTime(std::tm* out);

class AC_ClockArrow : public DS_AnimationBase {
 public:
  enum Hand : std::int32_t { kMinute = 0, kHour = 1, kSecond = 2 };
  explicit AC_ClockArrow(std::int32_t hand) : isHour(hand) {}

  // The hand's angle in degrees, clockwise from twelve.
  static float Angle(std::int32_t hand, const std::tm& local);
  // world := local x rotation about y by the angle; a failing local-time
  // query keeps the hand where it was.
  void Update(DS_Frame& frame) override;

  std::int32_t isHour;
  float lastAngle = 0.0f;
};

class AC_Static : public DS_AnimationBase {
 public:
  explicit AC_Static(DS_ClockConstructor& owner);

  // world := S x local x T.
  void Update(DS_Frame& frame) override;
  void OnSize(std::uint32_t size);
  void OnPlacement();

  DS_ClockConstructor* owner;
  gfx::Matrix S;
  gfx::Matrix T;
  ParamBindings<AC_Static> bindings;

 private:
  void PlaceSides(std::uint32_t size);
  bool placing_ = false;
};

// The time every leaf array's instances step with: the time of the last
// Advance of any such array (shared by the process, as the arrays set it
// before they update their own leaves).
float& StreamTime();

class DS_SreamAnim : public DS_AnimationBase {
 public:
  // Draws the start position (x in 0..W, y in 0..H), lateral and speedFactor.
  DS_SreamAnim(const StreamSettings& settings, float width, float height);

  void Update(DS_Frame& frame) override;
  // One step of the stream: moves the position, wraps it round the picture,
  // renews the lateral drift now and then, and sets placeMatrix.
  void StreamStep();

  const StreamSettings* settings;
  float width, height;
  gfx::Vec3 position;
  gfx::Matrix placeMatrix;
  float lateral = 0.0f;
  float lastChange = 0.0f;
  float speedFactor = 0.0f;
  float lastTime = 0.0f;
  float dt = 0.0f;
};

class DS_LeafFallAnim : public DS_SreamAnim {
 public:
  // The stream's draws, then the five (rate, angle) pairs.
  DS_LeafFallAnim(const StreamSettings& settings, float width, float height);

  // The stream step, then the tumble: world := local x M.
  void Update(DS_Frame& frame) override;

  float meshRadius = 1.0f;  // the frame's mesh radius (set by the array)
  float rate[5] = {};
  float angle[5] = {};
};

}  // namespace vel
