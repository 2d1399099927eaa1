// Flock steering: fish turning at the bounds and re-picking their speed,
// birds kept flying, ghosts placed anew while hidden.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_test_support.h"
#include "particles/flocks.h"

namespace vel {
namespace {

class FlockTest : public test::ParticleTest {
 protected:
  // One 20-pixel fish (half extents 10) at a known place and velocity.
  std::unique_ptr<DS_SpriteArrayObj> OneFish(DS_FishConstructor& fish, gfx::Vec3 at, gfx::Vec3 velocity) {
    fish.particleCount.SetValue(1);
    fish.spriteSize.SetValue(20);
    auto obj = MakeObject(fish);
    SpriteParticle& p = obj->sprites.particles[0];
    p.position = at;
    p.velocity = velocity;
    p.halfWidth = velocity.x < 0 ? -10.0f : 10.0f;
    return obj;
  }
  float now = 0.0f;
};

TEST_F(FlockTest, AFishLeavesSidewaysCompletelyBeforeItTurnsAndUnmirrors) {
  DS_FishConstructor fish;
  auto obj = OneFish(fish, {15, 300, 0}, {-50, 0, 0});
  const SpriteParticle& p = obj->sprites.particles[0];
  // Still swimming left while any part of it is inside the left bound.
  for (int i = 0; i < 4; ++i) {
    Run(*obj, 1, 0.1f, now);
    ASSERT_LT(p.velocity.x, 0.0f) << i;
    ASSERT_LT(p.halfWidth, 0.0f);
  }
  Run(*obj, 2, 0.1f, now);  // x = -15: wholly outside
  EXPECT_GT(p.velocity.x, 0.0f);
  EXPECT_EQ(p.halfWidth, 10.0f);
  EXPECT_LT(p.position.x, -10.0f);
}

TEST_F(FlockTest, AFishTurnsVerticallyAsSoonAsAnEdgeCrosses) {
  DS_FishConstructor fish;
  auto obj = OneFish(fish, {400, 14, 0}, {0, -20, 0});
  const SpriteParticle& p = obj->sprites.particles[0];
  Run(*obj, 1, 0.1f, now);  // y = 12: lower edge at 2, still inside
  EXPECT_LT(p.velocity.y, 0.0f);
  Run(*obj, 2, 0.1f, now);  // lower edge below 0
  EXPECT_GT(p.velocity.y, 0.0f);
  EXPECT_GT(p.position.y, 5.0f);
}

TEST_F(FlockTest, NewSpeedsKeepTheDirectionAndStayWithinTheLimits) {
  context.sceneSize = {100000, 100000};
  DS_FishConstructor fish;
  fish.speedX = 10.0f;
  fish.speedY = 5.0f;
  auto obj = OneFish(fish, {50000, 50000, 0}, {-7, 1, 0});
  const SpriteParticle& p = obj->sprites.particles[0];
  int changes = 0;
  float last = p.velocity.x;
  for (int i = 0; i < 300; ++i) {
    Run(*obj, 1, 0.1f, now);
    ASSERT_LE(p.velocity.x, 0.0f);
    ASSERT_LE(std::abs(p.velocity.x), 10.0f);
    ASSERT_LE(std::abs(p.velocity.y), 5.0f);
    ASSERT_LT(p.halfWidth, 0.0f);  // the re-pick leaves the mirror alone
    changes += p.velocity.x != last;
    last = p.velocity.x;
  }
  // About one re-pick in two seconds of local time.
  EXPECT_GE(changes, 6);
  EXPECT_LE(changes, 24);
}

TEST_F(FlockTest, WithoutHorizontalSpeedFishStandStillAndAreNotMirrored) {
  DS_FishConstructor fish;
  fish.speedX = 0.0f;
  fish.particleCount.SetValue(20);
  fish.spriteSize.SetValue(20);
  auto obj = MakeObject(fish);
  std::vector<float> xs;
  for (const SpriteParticle& p : obj->sprites.particles) {
    EXPECT_GT(p.halfWidth, 0.0f);
    xs.push_back(p.position.x);
  }
  Run(*obj, 50, 0.1f, now);
  for (std::size_t k = 0; k < xs.size(); ++k) EXPECT_EQ(obj->sprites.particles[k].position.x, xs[k]);
}

TEST_F(FlockTest, FishCreatedSwimmingLeftAreMirrored) {
  DS_FishConstructor fish;
  fish.particleCount.SetValue(40);
  fish.spriteSize.SetValue(20);
  auto obj = MakeObject(fish);
  int left = 0;
  for (const SpriteParticle& p : obj->sprites.particles) {
    EXPECT_EQ(p.velocity.x < 0.0f, p.halfWidth < 0.0f);
    EXPECT_GE(p.position.x, 0.0f);
    EXPECT_LE(p.position.x, 800.0f);
    left += p.velocity.x < 0.0f;
  }
  EXPECT_GT(left, 5);
  EXPECT_LT(left, 35);
}

TEST_F(FlockTest, BirdsKeepFlyingAtLeastAtSeventyPercent) {
  DS_BirdConstructor bird;
  bird.speedX = 100.0f;
  bird.speedY = 50.0f;
  auto obj = OneFish(bird, {400, 300, 0}, {-20, -25, 0});
  const SpriteParticle& p = obj->sprites.particles[0];
  Run(*obj, 1, 0.1f, now);
  // vy = 0.7 x 50 + (-25) x 0.3 / 0.7.
  EXPECT_NEAR(p.velocity.y, 0.4857143f * 50.0f, 1e-3f);
  EXPECT_LT(p.velocity.x, -70.0f + 1e-3f);
  EXPECT_GE(p.velocity.x, -100.0f);
}

TEST_F(FlockTest, HiddenGhostsAreReplacedEveryFrameAndFadeWithTheTimeLine) {
  DS_GhostConstructor ghost;
  ghost.particleCount.SetValue(10);
  ghost.spriteSize.SetValue(20);
  ghost.timeLine.mode.SetValue(1);  // a fresh cycle starts in its hidden phase
  auto obj = MakeObject(ghost);
  ASSERT_EQ(obj->SpriteProp().timeLine.Kind(), kPhaseInvisible);
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<SpriteParticle> before = obj->sprites.particles;
    Run(*obj, 1, 0.01f, now);
    for (std::size_t k = 0; k < before.size(); ++k) {
      const SpriteParticle& p = obj->sprites.particles[k];
      EXPECT_GT(std::abs(p.position.x - before[k].position.x) + std::abs(p.position.y - before[k].position.y), 2.0f);
      EXPECT_EQ(p.fade, 0.0f);
      EXPECT_EQ(p.colour >> 24, 0u);
    }
  }
  // Always visible: full fade, the alpha byte of 50 % transparency.
  obj->SpriteProp().timeLine.mode.SetValue(0);
  Run(*obj, 1, 0.01f, now);
  for (const SpriteParticle& p : obj->sprites.particles) EXPECT_EQ(p.colour >> 24, 127u);
}

}  // namespace
}  // namespace vel
