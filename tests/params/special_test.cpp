/*
 * Covers the parameters that compute something from their value: colours, directions, sectors,
 * rectangles, quads and random durations. The tests of random results seed the shared generator,
 * predict the draws, seed it again and run the code. They therefore fix not only the results but
 * also how many numbers are drawn and in which order, so an extra draw in the code under test
 * breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "params/color.h"
#include "params/duration.h"
#include "params/random.h"
#include "params/spatial.h"
#include "test_controls.h"

namespace vel {
namespace {

// Pi is rounded, so a sine or cosine that should be 0 comes out as a tiny number instead; exact
// comparison would fail at 90 or 180 degrees.
constexpr float kTol = 1e-6f;

void ExpectNear(const gfx::Vec4& got, const gfx::Vec4& want) {
  EXPECT_NEAR(got.x, want.x, kTol);
  EXPECT_NEAR(got.y, want.y, kTol);
  EXPECT_NEAR(got.z, want.z, kTol);
  EXPECT_NEAR(got.w, want.w, kTol);
}

TEST(MediaColor, ColorToVectorForms) {
  // Red fills the lowest byte and green the next: 255 + 51 * 256 is 0x33FF.
  const std::uint32_t c = MakeColorRef(255, 51, 0);  // red in the low byte
  EXPECT_EQ(c, 0x000033FFu);
  EXPECT_EQ(ColorToVector(c), (gfx::Vec3{1.0f, 0.2f, 0.0f}));
  EXPECT_EQ(ColorToVector(c, 0.75f), (gfx::Vec4{1.0f, 0.2f, 0.0f, 0.75f}));
  // The type of the second argument picks the meaning of alpha: a float is taken as it is, a byte
  // is divided by 255, so 51 gives 0.2.
  EXPECT_EQ(ColorToVector(c, std::uint8_t{51}), (gfx::Vec4{1.0f, 0.2f, 0.0f, 0.2f}));
  // The reserved byte does not leak into any channel.
  EXPECT_EQ(ColorToVector(0xFF000000u), (gfx::Vec3{0, 0, 0}));
}

TEST(MediaDirection, VectorsFromDegrees) {
  struct Case {
    std::uint32_t degrees;
    gfx::Vec4 direction, normal;
  };
  // The normal is the direction turned a further 90 degrees: (x, y) becomes (-y, x). Angles from
  // 360 wrap round.
  const Case cases[] = {
      {0, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {90, {0, 1, 0, 0}, {-1, 0, 0, 0}},
      {180, {-1, 0, 0, 0}, {0, -1, 0, 0}},
      {270, {0, -1, 0, 0}, {1, 0, 0, 0}},
      {360, {1, 0, 0, 0}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const MediaDirection d(c.degrees);
    ExpectNear(d.Direction(), c.direction);
    ExpectNear(d.Normal(), c.normal);
  }
}

TEST(MediaDirection, VectorsFollowConstructionAndCopy) {
  MediaDirection d(0);
  d.SetValue(90);  // as a reader would: the loaded item keeps its vectors
  ExpectNear(d.Direction(), {1, 0, 0, 0});
  const MediaDirection clone(d);  // the runtime object's copy sees the value read
  ExpectNear(clone.Direction(), {0, 1, 0, 0});
  d.UpdateVectors();
  ExpectNear(d.Normal(), {-1, 0, 0, 0});
}

TEST(MediaSector, RandomDirectionStaysInTheSector) {
  MediaSector s(90, 10);
  vel::srand(11);
  for (int i = 0; i < 200; ++i) {
    const gfx::Vec3 v = s.RandomDirection();
    EXPECT_NEAR(std::hypot(v.x, v.y), 1.0f, 1e-5f);
    EXPECT_EQ(v.z, 0.0f);
    // Sector centre 90 maps to 360 - 90 = 270 degrees, i.e. straight down.
    const double deg = std::atan2(static_cast<double>(v.y), static_cast<double>(v.x)) * 180.0 / 3.14159265358979;
    // atan2 answers in -180 to 180, so 270 shows up as -90. The spread of 10 applies to both
    // sides, and 1e-3 allows for rounding.
    EXPECT_NEAR(deg, -90.0, 10.0 + 1e-3);
  }
  // One draw per call: the angle is the one the shared generator dictates.
  vel::srand(11);
  const float c = RandomRange(-10.0f, 10.0f);
  vel::srand(11);
  const gfx::Vec3 v = s.RandomDirection();
  const float theta = (360.0f - (90.0f + c)) * kSinglePi / 180.0f;
  // Exact equality holds because theta is built with the same float operations as in the code
  // under test. Reordering that arithmetic there can change the last bit and fail here.
  EXPECT_EQ(v.x, std::cos(theta));
  EXPECT_EQ(v.y, std::sin(theta));
}

TEST(MediaRectangle, ContainsIncludesBounds) {
  MediaRectangle r;
  r.left.SetValue(10);
  r.right.SetValue(20);
  r.lower.SetValue(5);
  r.upper.SetValue(15);
  struct Case {
    float x, y;
    bool inside;
  };
  const Case cases[] = {
      {10, 5, true},      {20, 15, true},     {10, 15, true},      {15, 10, true},
      {9.99f, 10, false}, {20.01f, 10, false}, {15, 4.99f, false}, {15, 15.01f, false},
  };
  // Window x = scene x / 2 + 100, window y = scene y / 2 + 50.
  const MediaRectangle::WindowToScene toScene = [](float x, float y) {
    return gfx::Vec2{(x - 100.0f) * 2.0f, (y - 50.0f) * 2.0f};
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.ContainsScene(c.x, c.y), c.inside) << c.x << "," << c.y;
    // The point is first turned into window coordinates, so toScene must bring it back: scene (10,
    // 5) goes in as (105, 52.5). Rounding on the way is far smaller than the 0.01 by which the
    // outside points miss.
    EXPECT_EQ(r.Contains(c.x / 2 + 100.0f, c.y / 2 + 50.0f, toScene), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(r.Contains(c.x, c.y, nullptr), c.inside);  // no conversion: already scene pixels
  }
}

TEST(MediaQuad, FromCentreAndRandomPoint) {
  MediaQuad q;
  test::CountingControl watch[4];
  for (int i = 0; i < 4; ++i) watch[i].Watch(q.corners[i]);
  // Width 4 and height 6 give x = 10 - 2 and 10 + 2, y = 20 - 3 and 20 + 3. Corners run lower
  // before upper, left pair first.
  q.SetFromCentre({10, 20, 3}, 4, 6);
  EXPECT_EQ(q.corners[0].Value(), (gfx::Vec3{8, 17, 3}));
  EXPECT_EQ(q.corners[1].Value(), (gfx::Vec3{8, 23, 3}));
  EXPECT_EQ(q.corners[2].Value(), (gfx::Vec3{12, 17, 3}));
  EXPECT_EQ(q.corners[3].Value(), (gfx::Vec3{12, 23, 3}));
  q.SetFromCentre({10, 20, 3}, 4, 6);
  q.SetFromCentre({10, 20, 3}, 4, 2);  // corners 0..3 all move in y
  // The first and third calls count. The second sets equal corners and stays silent.
  for (const auto& w : watch) EXPECT_EQ(w.count, 2);

  vel::srand(5);
  // x must be drawn before y, as RandomPoint does. The ranges come from the last corners, and z is
  // 0 although the corners lie at 3.
  const float x = RandomRange(8, 12);
  const float y = RandomRange(19, 21);
  vel::srand(5);
  EXPECT_EQ(q.RandomPoint(), (gfx::Vec3{x, y, 0}));
}

TEST(RandomDuration, Value) {
  // The first draws from seed 1 are 41 and 18467.
  struct Case {
    std::uint32_t min, max;
    bool random;
    float seconds;
    bool draws;
  };
  // Times are in hundredths: min + draw mod (max - min + 1). With 100 to 200 the draw 41 gives
  // 141, or 1.41 s. Equal bounds still use up a draw.
  const Case cases[] = {
      {100, 100, true, 1.0f, true},
      {100, 200, true, 1.41f, true},           // 41 mod 101
      {100, 120, true, 1.20f, true},           // 41 mod 21
      {250, 900, false, 2.5f, false},          // fixed
      {300, 200, true, 3.0f, false},           // max below min: min, no draw
      {0, 0xFFFFFFFFu, true, 0.41f, true},     // full range: no zero divisor
      {0xFFFFFFFFu, 0xFFFFFFFFu, true, 42949672.95f, true},
  };
  for (const Case& c : cases) {
    RandomDuration d;
    d.min.SetValue(c.min);
    d.max.SetValue(c.max);
    d.random = c.random;
    vel::srand(1);
    EXPECT_FLOAT_EQ(d.Value(), c.seconds) << c.min << ".." << c.max;
    // The next number shows whether Value drew one: 18467 is the second output after seed 1, 41
    // the first.
    EXPECT_EQ(vel::rand(), c.draws ? 18467 : 41) << c.min << ".." << c.max;
  }
}

TEST(RandomDuration, DefaultsAndCopy) {
  RandomDuration d;
  EXPECT_EQ(d.min.Value(), 100u);
  EXPECT_EQ(d.max.Value(), 100u);
  EXPECT_TRUE(d.random);
  d.max.SetValue(300);
  d.random = false;
  const RandomDuration copy(d);
  EXPECT_EQ(copy.max.Value(), 300u);
  EXPECT_FALSE(copy.random);
  // The copy has its own undo record and nothing else on the list.
  EXPECT_EQ(copy.max.Observers().size(), 1u);
}

}  // namespace
}  // namespace vel
