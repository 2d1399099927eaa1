// Flows at the edges of their bounds (wrap, reflect, wait), rain recycled by
// its twinkle, and counts that follow the time line.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "particle_test_support.h"
#include "particles/flow.h"

namespace vel {
namespace {

// One 20-pixel particle flowing right at 100 pixels per second over the
// 800 x 600 scene, from (770, 300); a frame of 0.1 s moves it 10 pixels.
class FlowEdgeTest : public test::ParticleTest {
 protected:
  FlowEdgeTest() {
    flow.particleCount.SetValue(1);
    flow.spriteSize.SetValue(20);
    flow.flowSpeed = 100.0f;
  }

  DS_BoundControl& Right() { return flow.boundControls[DS_BoundControl::kRight]; }

  void Start() {
    obj = MakeObject(flow);
    ASSERT_NE(obj, nullptr);
    Particle().position = {770.0f, 300.0f, 0.0f};
  }
  SpriteParticle& Particle() { return obj->sprites.particles[0]; }

  struct Frame {
    float x, y, fade;
    std::int32_t boundIndex, entering;
    std::uint8_t held;
  };
  std::vector<Frame> Record(int frames) {
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
      Run(*obj, 1, 0.1f, now);
      const SpriteParticle& p = Particle();
      out.push_back({p.position.x, p.position.y, p.fade, p.boundIndex, p.entering, p.held});
    }
    return out;
  }

  DS_FlowConstructor flow;
  std::unique_ptr<DS_SpriteArrayObj> obj;
  float now = 0.0f;
};

TEST_F(FlowEdgeTest, WrapWithZeroTimesComesBackAtTheOppositeSideAndFlowsOn) {
  Start();
  const auto frames = Record(30);
  const auto placed = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.entering == 1; });
  ASSERT_NE(placed, frames.end());
  // Faded out beyond the right edge first, then in again one pixel inside the left.
  EXPECT_TRUE(std::any_of(frames.begin(), placed, [](const Frame& f) { return f.fade == 0.0f && f.x > 810.0f; }));
  EXPECT_FLOAT_EQ(placed->x, -9.0f);
  EXPECT_GE(placed->y, 0.0f);
  EXPECT_LE(placed->y, 600.0f);
  // Free again at full fade, moving right.
  const Frame& last = frames.back();
  EXPECT_EQ(last.boundIndex, -1);
  EXPECT_EQ(last.entering, 0);
  EXPECT_EQ(last.fade, 1.0f);
  EXPECT_GT(last.x, 100.0f);
  for (auto f = placed + 3; f + 1 != frames.end(); ++f) EXPECT_NEAR((f + 1)->x - f->x, 10.0f, 1e-3f);
}

TEST_F(FlowEdgeTest, WrapFadesOutHoldsAndFadesInAtTheSetTimes) {
  Right().fadeOutMs.SetValue(500);  // 0.2 per 0.1 s frame
  Right().fadeInMs.SetValue(200);   // 0.5 per frame
  Right().minHoldMs.SetValue(300);
  Right().maxHoldMs.SetValue(300);
  Start();
  const auto frames = Record(40);
  std::vector<float> fades;
  for (const Frame& f : frames) fades.push_back(f.fade);
  const auto firstDrop = std::find_if(fades.begin(), fades.end(), [](float f) { return f < 1.0f; });
  ASSERT_NE(firstDrop, fades.end());
  const std::vector<float> out(firstDrop, firstDrop + 5);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.8f - 0.2f * static_cast<float>(i), 1e-4f);

  const auto placed = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.entering == 1; });
  ASSERT_NE(placed, frames.end());
  // Held in place for 0.3 s (the last held frame starts the fade-in), then
  // fully in while it moves.
  int still = 0;
  auto f = placed;
  for (; f + 1 != frames.end() && (f + 1)->x == placed->x; ++f) ++still;
  EXPECT_GE(still, 3);
  EXPECT_LE(still, 4);
  EXPECT_EQ(placed->fade, 0.0f);
  EXPECT_FLOAT_EQ(f->fade, 0.5f);
  EXPECT_FLOAT_EQ((f + 1)->fade, 1.0f);
  EXPECT_EQ(frames.back().boundIndex, -1);
}

TEST_F(FlowEdgeTest, ReflectTurnsTheFlowBackAtTheEdge) {
  Right().mode.SetValue(DS_BoundControl::kReflect);
  Start();
  const auto frames = Record(20);
  for (const Frame& f : frames) EXPECT_LE(f.x, 800.0f);
  EXPECT_EQ(Particle().aux.x, -1.0f);
  EXPECT_EQ(Particle().boundIndex, -1);
  EXPECT_NEAR(frames.back().x - frames[frames.size() - 2].x, -10.0f, 1e-3f);
  EXPECT_LT(frames.back().x, 700.0f);
}

TEST_F(FlowEdgeTest, WaitHoldsTheParticleJustOutsideThenSendsItBack) {
  Right().mode.SetValue(DS_BoundControl::kWait);
  Right().minHoldMs.SetValue(1000);
  Right().maxHoldMs.SetValue(1000);
  Start();
  const auto frames = Record(30);
  const int atEdge = static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const Frame& f) {
    return f.held == 1 && f.x == 809.0f;  // right + half width - 1
  }));
  EXPECT_GE(atEdge, 9);
  EXPECT_LE(atEdge, 11);
  EXPECT_EQ(Particle().held, 0);
  EXPECT_EQ(Particle().boundIndex, -1);
  EXPECT_EQ(Particle().aux.x, -1.0f);
  EXPECT_NEAR(frames.back().x - frames[frames.size() - 2].x, -10.0f, 1e-3f);
}

TEST_F(FlowEdgeTest, WithoutSpeedOrSpreadParticlesStayPut) {
  flow.flowSpeed = 0.0f;
  flow.spread.SetValue(5);
  flow.spread.SetValue(0);
  Start();
  const auto frames = Record(10);
  for (const Frame& f : frames) {
    EXPECT_EQ(f.x, 770.0f);
    EXPECT_EQ(f.y, 300.0f);
  }
}

TEST_F(FlowEdgeTest, MirroringOrientationFollowsTheMotion) {
  flow.angle.SetValue(180);  // flowing toward -x
  flow.orientation.SetValue(DS_FlowConstructor::kMirrorByX);
  Start();
  Record(1);
  EXPECT_EQ(Particle().axisX.x, -1.0f);
  EXPECT_EQ(Particle().axisY.y, 1.0f);
}

class RainTest : public test::ParticleTest {};

TEST_F(RainTest, DropsAreRecycledByTheirTwinkleAndNeverWrapped) {
  DS_RainConstructor rain;
  rain.particleCount.SetValue(200);
  rain.spriteSize.SetValue(10);
  rain.twinkleRate = 2.0f;
  rain.alphaMin = 0.3f;
  auto obj = MakeObject(rain);
  std::vector<float> lastY;
  for (const SpriteParticle& p : obj->sprites.particles) lastY.push_back(p.position.y);
  int recycled = 0, outside = 0;
  float now = 0.0f;
  for (int frame = 0; frame < 200; ++frame) {
    Run(*obj, 1, 0.05f, now);
    for (std::size_t k = 0; k < lastY.size(); ++k) {
      const SpriteParticle& p = obj->sprites.particles[k];
      ASSERT_EQ(p.entering, 0) << "wrapped at frame " << frame;
      ASSERT_EQ(p.held, 0);
      ASSERT_GE(p.fade, 0.3f);
      ASSERT_LE(p.fade, 1.0f);
      recycled += p.position.y < lastY[k];  // rain falls toward +y: a drop up means a new drop
      outside += p.position.y > 600.0f + 20.0f;
      lastY[k] = p.position.y;
    }
  }
  EXPECT_GT(recycled, 200);
  EXPECT_GT(outside, 0);  // drops that left the bounds were not brought back
}

TEST_F(RainTest, DropsFallAlongTheFlowAndStandAlongIt) {
  DS_RainConstructor rain;
  rain.particleCount.SetValue(1);
  auto obj = MakeObject(rain);
  const SpriteParticle& p = obj->sprites.particles[0];
  // Angle 270 falls toward +y; the drop's y axis points the same way.
  EXPECT_NEAR(p.axisY.x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.axisY.y, 1.0f, 1e-5f);
  const float y = p.position.y;
  float now = 0.0f;
  Run(*obj, 1, 0.01f, now);
  EXPECT_GT(p.position.y, y);
}

class FlowCountTest : public test::ParticleTest {};

TEST_F(FlowCountTest, TheDrawnCountFollowsTheTimeLinesVisibility) {
  struct CountCase {
    std::uint32_t count;
    float cycleTime;  // the interval fades in from 0 to 10 s
    std::uint32_t drawn;
  };
  for (const CountCase c : {CountCase{100, 5.0f, 50}, CountCase{100, 20.0f, 0}, CountCase{1, 20.0f, 1},
                            CountCase{0, 5.0f, 0}}) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.cycleTime);
    DS_FlowConstructor flow;
    flow.flowSpeed = 50.0f;
    flow.particleCount.SetValue(c.count);
    flow.timeLine.mode.SetValue(2);
    flow.timeLine.AddInterval({0.0f, 10.0f, 10.0f, 10.0f});
    auto obj = MakeObject(flow);
    obj->SpriteProp().timeLine.cycleTime = c.cycleTime;
    EXPECT_EQ(obj->SpriteProp().GetCount(), c.drawn);
    EXPECT_EQ(obj->DrawRecord().quadCount, c.drawn);
    // Every record keeps moving, drawn or not.
    const std::vector<SpriteParticle> before = obj->sprites.particles;
    float now = 0.0f;
    Run(*obj, 1, 0.1f, now);
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NE(obj->sprites.particles[k].position.x, before[k].position.x);
  }
}

}  // namespace
}  // namespace vel
