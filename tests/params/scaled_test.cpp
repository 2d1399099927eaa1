#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "params/random.h"
#include "params/scaled.h"
#include "test_controls.h"

namespace vel {
namespace {

TEST(ScaledView, TimeParamIsInSeconds) {
  struct Case {
    std::uint32_t hundredths;
    float seconds;
  };
  for (const Case& c : {Case{100000, 1000.0f}, Case{50, 0.5f}, Case{0, 0.0f}, Case{1, 0.01f}}) {
    TimeParam t(c.hundredths);
    EXPECT_FLOAT_EQ(t.Seconds(), c.seconds) << c.hundredths;
    TimeParam later;
    later.SetValue(c.hundredths);
    EXPECT_FLOAT_EQ(later.Result(), c.seconds) << c.hundredths;
  }
}

TEST(ScaledView, ByteView) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float scale, offset;
    std::uint32_t value;
    uchar expected;
  };
  const Case cases[] = {
      {-2.55f, 255.0f, 0, 255},  // an alpha byte from a percentage
      {-2.55f, 255.0f, 100, 0},
      {-2.55f, 255.0f, 50, 127},  // 127.5 truncated
      {1.0f, -1.0f, 0, 255},      // negative sums keep their low byte
      {1.0f, -256.5f, 0, 0},      // -256 after truncation toward zero
      {1.0f, 0.0f, 300, 44},
      {1.0f, 0.0f, 0xFFFFFFFFu, 0},  // 2^32 as a float
      {1e30f, 0.0f, 7, 0},           // beyond every integer
      {1.0f, kNaN, 3, 0},
      {-1e30f, -1e30f, 9, 0},
  };
  for (const Case& c : cases) {
    UINTSclaleTo<uchar> view(c.value, c.scale, c.offset);
    EXPECT_EQ(view.Result(), c.expected) << c.scale << " " << c.offset << " " << c.value;
  }
}

TEST(ScaledView, FollowsValueScaleAndOffset) {
  UINTSclaleTo<float> view(4);
  EXPECT_FLOAT_EQ(view.Result(), 4.0f);
  view.SetValue(10);
  EXPECT_FLOAT_EQ(view.Result(), 10.0f);
  view.SetScaleOffset(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(view.Result(), 6.0f);
  view.SetScale(2.0f);
  view.SetOffset(-1.0f);
  EXPECT_FLOAT_EQ(view.Result(), 19.0f);
  // Undo record first, the view's own control second.
  ASSERT_EQ(view.Observers().size(), 2u);
  EXPECT_EQ(view.Observers()[0], &view.UndoRecord());
  EXPECT_EQ(view.Observers()[1], static_cast<MediaControl*>(&view));
  // An undo goes through the view as well.
  view.UndoRecord().Commit();
  view.SetValue(20);
  view.UndoRecord().Undo();
  EXPECT_FLOAT_EQ(view.Result(), 19.0f);
}

TEST(ScaledView, CopyObservesItselfAndOutlivesSource) {
  auto src = std::make_unique<MediaFloat<unsigned int>>(8, 0.25f, 3.0f);
  test::CountingControl c;
  c.Watch(*src);
  MediaFloat<unsigned int> copy(*src);
  src.reset();
  EXPECT_FLOAT_EQ(copy.Result(), 5.0f);
  EXPECT_EQ(copy.Target(), &copy);
  EXPECT_EQ(copy.Observers().size(), 2u);
  copy.SetValue(12);
  EXPECT_FLOAT_EQ(copy.Result(), 6.0f);
  EXPECT_EQ(c.count, 0);
}

TEST(MediaSpeedParam, AdvanceClampsPausesAndBackwardClocks) {
  MediaSpeedParam speed(10);  // 10 units per second
  struct Step {
    float t;
    float distance;
  };
  const Step steps[] = {
      {0.0f, 0.0f},
      {0.1f, 1.0f},
      {5.1f, 3.0f},  // a 5 s pause counts as 0.2 s
      {3.0f, 3.0f},  // the clock went backwards: nothing
      {3.1f, 4.0f},
  };
  for (const Step& s : steps) {
    speed.Advance(s.t);
    EXPECT_NEAR(speed.Distance(), s.distance, 1e-5f) << s.t;
    EXPECT_EQ(speed.LastTime(), s.t);
  }
  MediaSpeedParam copy(speed);
  EXPECT_EQ(copy.Distance(), speed.Distance());
  EXPECT_EQ(copy.LastTime(), speed.LastTime());
  EXPECT_EQ(copy.Step(), speed.Step());
}

TEST(PerSecondCounter, CountsWholeEventsAndDropsTheRest) {
  PerSecondCounter counter(2);  // two per second
  struct Step {
    float t;
    int count;
    float lastTime;
  };
  const Step steps[] = {
      {0.25f, 0, 0.0f}, {0.49f, 0, 0.0f},  // fractions carry over while nothing is due
      {0.5f, 1, 0.5f},
      {2.2f, 3, 2.2f},  // 1.7 s: 3.4 events, 0.4 lost
      {2.5f, 0, 2.2f},  // would be 1 had the 0.4 been kept
      {1.0f, -2, 1.0f},  // backwards: nothing due, clock restarts
  };
  for (const Step& s : steps) {
    EXPECT_EQ(counter.Count(s.t), s.count) << s.t;
    EXPECT_EQ(counter.LastTime(), s.lastTime) << s.t;
  }
  PerSecondCounter copy(counter);
  EXPECT_EQ(copy.LastTime(), 1.0f);
}

TEST(PerSecondCounterRnd, CountsAroundTheRate) {
  vel::srand(7);
  PerSecondCounterRnd counter(10);
  std::vector<int> counts;
  for (int i = 1; i <= 2000; ++i) counts.push_back(counter.Count(static_cast<float>(i) * 0.125f));
  // 1.25 due each call: n = 1, one draw, mod 2n + 1.
  vel::srand(7);
  int lo = 99, hi = -1;
  for (int got : counts) {
    EXPECT_EQ(got, vel::rand() % 3);
    lo = std::min(lo, got);
    hi = std::max(hi, got);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
}

TEST(PerSecondCounterRnd, NothingDueStillDraws) {
  for (float dt : {0.01f, -5.0f}) {  // too early; clock went backwards
    vel::srand(3);
    vel::rand();
    vel::rand();
    const int third = vel::rand();
    vel::srand(3);
    PerSecondCounterRnd counter(2);
    counter.Count(10.0f);  // the first draw, lastTime 10
    EXPECT_EQ(counter.Count(10.0f + dt), 0) << dt;
    EXPECT_EQ(vel::rand(), third) << dt;
  }
}

}  // namespace
}  // namespace vel
