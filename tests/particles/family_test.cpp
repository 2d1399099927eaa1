// The compact particle systems: lightning pauses, grass and flower sway,
// static placement, discharge frames, god ray lean, and which of them the
// time line fades.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "canvas/view_manager.h"
#include "particle_test_support.h"
#include "particles/family.h"
#include "particles/flocks.h"

namespace vel {
namespace {

using test::FakePicture;

class FamilyTest : public test::ParticleTest {
 protected:
  // Run advances this clock, so tests can read the current time from it after each call. gtest
  // builds a new fixture for each test, so it starts at 0 every time.
  float now = 0.0f;
};

// Gives the slope that belongs to a lean: an axisY of (tan d, 1) is tilted d degrees from the
// vertical. Three degrees give about 0.052.
float TanDegrees(float d) { return std::tan(d * kSinglePi / 180.0f); }

TEST_F(FamilyTest, LightningFlashesOnTheFirstFrameThenPausesFromTheHiddenRange) {
  DS_LightingConstructor bolt;
  bolt.spriteSize.SetValue(100);
  auto obj = MakeObject(bolt);
  // A reference into the particle array, so it follows the particle from frame to frame, but only
  // as long as the array is not reallocated.
  const SpriteParticle& p = obj->sprites.particles[0];
  EXPECT_EQ(p.fade, 0.0f);
  Run(*obj, 1, 0.02f, now);
  EXPECT_EQ(p.fade, 1.0f);
  EXPECT_EQ(p.colour >> 24, 255u);

  int bolts = 1;
  // Negative until the first bolt has ended. The ASSERT below uses this to make sure that a new
  // bolt follows only after an end was seen.
  float endedAt = -1.0f;
  float prev = p.fade;
  for (int frame = 0; frame < 3000; ++frame) {  // 60 s
    Run(*obj, 1, 0.02f, now);
    if (prev > 0.0f && p.fade == 0.0f) {
      endedAt = now;
      // The pause is already set in the frame in which the bolt goes out, and is then compared
      // with the gap that really follows.
      const float pause = p.eventInterval;
      EXPECT_GE(pause, 1.0f);
      EXPECT_LE(pause, 5.0f);
      // Pauses come in whole hundredths of a second: 2.37 s gives 237. The tolerance absorbs float
      // rounding.
      EXPECT_NEAR(pause * 100.0f, std::round(pause * 100.0f), 1e-2f);
    }
    if (prev == 0.0f && p.fade == 1.0f) {
      ++bolts;
      ASSERT_GE(endedAt, 0.0f);
      const float gap = now - endedAt;
      EXPECT_GE(gap, 1.0f);
      // A bolt can only start on a frame, so the gap may overrun the pause by up to one 0.02 s
      // step; the rest of the 0.03 is for rounding.
      EXPECT_LE(gap, 5.0f + 0.03f);
      // A new bolt lies wholly inside the bounds.
      EXPECT_GE(p.position.x, 50.0f - 1e-3f);
      // Size 100 means a half extent of 50, so in the 800 x 600 scene the centre may lie from 50
      // to 750 across and from 50 to 550 up.
      EXPECT_LE(p.position.x, 750.0f + 1e-3f);
      EXPECT_GE(p.position.y, 50.0f - 1e-3f);
      EXPECT_LE(p.position.y, 550.0f + 1e-3f);
    }
    prev = p.fade;
  }
  // The pauses are random, so the limits are loose. With pauses of 5 s, fewer than 12 fit beside
  // their flashes into 60 s; 40 bolts would need one every 1.5 s.
  EXPECT_GE(bolts, 8);
  EXPECT_LE(bolts, 40);
}

TEST_F(FamilyTest, OnlySomeClassesAreFadedByTheirTimeLine) {
  struct FadeCase {
    const char* what;
    std::function<std::unique_ptr<DS_BaseSpriteProp>()> make;
    std::int32_t speedMode;
    // 0x7F is half of 255, cut down to 127, and marks a class that the time line fades; 0xFF marks
    // one it leaves alone.
    std::uint32_t alpha;  // of 0xFF at visibility 0.5
  };
  const FadeCase cases[] = {
      {"fish", [] { return std::make_unique<DS_FishConstructor>(); }, 0, 0x7F},
      {"lightning", [] { return std::make_unique<DS_LightingConstructor>(); }, 1, 0xFF},
      {"grass at speed mode 2", [] { return std::make_unique<DS_GrassConstructor>(); }, 2, 0xFF},
      {"grass at speed mode 1", [] { return std::make_unique<DS_GrassConstructor>(); }, 1, 0x7F},
      {"flower at speed mode 0", [] { return std::make_unique<DS_FlowerConstructor>(); }, 0, 0xFF},
      {"flower at speed mode 1", [] { return std::make_unique<DS_FlowerConstructor>(); }, 1, 0x7F},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = c.make();
    item->timeLine.speedMode.SetValue(c.speedMode);
    item->timeLine.mode.SetValue(2);
    // The interval fades in from 0 to 10 s, so the cycle time of 5 s set next gives a visibility
    // of 5 / 10 = 0.5.
    item->timeLine.AddInterval({0.0f, 10.0f, 10.0f, 10.0f});
    item->timeLine.cycleTime = 5.0f;
    EXPECT_EQ(item->ApplyVisibility(0xFF336699u), (c.alpha << 24) | 0x336699u);
  }
}

TEST_F(FamilyTest, GrassBladesStandOnTheUpperBoundAndLeanInAWave) {
  DS_GrassConstructor grass;
  grass.particleCount.SetValue(1);
  grass.spriteSize.SetValue(40);
  auto obj = MakeObject(grass);
  const SpriteParticle& p = obj->sprites.particles[0];
  // A blade stays rooted, so its velocity carries other values: z the x of its root, y its phase
  // in the wave.
  const float root = p.velocity.z;
  const float phase = p.velocity.y;
  // The bound is at 600 and half the blade's size is 20, so the centre sits at 580.
  EXPECT_FLOAT_EQ(p.position.y, 580.0f);
  EXPECT_EQ(std::abs(p.axisX.x), 1.0f);
  bool leftward = false, rightward = false;
  for (int i = 0; i < 80; ++i) {
    // Taken before the step, because the new lean is worked out from where the blade stood in the
    // previous frame.
    const float x = p.position.x;
    Run(*obj, 1, 0.1f, now);
    const float b = std::sin(obj->SpriteProp().clock + phase + x / 800.0f * 2.0f * kSinglePi);
    EXPECT_NEAR(p.axisY.x, TanDegrees(b * 3.0f), 1e-4f);
    EXPECT_EQ(p.axisY.y, 1.0f);
    // The centre moves against the lean so that the foot stays put: centre + 20 x axisY is always
    // (root, 600). A slope of 0.05 moves the centre one pixel.
    EXPECT_NEAR(p.position.x, root - 20.0f * p.axisY.x, 1e-3f);
    leftward |= p.axisY.x < -0.01f;
    rightward |= p.axisY.x > 0.01f;
  }
  EXPECT_TRUE(leftward && rightward);
}

TEST_F(FamilyTest, FlowersSwayAboutTheirFootWithTheSpriteSpeed) {
  DS_FlowerConstructor flower;
  flower.spriteSize.SetValue(40);
  flower.placement.extraA.SetValue(400);
  flower.placement.extraB.SetValue(300);
  auto obj = MakeObject(flower);
  const SpriteParticle& p = obj->sprites.particles[0];
  for (int i = 0; i < 30; ++i) {
    Run(*obj, 1, 0.1f, now);
    // Unlike grass, the sway is driven by the distance of the sprite speed and not by the clock,
    // and it reaches 1.5 degrees, not 3.
    const float c = TanDegrees(std::sin(obj->SpriteProp().speed.Distance()) * 1.5f);
    EXPECT_NEAR(p.axisY.x, c, 1e-4f);
    EXPECT_NEAR(p.position.x, 400.0f - 20.0f * c, 1e-3f);
    EXPECT_NEAR(p.position.y, 300.0f, 1e-3f);
  }
  // Thirty steps of 0.1 s add up to 3, so the default speed covers one unit per second.
  EXPECT_NEAR(obj->SpriteProp().speed.Distance(), 3.0f, 1e-3f);
}

TEST_F(FamilyTest, AStaticObjectsPlacementBecomesItsBoundingBox) {
  struct PlaceCase {
    std::uint32_t rotation, pictureW, pictureH;
    std::int32_t left, right, lower, upper;
  };
  // The box encloses the turned picture, with fractions dropped. At 30 degrees a 100 x 100 picture
  // has half extents of 50 x (0.866 + 0.5) = 68.3, so left is 331.7, cut to 331. A 200 x 100
  // picture is first fitted to 100 x 50, which gives 55.8 across and 46.7 up.
  for (const PlaceCase c : {PlaceCase{0, 100, 100, 350, 450, 250, 350}, PlaceCase{30, 100, 100, 331, 468, 231, 368},
                            PlaceCase{30, 200, 100, 344, 455, 253, 346}}) {
    SCOPED_TRACE(c.rotation);
    SCOPED_TRACE(c.pictureW);
    // The case is captured by copy because the picture source stays in use after the loop, when c
    // no longer exists.
    UsePictures({[c](const DS_ImageFileLink&) { return FakePicture(c.pictureW, c.pictureH); }, {}, {}});
    DS_StatObjConstructor obj;
    obj.spriteSize.SetValue(100);
    obj.rotation.SetValue(c.rotation);
    obj.placement.extraA.SetValue(400);
    obj.placement.extraB.SetValue(300);
    auto runtime = MakeObject(obj);
    auto& placed = dynamic_cast<DS_StatObjConstructor&>(runtime->SpriteProp());
    EXPECT_EQ(placed.placement.left.Value(), c.left);
    EXPECT_EQ(placed.placement.right.Value(), c.right);
    EXPECT_EQ(placed.placement.lower.Value(), c.lower);
    EXPECT_EQ(placed.placement.upper.Value(), c.upper);
    const ScreenQuad rect = placed.GetScreenRect();
    EXPECT_EQ(rect.vertices[1].x, static_cast<float>(c.left));
    EXPECT_EQ(rect.vertices[2].y, static_cast<float>(c.upper));
    // It never moves.
    const gfx::Vec3 at = runtime->sprites.particles[0].position;
    Run(*runtime, 5, 0.1f, now);
    EXPECT_EQ(runtime->sprites.particles[0].position, at);
    // The pointer hits it inside the box only (window and scene coincide
    // without a mapping).
    EXPECT_TRUE(runtime->HitTest(context, Point{400, 300}));
    // The edges belong to the box, and its corner counts as a hit even when the turned picture
    // does not reach it. One pixel further left misses.
    EXPECT_TRUE(runtime->HitTest(context, Point{c.left, c.upper}));
    EXPECT_FALSE(runtime->HitTest(context, Point{c.left - 1, 300}));
  }
  // Window points reach it through the view manager: the 800 x 600 scene
  // fitted into a 400 x 300 window shows scene point (400, 300) at (200, 150).
  ViewManager view;
  view.SetupView(CanvasPicture{nullptr, 800, 600, 0.75f}, 400, 300, PicturePosition::Fit, false);
  // The lambda refers to the local view, so hit tests through this context must happen while view
  // is alive.
  context.windowToScene = [&view](float x, float y) { return view.TargetToScene(x, y); };
  DS_StatObjConstructor obj;
  obj.spriteSize.SetValue(100);
  obj.placement.extraA.SetValue(400);
  obj.placement.extraB.SetValue(300);
  auto runtime = MakeObject(obj);
  EXPECT_TRUE(runtime->HitTest(context, Point{200, 150}));
  // The last picture (200 x 100) makes the box 344..455 x 253..346.
  EXPECT_TRUE(runtime->HitTest(context, Point{180, 140}));   // scene (360, 280)
  EXPECT_FALSE(runtime->HitTest(context, Point{170, 150}));  // scene (340, 300)
  // This window point maps to scene (800, 600), outside the box. It did hit in the loop above, so
  // the test fails if the mapping is ignored.
  EXPECT_FALSE(runtime->HitTest(context, Point{400, 300}));
}

TEST_F(FamilyTest, DischargeFramesFollowEachOtherAtRandom) {
  DS_DischargeConstructor discharge;
  discharge.frameCount = 4;
  std::set<std::uint32_t> seen;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::uint32_t frame = i % 4;
    const std::uint32_t next = discharge.NextFrame(frame);
    EXPECT_NE(next, frame);
    EXPECT_LT(next, 4u);
    // Frame 2 is asked about 50 times in the 200 rounds, enough for each of the other three frames
    // to turn up as its successor.
    if (frame == 2) seen.insert(next);
  }
  EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 1, 3}));
  discharge.frameCount = 1;
  // With a single frame there is no other to pick, so the same one comes back.
  EXPECT_EQ(discharge.NextFrame(0), 0u);

  // Drawn as an image strip: every switch picks another frame.
  discharge.frameCount = 4;
  discharge.animated = 1;
  // At 20 frames per second a picture lasts 0.05 s, so every 0.1 s step below is long enough to
  // require a switch.
  discharge.framesPerSecond = 20.0f;
  auto obj = MakeObject(discharge);
  std::vector<PCT> v(4);
  std::uint32_t last = obj->sprites.frame;
  int switches = 0;
  for (int i = 0; i < 40; ++i) {
    Run(*obj, 1, 0.1f, now);
    obj->sprites.WriteQuads(v.data());
    if (obj->sprites.frame != last) ++switches;
    EXPECT_EQ(i == 0 || obj->sprites.frame != last, true) << i;
    last = obj->sprites.frame;
  }
  EXPECT_EQ(switches, 40);
}

TEST_F(FamilyTest, FogBouncesByItsCentreAndTurnsAFixedAnglePerFrame) {
  DS_FogConstructor fog;
  fog.spriteSize.SetValue(100);
  auto obj = MakeObject(fog);
  SpriteParticle& p = obj->sprites.particles[0];
  p.position = {805, -3, 0};  // centre beyond the right and the lower bound
  // The velocity points further out on both axes, so the changed signs below can only come from
  // the bounce.
  p.velocity = {10, -10, 0};
  const float turn = std::atan2(p.spin.m[0][1], p.spin.m[0][0]);
  EXPECT_LE(std::abs(turn), 0.004f);
  const float before = std::atan2(p.axisX.y, p.axisX.x);
  Run(*obj, 3, 0.1f, now);
  EXPECT_LT(p.velocity.x, 0.0f);
  EXPECT_GT(p.velocity.y, 0.0f);
  // The turn is counted per frame and not per second: three frames give three turns, at most 0.012
  // radians, whatever their length.
  EXPECT_NEAR(std::atan2(p.axisX.y, p.axisX.x) - before, 3.0f * turn, 1e-5f);
  EXPECT_GE(p.fade, 0.2f);
  EXPECT_LE(p.fade, 1.0f);
}

TEST_F(FamilyTest, SparklesSwellWithTheirFade) {
  DS_SparkleConstructor sparkle;
  sparkle.spriteSize.SetValue(40);
  sparkle.twinkleRate = 0.5f;
  auto obj = MakeObject(sparkle);
  const SpriteParticle& p = obj->sprites.particles[0];
  for (int i = 0; i < 20; ++i) {
    Run(*obj, 1, 0.1f, now);
    // The base of 10 is a quarter of the sprite size. At a fade of 0.5 the half width is 15 and
    // the half height 10 + 0.5 x 15 / 2 = 13.75.
    EXPECT_FLOAT_EQ(p.halfWidth, 10.0f * (1.0f + p.fade));
    EXPECT_FLOAT_EQ(p.halfHeight, 10.0f + p.fade * p.halfWidth / 2.0f);
  }
}

TEST_F(FamilyTest, GodRaysLeanByTheirAngleFromTheVertical) {
  struct RayCase {
    std::uint32_t angle;
    float lean;  // axisY.x
  };
  // The lean is tan(angle - 90 degrees): 80 gives tan(-10) = -0.176. Angles 180 degrees apart,
  // such as 80 and 260, describe the same line and lean alike.
  for (const RayCase c : {RayCase{90, 0.0f}, RayCase{270, 0.0f}, RayCase{80, -0.1763270f}, RayCase{100, 0.1763270f},
                          RayCase{260, -0.1763270f}}) {
    SCOPED_TRACE(c.angle);
    DS_GodRayConstructor ray;
    ray.rayAngle.SetValue(c.angle);
    ray.spriteSize.SetValue(60);
    auto obj = MakeObject(ray);
    const SpriteParticle& p = obj->sprites.particles[0];
    EXPECT_NEAR(p.axisY.x, c.lean, 1e-4f);
    EXPECT_EQ(p.halfWidth, 30.0f);
    // Only the width follows the sprite size. The height spans the whole 600 pixel scene, which is
    // why the centre is at 300.
    EXPECT_EQ(p.halfHeight, 300.0f);
    EXPECT_EQ(p.position.y, 300.0f);
  }
}

}  // namespace
}  // namespace vel
