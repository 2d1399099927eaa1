// The mesh objects' behaviour: trackers, the butterfly's flap and flock
// size, the clock's hands against the local time (daylight saving included),
// and the leaves' stream and tumble, with values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "mesh_test_support.h"
#include "null_draw_services.h"

namespace vel {
namespace {

using namespace test;

constexpr float kPi = 3.1415927f;

TEST(TrackerTest, StepsTowardsItsTargetAndStopsThere) {
  struct Case {
    Tracker start;
    float dt;
    float value;
  } cases[] = {
      {{50, 50, 250}, 1.0f, 50},     // at its target: still, whatever the rate
      {{0, 100, 50}, 1.0f, 50},      // moving up
      {{0, 100, 50}, 3.0f, 100},     // stops at the target
      {{100, 0, -50}, 3.0f, 0},      // moving down, stops at the target
      {{0, 10, -50}, 1.0f, 10},      // a rate pointing away lands on the target at once
  };
  for (const Case& c : cases) {
    Tracker t = c.start;
    t.Step(c.dt);
    EXPECT_EQ(t.value, c.value) << c.start.value << " -> " << c.start.target << " at " << c.start.rate;
  }
  Tracker t{50, 50, 350};
  t.SetTarget(20, 0);  // keeps the size of the rate, points it down
  EXPECT_EQ(t.rate, -350.0f);
  t.SetTarget(300, 100);
  EXPECT_EQ(t.rate, 100.0f);
  t.SetTarget(-10, -40);
  EXPECT_EQ(t.rate, -40.0f);
}

class MeshObjectTest : public ::testing::Test {
 protected:
  MeshObjectTest() {
    vel::srand(77);
    context.sceneSize = {800, 600};
    context.resources = &resources;
  }
  std::unique_ptr<DS_3DObjArray> Make(DS_3D_Obj_Ctrl& item) {
    item.sceneSize = context.sceneSize;
    auto object = item.CreateObject(context);
    return std::unique_ptr<DS_3DObjArray>(static_cast<DS_3DObjArray*>(object.release()));
  }
  MeshResources resources;
  SceneContext context;
};

TEST_F(MeshObjectTest, AButterflyFlockFollowsItsCountAndRebindsTheMeshes) {
  DS_ButterflyConstructor item;
  item.count.SetRaw(3);
  auto flock = Make(item);
  ASSERT_EQ(flock->Instances().size(), 3u);
  ASSERT_EQ(flock->Meshes().size(), 2u);
  EXPECT_EQ(flock->Meshes()[0].frames->children.size(), 3u);  // bodies at the roots
  EXPECT_EQ(flock->Meshes()[1].frames->children.size(), 6u);  // two wings each
  EXPECT_TRUE(flock->Meshes()[1].twoSided);
  EXPECT_FALSE(flock->Meshes()[0].twoSided);
  flock->Item().count.SetValue(1);
  ASSERT_EQ(flock->Instances().size(), 1u);
  const DS_Frame& root = *flock->Instances()[0];
  ASSERT_EQ(flock->Meshes()[0].frames->children, std::vector<DS_Frame*>{const_cast<DS_Frame*>(&root)});
  EXPECT_EQ(flock->Meshes()[1].frames->children, root.children);
  // A hostile count is held to what a frame can carry.
  flock->Item().count.SetValue(4000000000u);
  EXPECT_EQ(flock->Instances().size(), 1000u);
}

TEST_F(MeshObjectTest, AButterflyStartsInsideItsBoundsAndItsFlapTurnsAtTheLimits) {
  DS_ButterflyConstructor item;
  item.leftFraction = 0.25f;
  item.rightFraction = 0.5f;
  item.lowerFraction = 0.5f;
  item.upperFraction = 0.75f;
  auto flock = Make(item);
  DS_Frame& root = *flock->Instances()[0];
  auto& fly = dynamic_cast<AC_Butterfly&>(*root.controller);
  EXPECT_GE(fly.position.x, 200.0f);
  EXPECT_LE(fly.position.x, 400.0f);
  EXPECT_GE(fly.position.y, 300.0f);
  EXPECT_LE(fly.position.y, 450.0f);
  DS_3D_Obj_Ctrl& clone = flock->Item();
  clone.step = 0.01f;
  // Past 55: 54 + 0.01 x 7 x 100 = 61, and the flap turns down at -160.
  fly.flap = 54.0f;
  fly.flapRate = 100.0f;
  root.UpdateTransform(nullptr);
  EXPECT_FLOAT_EQ(fly.flap, 61.0f);
  EXPECT_EQ(fly.flapRate, -160.0f);
  EXPECT_EQ(root.children[0]->flag, 1);  // wing 1 front first while up
  EXPECT_EQ(root.children[1]->flag, 0);
  // The wing pose: rotation about z by 61 degrees (and mirrored in x for wing 2).
  const gfx::Vec3 tip1 = gfx::Vec3TransformCoord({1, 0, 0}, fly.wing1->pose);
  const gfx::Vec3 tip2 = gfx::Vec3TransformCoord({1, 0, 0}, fly.wing2->pose);
  EXPECT_NEAR(tip1.x, std::cos(61.0f * kPi / 180), 1e-5f);
  EXPECT_NEAR(tip1.y, std::sin(61.0f * kPi / 180), 1e-5f);
  EXPECT_NEAR(tip2.x, -tip1.x, 1e-5f);
  EXPECT_NEAR(tip2.y, tip1.y, 1e-5f);
  // Below -55: -54 - 0.01 x 7 x 160 = -65.2, and it turns up at 100.
  fly.flap = -54.0f;
  fly.flapRate = -160.0f;
  root.UpdateTransform(nullptr);
  EXPECT_FLOAT_EQ(fly.flap, -65.2f);
  EXPECT_EQ(fly.flapRate, 100.0f);
  EXPECT_EQ(root.children[0]->flag, 0);
  EXPECT_EQ(root.children[1]->flag, 1);
}

TEST_F(MeshObjectTest, ButterfliesStayNearTheirBoundsOverAMinute) {
  DS_ButterflyConstructor item;
  item.count.SetRaw(5);
  item.leftFraction = 0.25f;
  item.rightFraction = 0.75f;
  item.lowerFraction = 0.25f;
  item.upperFraction = 0.75f;
  auto flock = Make(item);
  for (int frame = 1; frame <= 1800; ++frame) flock->Advance(static_cast<float>(frame) / 30.0f);
  for (const auto& root : flock->Instances()) {
    const auto& fly = dynamic_cast<const AC_Butterfly&>(*root->controller);
    // Turned back at the bounds: a margin of what a few seconds' flight takes.
    EXPECT_GT(fly.position.x, 200.0f - 350.0f);
    EXPECT_LT(fly.position.x, 600.0f + 350.0f);
    EXPECT_GT(fly.position.y, 150.0f - 250.0f);
    EXPECT_LT(fly.position.y, 450.0f + 250.0f);
    EXPECT_TRUE(std::isfinite(root->world.m[3][0]));
  }
}

// ---- clock ---------------------------------------------------------------------

TEST(ClockHandTest, AnglesFollowTheLocalTime) {
  struct Case {
    int h, m, s;
    float hour, minute, second;
  } cases[] = {
      {14, 45, 30, 82.5f, 273.0f, 180.0f},
      {12, 0, 0, 0.0f, 0.0f, 0.0f},
      {0, 0, 0, 0.0f, 0.0f, 0.0f},
      {10, 10, 30, 305.0f, 63.0f, 180.0f},
  };
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_hour = c.h;
    t.tm_min = c.m;
    t.tm_sec = c.s;
    EXPECT_FLOAT_EQ(AC_ClockArrow::Angle(AC_ClockArrow::kHour, t), c.hour) << c.h << ":" << c.m;
    EXPECT_FLOAT_EQ(AC_ClockArrow::Angle(AC_ClockArrow::kMinute, t), c.minute) << c.h << ":" << c.m;
    EXPECT_FLOAT_EQ(AC_ClockArrow::Angle(AC_ClockArrow::kSecond, t), c.second) << c.h << ":" << c.m;
  }
}

// Where a hand's far end lands in the picture: the disc's rim point (0, 0, 50)
// through the hand's world matrix.
gfx::Vec3 HandTip(const DS_Frame& hand) { return gfx::Vec3TransformCoord({0, 0, 50}, hand.world); }

TEST_F(MeshObjectTest, TheClockHandsPointAtTheTimeAroundItsCentre) {
  WallClockFixture wall;
  wall.Set(Utc(2026, 6, 1, 14, 45, 30));
  DS_ClockConstructor item;
  item.placement.extraA.SetRaw(500);
  item.placement.extraB.SetRaw(300);
  auto clock = Make(item);
  clock->Advance(0.0f);
  const DS_Frame& root = *clock->Instances()[0];
  ASSERT_EQ(root.children.size(), 3u);
  // The size binding placed the sides around the centre: 400 / 2 = 200.
  const MediaRectangle& p = static_cast<DS_ClockConstructor&>(clock->Item()).placement;
  EXPECT_EQ(p.left.Value(), 300);
  EXPECT_EQ(p.right.Value(), 700);
  EXPECT_EQ(p.lower.Value(), 100);
  EXPECT_EQ(p.upper.Value(), 500);
  // Hour hand: rim 50 x 0.3 + 10 = 25 units, x 400 x 0.01 = 100 px from the
  // centre at 82.5 degrees clockwise from twelve (y grows downwards).
  const gfx::Vec3 hour = HandTip(*root.children[0]);
  EXPECT_NEAR(hour.x, 500 + 100 * std::sin(82.5f * kPi / 180), 0.01f);
  EXPECT_NEAR(hour.y, 300 - 100 * std::cos(82.5f * kPi / 180), 0.01f);
  // Minute hand: (50 x 0.38 + 13) x 4 = 128 px at 273 degrees.
  const gfx::Vec3 minute = HandTip(*root.children[1]);
  EXPECT_NEAR(minute.x, 500 + 128 * std::sin(273.0f * kPi / 180), 0.01f);
  EXPECT_NEAR(minute.y, 300 - 128 * std::cos(273.0f * kPi / 180), 0.01f);
  // Second hand: (50 x 0.44 + 14) x 4 = 144 px straight down at 30 s.
  const gfx::Vec3 second = HandTip(*root.children[2]);
  EXPECT_NEAR(second.x, 500.0f, 0.01f);
  EXPECT_NEAR(second.y, 444.0f, 0.01f);
  // The dial: radius 50 x 4 = 200 px, so twelve is 200 px above the centre.
  const gfx::Vec3 twelve = gfx::Vec3TransformCoord({0, 0, 50}, root.world);
  EXPECT_NEAR(twelve.x, 500.0f, 0.01f);
  EXPECT_NEAR(twelve.y, 100.0f, 0.01f);
  // Hit test over the placement.
  EXPECT_TRUE(clock->Item().HitTest(310, 110));
  EXPECT_FALSE(clock->Item().HitTest(290, 110));
}

TEST_F(MeshObjectTest, TheClockKeepsLocalTimeAcrossADaylightSavingChange) {
  // Central European time: the clocks go from 02:00 to 03:00 at 01:00 UTC
  // on the last Sunday of March (29 March 2026) and back on 25 October.
  WallClockFixture wall("CET-1CEST,M3.5.0,M10.5.0/3");
  DS_ClockConstructor item;
  auto clock = Make(item);
  const DS_Frame& hourHand = *clock->Instances()[0]->children[0];
  struct Case {
    std::int64_t utc;
    float hourAngle;  // of the local time
  } cases[] = {
      {Utc(2026, 3, 29, 0, 30, 0), 45.0f},   // 01:30 CET
      {Utc(2026, 3, 29, 1, 30, 0), 105.0f},  // 03:30 CEST, not 02:30
      {Utc(2026, 10, 25, 0, 30, 0), 75.0f},  // 02:30 CEST
      {Utc(2026, 10, 25, 1, 30, 0), 75.0f},  // 02:30 CET again
  };
  const float r = 100.0f;  // hour hand reach at size 400 (see above)
  for (const Case& c : cases) {
    wall.Set(c.utc);
    clock->Advance(0.0f);
    const gfx::Vec3 tip = HandTip(hourHand);
    EXPECT_NEAR(tip.x, r * std::sin(c.hourAngle * kPi / 180), 0.01f) << c.utc;
    EXPECT_NEAR(tip.y, -r * std::cos(c.hourAngle * kPi / 180), 0.01f) << c.utc;
  }
}

TEST_F(MeshObjectTest, AFailingLocalTimeLeavesTheHandsAsTheyWere) {
  WallClockFixture wall;
  wall.Set(Utc(2026, 1, 1, 3, 0, 0));
  DS_ClockConstructor item;
  auto clock = Make(item);
  clock->Advance(0.0f);
  const DS_Frame& hourHand = *clock->Instances()[0]->children[0];
  const gfx::Matrix before = hourHand.world;
  wall.Set(std::nullopt);
  clock->Advance(0.0f);
  EXPECT_EQ(std::memcmp(&before, &hourHand.world, sizeof before), 0);
}

// ---- leaves ---------------------------------------------------------------------

StreamSettings Settings(std::int32_t angle, std::uint32_t itemSize, std::uint32_t spin) {
  StreamSettings s;
  s.direction.SetAngle(angle);
  s.itemSize.SetRaw(itemSize);
  s.spin.SetRaw(spin);
  return s;
}

TEST(StreamTest, ALeafPastAnEdgeComesBackAtTheOppositeOne) {
  struct Case {
    std::int32_t angle;
    gfx::Vec3 at;
    bool wrapsX;     // comes back at a fixed x (else a fixed y)
    float fixedAt;   // that coordinate
  } cases[] = {
      {270, {100, 621, 0}, false, -20},   // falling past H + g: back at the top, -g
      {90, {100, -21, 0}, false, 620},    // rising past -g: back at H + g
      {0, {821, 50, 0}, true, -20},       // right past W + g: back at -g
      {180, {-21, 50, 0}, true, 820},     // left past -g: back at W + g
  };
  for (const Case& c : cases) {
    vel::srand(5);
    const StreamSettings s = Settings(c.angle, 40, 100);
    DS_SreamAnim leaf(s, 800, 600);
    leaf.position = c.at;
    StreamTime() = 0.0f;
    leaf.lastTime = 0.0f;
    StreamTime() = 0.1f;
    DS_Frame frame;
    leaf.Update(frame);
    if (c.wrapsX) {
      EXPECT_EQ(leaf.position.x, c.fixedAt) << c.angle;
      EXPECT_GE(leaf.position.y, 0.0f);
      EXPECT_LE(leaf.position.y, 600.0f);
    } else {
      EXPECT_EQ(leaf.position.y, c.fixedAt) << c.angle;
      EXPECT_GE(leaf.position.x, 0.0f);
      EXPECT_LE(leaf.position.x, 800.0f);
    }
    EXPECT_EQ(frame.world.m[3][0], leaf.position.x);
    EXPECT_EQ(frame.world.m[3][1], leaf.position.y);
  }
}

TEST(StreamTest, ALeafMovesAlongTheStreamAtItsSpeed) {
  vel::srand(9);
  StreamSettings s = Settings(270, 40, 100);
  s.streamSpeed.SetRaw(50);
  DS_SreamAnim leaf(s, 800, 600);
  leaf.position = {100, 100, 0};
  leaf.speedFactor = 0.1f;
  StreamTime() = 1.0f;
  leaf.lastTime = 0.9f;
  DS_Frame frame;
  leaf.Update(frame);
  // b = 0.1 s x 0.1 x 50 x 50 = 25 px straight down (no sway).
  EXPECT_NEAR(leaf.position.x, 100.0f, 1e-4f);
  EXPECT_NEAR(leaf.position.y, 125.0f, 1e-4f);
  // A step is at most 0.2 s, however long the pause.
  StreamTime() = 10.0f;
  leaf.Update(frame);
  EXPECT_NEAR(leaf.position.y, 175.0f, 1e-3f);
}

TEST(StreamTest, NoSpinFreezesTheTumbleAndNoSwayChangeKeepsTheDrift) {
  vel::srand(11);
  StreamSettings s = Settings(270, 40, 0);
  s.sway.SetRaw(50);
  s.swayChange.SetRaw(0);
  DS_LeafFallAnim leaf(s, 800, 600);
  float before[5];
  std::copy(std::begin(leaf.angle), std::end(leaf.angle), before);
  const float lateral = leaf.lateral;
  const gfx::Vec3 start = leaf.position;
  DS_Frame frame;
  leaf.lastTime = 0.0f;
  for (int i = 1; i <= 100; ++i) {
    StreamTime() = static_cast<float>(i) * 0.05f;
    leaf.Update(frame);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(leaf.angle[i], before[i]);
  EXPECT_EQ(leaf.lateral, lateral);
  EXPECT_NE(leaf.position.y, start.y);
  // Each of the first three pairs is a signed value from 7 to 10; the last
  // two are 0 or a signed value from 3 to 7.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(std::fabs(leaf.rate[i]), 7.0f);
    EXPECT_LE(std::fabs(leaf.rate[i]), 10.0f);
  }
  for (int i = 3; i < 5; ++i) EXPECT_TRUE(leaf.rate[i] == 0.0f || (std::fabs(leaf.rate[i]) >= 3.0f && std::fabs(leaf.rate[i]) <= 7.0f));
}

TEST_F(MeshObjectTest, ALeafArrayMakesItsLeavesFromTheEmbeddedMesh) {
  DS_3D_in_2D_array_Constructor item;
  item.count.SetRaw(4);
  item.stream.itemSize.SetRaw(60);
  item.stream.direction.SetAngle(270);
  item.meshData.data = Bytes(SquareX(10));
  item.meshData.size = static_cast<std::uint32_t>(item.meshData.data.size());
  item.sceneSize = context.sceneSize;
  auto object = item.CreateObject(context);
  auto& leaves = dynamic_cast<DS_3D_in_2D_array&>(*object);
  ASSERT_EQ(leaves.Leaves().size(), 4u);
  EXPECT_NEAR(leaves.Mesh().radius, 10.0f * std::sqrt(2.0f), 1e-3f);
  leaves.Advance(0.0f);
  // Scaled to itemSize / 2 = 30 px of radius, so the square's corner
  // (10, 0, 10) sits 30 px from the leaf's position whatever the tumble.
  for (const auto& leaf : leaves.Leaves()) {
    const auto& fall = dynamic_cast<const DS_LeafFallAnim&>(*leaf->controller);
    const gfx::Vec3 corner = gfx::Vec3TransformCoord({10, 0, 10}, leaf->world);
    const gfx::Vec3 centre = gfx::Vec3TransformCoord({0, 0, 0}, leaf->world);
    const gfx::Vec3 d = corner - centre;
    EXPECT_NEAR(std::sqrt(gfx::Vec3Dot(d, d)), 30.0f, 1e-3f);
    EXPECT_GE(fall.position.x, 0.0f);
    EXPECT_LE(fall.position.x, 800.0f);
  }
  // An array without a mesh or texture makes its leaves and draws nothing.
  DS_3D_in_2D_array_Constructor empty;
  empty.count.SetRaw(2);
  auto none = empty.CreateObject(context);
  none->Advance(1.0f);
  NullDrawServices services;
  none->Render(services);
  EXPECT_EQ(dynamic_cast<DS_3D_in_2D_array&>(*none).Mesh().Draw().triangleCount, 0u);
}

}  // namespace
}  // namespace vel
