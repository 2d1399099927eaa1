/*
 * Checks the state a view item keeps between frames and what happens to it when the item is cloned
 * into a runtime object. Absolute times go into AdvanceClock and come out as capped, speed-scaled
 * steps; fractions times the scene size become pixel bounds, which write their own snapped
 * fractions back. CreateObject hands the object a clone, so settings carry over while clocks start
 * again at zero. The last tests follow calls on the object to that clone. Pixel results need
 * LayOut first, because the scene size is what fractions are multiplied by.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scene/scene_item.h"
#include "scene/scene_context.h"
#include "scene_test_items.h"

namespace vel {
namespace {

using test::RecordingObj;
using test::LayOut;
using test::TestViewItem;

// --- The item clock ---

struct ClockCase {
  const char* what;
  std::uint32_t speedPercent;
  std::vector<float> times;  // AdvanceClock arguments in order
  float clock;               // expected clock afterwards
  float step;                // expected last step
  float rawStep;             // expected last raw step
};

// The scaled step is min(|t - lastTime|, 0.2) * speedPercent * 0.02, while the raw step is capped
// at 0.1 on its own. A first time of 10 at speed 100 gives 0.2 * 100 * 0.02 = 0.4 beside a raw
// step of 0.1. Going from 5.0 back to 4.9 counts as 0.1, after 0.2 for the first jump, so the
// clock reads 0.3.
TEST(ItemClockTest, StepIsTheClampedTimeDifferenceScaledBySpeed) {
  const ClockCase cases[] = {
      {"speed 0 never advances", 0, {0.5f, 1.0f, 7.0f}, 0.0f, 0.0f, 0.1f},
      {"speed 50 is real time", 50, {0.01f, 0.02f, 0.03f}, 0.03f, 0.01f, 0.01f},
      {"speed 100 runs twice as fast", 100, {0.01f, 0.02f, 0.03f}, 0.06f, 0.02f, 0.01f},
      {"a pause advances by at most 0.2 s at speed 50", 50, {0.05f, 5.05f}, 0.25f, 0.2f, 0.1f},
      {"a pause at speed 100", 100, {10.0f}, 0.4f, 0.4f, 0.1f},
      {"a backwards jump still steps forward", 50, {5.0f, 4.9f}, 0.3f, 0.1f, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewItem item;
    item.speedPercent.SetValue(c.speedPercent);
    for (float t : c.times) item.AdvanceClock(t);
    EXPECT_NEAR(item.clock, c.clock, 1e-5f);
    EXPECT_NEAR(item.step, c.step, 1e-6f);
    EXPECT_NEAR(item.rawStep, c.rawStep, 1e-6f);
    // The full time is remembered even when the step was capped; otherwise the rest of a pause
    // would be caught up over the following frames.
    EXPECT_EQ(item.lastTime, c.times.back());
  }
}

TEST(ItemClockTest, ResetThenFarTimeAdvancesByOneClampedStep) {
  TestViewItem item;
  item.speedPercent.SetValue(75);
  for (float t = 0.0f; t < 10.0f; t += 0.1f) item.AdvanceClock(t);
  ASSERT_GT(item.clock, 1.0f);

  item.ResetTimeLine();
  EXPECT_EQ(item.clock, 0.0f);
  EXPECT_EQ(item.step, 0.0f);
  EXPECT_EQ(item.rawStep, 0.0f);
  EXPECT_EQ(item.lastTime, 0.0f);

  // lastTime is 0 again, so the difference is 123 and the cap of 0.2 applies: 0.2 * 75 * 0.02 =
  // 0.3.
  item.AdvanceClock(123.0f);
  EXPECT_FLOAT_EQ(item.clock, 0.2f * 75.0f * 0.02f);
}

// --- Bounds, fractions and the scene size ---

TEST(BoundsTest, FractionTimesSceneSizeIsRoundedToFloatThenTruncated) {
  struct Case {
    float fraction;
    std::int32_t upper;
    float snapped;  // the fraction the binding gives back
  };
  const Case cases[] = {
      {0.5883333f, 706, 0.5883333f},  // 705.99997 is 706.0f in single precision
      {0.588f, 705, 0.5875f},         // 705.6 truncates down
      {1.0f, 1200, 1.0f},
      {0.0f, 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    TestViewItem item;
    LayOut(item, 1600, 1200);
    // Set after LayOut, which has already computed bounds from the default fractions, so the
    // bounds have to be updated again.
    item.upperFraction = c.fraction;
    item.UpdatePixelBounds();
    EXPECT_EQ(item.bounds.upper.Value(), c.upper);
    // Updating the bounds writes the fraction back through the bound: 0.588 gives pixel 705, and
    // 705 / 1200 is 0.5875.
    EXPECT_EQ(item.upperFraction, c.snapped);
  }
}

TEST(BoundsTest, ChangingABoundSetsItsFraction) {
  TestViewItem item;
  LayOut(item, 1600, 1200);
  item.bounds.left.SetValue(400);
  item.bounds.right.SetValue(1200);
  item.bounds.lower.SetValue(300);
  item.bounds.upper.SetValue(600);
  EXPECT_EQ(item.leftFraction, 0.25f);
  EXPECT_EQ(item.rightFraction, 0.75f);
  EXPECT_EQ(item.lowerFraction, 0.25f);
  EXPECT_EQ(item.upperFraction, 0.5f);
  // Divided in double precision and stored as float.
  item.bounds.upper.SetValue(706);
  EXPECT_EQ(item.upperFraction, static_cast<float>(706.0 / 1200.0));
}

TEST(BoundsTest, WithoutASceneSizeTheFractionsStayAsTheyAre) {
  TestViewItem item;
  LayOut(item, 0, 0);
  item.leftFraction = 0.1f;
  item.rightFraction = 0.9f;
  item.lowerFraction = 0.2f;
  item.upperFraction = 0.8f;
  // With a size of 0 there is nothing to divide by, so this bound must not write 50 / 0 into
  // leftFraction.
  item.bounds.left.SetValue(50);
  item.UpdatePixelBounds();  // every bound becomes 0
  EXPECT_EQ(item.bounds.right.Value(), 0);
  EXPECT_EQ(item.leftFraction, 0.1f);
  EXPECT_EQ(item.rightFraction, 0.9f);
  EXPECT_EQ(item.lowerFraction, 0.2f);
  EXPECT_EQ(item.upperFraction, 0.8f);
  // A clone made then keeps them too.
  auto clone = CloneAs(item);
  EXPECT_EQ(clone->rightFraction, 0.9f);
  EXPECT_EQ(clone->upperFraction, 0.8f);
}

TEST(BoundsTest, ScreenRectSpansTheFractionsOfTheSceneSize) {
  TestViewItem item;
  LayOut(item, 1000, 500);
  item.leftFraction = 0.1f;
  item.rightFraction = 0.5f;
  item.lowerFraction = 0.2f;
  item.upperFraction = 1.0f;
  // Works from the fractions, not the pixel bounds, which still date from LayOut. Left is 0.1 *
  // 1000 = 100 and upper is 1.0 * 500 = 500; v is 1 at the upper edge.
  const ScreenQuad q = item.GetScreenRect();
  const float expected[4][4] = {{100, 500, 0, 1}, {100, 100, 0, 0}, {500, 500, 1, 1}, {500, 100, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q.vertices[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(q.vertices[i].y, expected[i][1]) << i;
    EXPECT_EQ(q.vertices[i].u, expected[i][2]) << i;
    EXPECT_EQ(q.vertices[i].v, expected[i][3]) << i;
  }
}

// --- Copying for Clone ---

TEST(CloneTest, CopiesSettingsSnapsFractionsAndRecomputesBounds) {
  TestViewItem item;
  LayOut(item, 1600, 1200);
  item.name = u"Lighting bolt 3";
  item.speedPercent.SetValue(80);
  item.viewFlag = 1;
  item.timeLine.mode.SetValue(1);
  item.timeLine.StepLocalTime(3.0f, nullptr);
  // Stored pixels that disagree with the fractions, and a centre point.
  item.bounds.extraA.SetRaw(11);
  item.bounds.extraB.SetRaw(12);
  item.bounds.right.SetRaw(1);
  item.leftFraction = 0.1f;
  item.rightFraction = 0.30001f;
  item.lowerFraction = 0.0f;
  item.upperFraction = 0.5883333f;
  // Gives the source a running clock, so that zeros in the clone show a reset and not just an
  // unused item.
  item.AdvanceClock(1.0f);

  const auto clone = CloneAs(item);
  EXPECT_EQ(clone->name, u"Lighting bolt 3");
  EXPECT_EQ(clone->speedPercent.Value(), 80u);
  EXPECT_EQ(clone->viewFlag, 1);
  EXPECT_EQ(clone->timeLine.mode.Value(), 1);
  // Bounds from the fractions; the centre is not copied.
  EXPECT_EQ(clone->bounds.left.Value(), 160);
  // 0.30001 * 1600 is 480.016, cut to 480, and the raw 1 is ignored; 480 / 1600 then gives the
  // snapped 0.3 below.
  EXPECT_EQ(clone->bounds.right.Value(), 480);
  EXPECT_EQ(clone->bounds.upper.Value(), 706);
  EXPECT_EQ(clone->bounds.extraA.Value(), 0);
  EXPECT_EQ(clone->bounds.extraB.Value(), 0);
  // Fractions snapped to whole pixels.
  EXPECT_EQ(clone->leftFraction, 0.1f);
  EXPECT_EQ(clone->rightFraction, 0.3f);
  EXPECT_EQ(clone->upperFraction, 0.5883333f);
  // A fresh clock and a fresh time line cycle.
  EXPECT_EQ(clone->clock, 0.0f);
  EXPECT_EQ(clone->lastTime, 0.0f);
  EXPECT_EQ(clone->timeLine.LocalTime(), 0.0f);
  EXPECT_EQ(clone->timeLine.cycle->current, 0u);
  // The clone's bindings are its own: changing it leaves the source alone.
  clone->bounds.left.SetValue(800);
  EXPECT_EQ(clone->leftFraction, 0.5f);
  EXPECT_EQ(item.leftFraction, 0.1f);
  item.bounds.left.SetValue(0);
  EXPECT_EQ(clone->leftFraction, 0.5f);
}

TEST(CloneTest, TwoObjectsFromOneItemShareNoClock) {
  TestViewItem item;
  LayOut(item, 800, 600);
  SceneContext context;
  auto a = item.CreateObject(context);
  auto b = item.CreateObject(context);
  auto& ca = static_cast<TestViewItem&>(*a->Constructor());
  auto& cb = static_cast<TestViewItem&>(*b->Constructor());
  ASSERT_NE(&ca, &cb);
  ca.AdvanceClock(0.1f);
  // The time line passes its local time on to the object given here, which records it; b must see
  // nothing of either step.
  ca.timeLine.StepLocalTime(2.0f, a.get());
  EXPECT_EQ(cb.clock, 0.0f);
  EXPECT_EQ(cb.timeLine.LocalTime(), 0.0f);
  EXPECT_EQ(static_cast<RecordingObj&>(*a).times, std::vector<float>{2.0f});
}

// --- The runtime object base ---

class LayeredItem final : public DS_ViewObjCtrl {
 public:
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<LayeredItem>(*this); }
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext&) override { return std::make_unique<RecordingObj>(Clone()); }
  // Differs from the base layer 3, so a forwarded answer can be told from a default one.
  int GetLayer() override { return 7; }
  // Reached through the object's Reserved8; keeps the caller so the test can see that the object
  // passes itself.
  int Reserved13(DS_ABObj* object) override {
    seen = object;
    return 42;
  }
  DS_ABObj* seen = nullptr;
};

TEST(RuntimeObjectTest, BaseSlotsForwardToTheConstructor) {
  LayeredItem item;
  SceneContext context;
  auto obj = item.CreateObject(context);
  EXPECT_EQ(obj->reserved, 0);
  EXPECT_EQ(obj->enabled, 1);
  EXPECT_EQ(obj->GetLayer(), 7);
  EXPECT_EQ(obj->Reserved8(), 42);
  // Looked up in the object's own constructor, because `item` is a separate copy whose `seen`
  // stays null.
  EXPECT_EQ(static_cast<LayeredItem*>(obj->Constructor())->seen, obj.get());
  EXPECT_EQ(obj->UsesSceneCopy(), 0);
  EXPECT_FALSE(obj->HitTest(context, {10, 10}));
  obj->SetEnabled(0);
  EXPECT_EQ(obj->enabled, 0);

  auto& clone = static_cast<LayeredItem&>(*obj->Constructor());
  clone.AdvanceClock(0.1f);
  clone.timeLine.StepLocalTime(5.0f, obj.get());
  obj->ResetTimeLine();
  EXPECT_EQ(clone.clock, 0.0f);
  EXPECT_EQ(clone.timeLine.LocalTime(), 0.0f);

  // An object without a constructor answers with the base values.
  RecordingObj bare;
  EXPECT_EQ(bare.GetLayer(), 3);
  EXPECT_EQ(bare.Reserved8(), 0);
  // Passes by not touching the null constructor.
  bare.ResetTimeLine();
}

TEST(RuntimeObjectTest, ConstructorSlotDefaults) {
  TestViewItem item;
  EXPECT_EQ(item.GetLayer(), 3);
  EXPECT_EQ(item.OnMouseMove(1, 2), 0);
  EXPECT_EQ(item.Reserved12(0), 0);
  EXPECT_EQ(item.Reserved13(nullptr), 0);
  EXPECT_FALSE(item.HitTest(1.0f, 1.0f));
  const ItemIcon icon = item.GetIcon();
  EXPECT_EQ(icon.image, nullptr);
  EXPECT_EQ(icon.a, 0);
  EXPECT_EQ(icon.b, 0);
  EXPECT_EQ(icon.frameWidth, 1.0f);
}

}  // namespace
}  // namespace vel
