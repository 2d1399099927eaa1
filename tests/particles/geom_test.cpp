// The particle pool and its quads: records that only grow, the quad corners
// and texture coordinates, image-strip and multi-frame pictures, static
// layouts, and what reaches the device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "sprites/particle_geom.h"
#include "sprites/sprite_array_obj.h"
#include "null_draw_services.h"
#include "test_device.h"
#include "particle_test_support.h"
#include "particles/family.h"
#include "particles/flocks.h"
#include "platform/gfx/device.h"

namespace vel {
namespace {

using test::FakePicture;
using test::TestSprite;

class PoolTest : public test::ParticleTest {};

TEST_F(PoolTest, RecordsOnlyGrowWhileTheCountMoves) {
  DS_FishConstructor fish;
  fish.particleCount.SetValue(50);
  fish.spriteSize.SetValue(20);
  auto obj = MakeObject(fish);
  ASSERT_NE(obj, nullptr);
  auto& prop = obj->SpriteProp();
  EXPECT_EQ(obj->sprites.particles.size(), 50u);
  EXPECT_EQ(obj->sprites.QuadCount(), 50u);

  // Lowering draws fewer quads; all 50 records keep moving.
  const std::vector<SpriteParticle> before = obj->sprites.particles;
  prop.particleCount.SetValue(10);
  EXPECT_EQ(obj->sprites.particles.size(), 50u);
  EXPECT_EQ(obj->sprites.QuadCount(), 10u);
  EXPECT_EQ(obj->DrawRecord().quadCount, 10u);
  float now = 0.0f;
  Run(*obj, 3, 0.1f, now);
  for (std::size_t k = 10; k < 50; ++k) EXPECT_NE(obj->sprites.particles[k].position, before[k].position) << k;

  // Back to 50 creates nothing new; 0 leaves everything as it is.
  prop.particleCount.SetValue(50);
  EXPECT_EQ(obj->sprites.particles.size(), 50u);
  prop.particleCount.SetValue(0);
  EXPECT_EQ(obj->sprites.QuadCount(), 50u);
  EXPECT_EQ(obj->DrawRecord().quadCount, 0u);
  prop.particleCount.SetValue(60);
  EXPECT_EQ(obj->sprites.particles.size(), 60u);
}

TEST_F(PoolTest, AHostileCountIsHeldToWhatOneArrayHolds) {
  DS_FishConstructor fish;
  fish.particleCount.SetValue(4000000000u);
  auto obj = MakeObject(fish);
  EXPECT_EQ(obj->sprites.particles.size(), ParticleGeomArray::kMaxQuads);
  EXPECT_LE(obj->DrawRecord().quadCount, ParticleGeomArray::kMaxQuads);
}

TEST_F(PoolTest, NewRecordsTakeSizeColourAndTwinkleFromTheSpriteProperties) {
  UsePictures({[](const DS_ImageFileLink&) { return FakePicture(200, 100); }, {}, {}});
  TestSprite sprite;
  sprite.spriteSize.SetValue(40);
  sprite.scaleMin = sprite.scaleMax = 1.5f;
  sprite.twinkleRate = 0.25f;
  sprite.transparency.SetValue(50);     // alpha byte 127
  sprite.colour.SetValue(0x00332211u);  // red 0x11, green 0x22, blue 0x33
  sprite.particleCount.SetValue(8);
  auto obj = std::make_unique<DS_SpriteArrayObj>(CloneAs<DS_BaseSpriteProp>(sprite), context);
  for (const SpriteParticle& p : obj->sprites.particles) {
    EXPECT_FLOAT_EQ(p.aspect, 0.5f);
    EXPECT_FLOAT_EQ(p.halfWidth, 30.0f);  // the longer side is 1.5 x 40
    EXPECT_FLOAT_EQ(p.halfHeight, 15.0f);
    EXPECT_EQ(p.colour, 0x7F112233u);
    EXPECT_EQ(std::abs(p.twinkleRate), 0.25f);
    EXPECT_EQ(p.boundIndex, -1);
    EXPECT_EQ(p.fade, 1.0f);
  }
}

TEST_F(PoolTest, AnImageStripMakesOneFrameNarrower) {
  UsePictures({[](const DS_ImageFileLink&) { return FakePicture(400, 100); }, {}, {}});
  TestSprite sprite;
  sprite.spriteSize.SetValue(40);
  sprite.animated = 1;
  sprite.frameCount = 4;
  auto obj = std::make_unique<DS_SpriteArrayObj>(CloneAs<DS_BaseSpriteProp>(sprite), context);
  const SpriteParticle& p = obj->sprites.particles.front();
  EXPECT_FLOAT_EQ(p.aspect, 1.0f);  // 100 / 400 x 4 frames
  EXPECT_FLOAT_EQ(p.halfWidth, 20.0f);
}

// --- Quads ---

struct QuadCase {
  const char* what;
  float halfWidth;
  gfx::Vec3 axisX, axisY;
  bool flipU, flipV;
  std::array<gfx::Vec2, 4> corners;  // vertices 4k .. 4k+3
  std::array<gfx::Vec2, 4> uv;
};

TEST_F(PoolTest, QuadCornersAndTexCoordsMatchTheRecord) {
  // Centre (100, 50), half extents 10 and 5, u from 0.1 to 0.9, v from 0.2 to 0.7.
  // C = p - hw a - hh b, ex = 2 hw a, ey = 2 hh b: C + ey, C, C + ex + ey, C + ex.
  const QuadCase cases[] = {
      {"upright", 10, {1, 0, 0}, {0, 1, 0}, false, false,
       {{{90, 55}, {90, 45}, {110, 55}, {110, 45}}}, {{{0.1f, 0.7f}, {0.1f, 0.2f}, {0.9f, 0.7f}, {0.9f, 0.2f}}}},
      {"turned", 10, {0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, false, false,
       {{{90, 45}, {98, 39}, {102, 61}, {110, 55}}}, {{{0.1f, 0.7f}, {0.1f, 0.2f}, {0.9f, 0.7f}, {0.9f, 0.2f}}}},
      {"mirrored by a negative half width", -10, {1, 0, 0}, {0, 1, 0}, false, false,
       {{{110, 55}, {110, 45}, {90, 55}, {90, 45}}}, {{{0.1f, 0.7f}, {0.1f, 0.2f}, {0.9f, 0.7f}, {0.9f, 0.2f}}}},
      {"both flips", 10, {1, 0, 0}, {0, 1, 0}, true, true,
       {{{90, 55}, {90, 45}, {110, 55}, {110, 45}}}, {{{0.9f, 0.2f}, {0.9f, 0.7f}, {0.1f, 0.2f}, {0.1f, 0.7f}}}},
  };
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestSprite sprite;
    sprite.flipU.SetValue(c.flipU);
    sprite.flipV.SetValue(c.flipV);
    ParticleGeomArray array;
    array.Attach(sprite, 1.0f);
    ASSERT_EQ(array.particles.size(), 1u);
    SpriteParticle& p = array.particles[0];
    p.position = {100, 50, 0};
    p.halfWidth = c.halfWidth;
    p.halfHeight = 5;
    p.axisX = c.axisX;
    p.axisY = c.axisY;
    p.uRange = {0.1f, 0.9f};
    p.vRange = {0.2f, 0.7f};
    p.colour = 0x80FF0000u;
    std::vector<PCT> v(4);
    array.WriteQuads(v.data());
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(v[i].x, c.corners[i].x, 1e-4);
      EXPECT_NEAR(v[i].y, c.corners[i].y, 1e-4);
      EXPECT_EQ(v[i].z, 0.0f);
      EXPECT_FLOAT_EQ(v[i].u, c.uv[i].x);
      EXPECT_FLOAT_EQ(v[i].v, c.uv[i].y);
      EXPECT_EQ(v[i].colour, 0x80FF0000u);  // always visible: unchanged
    }
  }
}

TEST_F(PoolTest, QuadColoursCarryTheTimeLinesVisibility) {
  TestSprite sprite;
  sprite.timeLine.mode.SetValue(2);
  sprite.timeLine.AddInterval({0.0f, 10.0f, 10.0f, 10.0f});
  sprite.timeLine.cycleTime = 5.0f;  // half way through the fade-in
  ParticleGeomArray array;
  array.Attach(sprite, 1.0f);
  array.particles[0].colour = 0xFF123456u;
  std::vector<PCT> v(4);
  array.WriteQuads(v.data());
  EXPECT_EQ(v[0].colour, 0x7F123456u);
}

TEST_F(PoolTest, AnImageStripAdvancesAtMostOneFramePerFill) {
  TestSprite sprite;
  sprite.animated = 1;
  sprite.frameCount = 4;
  sprite.framesPerSecond = 10.0f;
  sprite.particleCount.SetValue(3);
  ParticleGeomArray array;
  array.Attach(sprite, 1.0f);
  std::vector<PCT> v(12);
  const auto uOfQuad = [&](int k) { return v[4 * k + 1].u; };

  sprite.clock = 0.05f;  // not yet a tenth of a second
  array.WriteQuads(v.data());
  EXPECT_EQ(array.frame, 0u);
  sprite.clock = 0.5f;  // five intervals late: still one frame
  array.WriteQuads(v.data());
  EXPECT_EQ(array.frame, 1u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(uOfQuad(k), 0.25f);
    EXPECT_FLOAT_EQ(v[4 * k + 2].u, 0.5f);
  }
  sprite.clock = 0.61f;
  array.WriteQuads(v.data());
  EXPECT_EQ(array.frame, 2u);
  // A clock that was reset starts the frame timer again.
  sprite.clock = 0.0f;
  array.WriteQuads(v.data());
  EXPECT_EQ(array.frame, 2u);
  EXPECT_EQ(array.frameTime, 0.0f);
  // At 0 frames per second the frame never moves.
  sprite.framesPerSecond = 0.0f;
  sprite.clock = 100.0f;
  array.WriteQuads(v.data());
  EXPECT_EQ(array.frame, 2u);
}

TEST(AnimatedTextureTest, StepImageNeverAdvancesTwoFramesInOneCall) {
  AnimatedTexture<ParticleGeomArray> sprites;
  EXPECT_FALSE(sprites.StepImage(5.0f));  // no picture
  sprites.image = FakePicture(8, 8);
  EXPECT_FALSE(sprites.StepImage(5.0f));  // a still picture
  sprites.image = FakePicture(8, 8, {0.1f, 0.1f, 0.1f});
  std::vector<std::uint32_t> frames;
  for (int i = 1; i <= 6; ++i) {
    EXPECT_TRUE(sprites.StepImage(0.25f * static_cast<float>(i)));
    frames.push_back(sprites.imageFrame);
  }
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{1, 2, 0, 1, 2, 0}));
  // Not before the frame's display time.
  sprites.image.frameTimes = {1.0f, 1.0f, 1.0f};
  EXPECT_FALSE(sprites.StepImage(1.6f));
  EXPECT_TRUE(sprites.StepImage(2.5f));
}

// --- With a device ---

// Nothing here looks at pixels.
class DeviceTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    std::string error;
    device_ = test::MakeTestDevice(64, 64, &error);
    if (!device_) GTEST_SKIP() << "no headless device: " << error;
    context.device = device_.get();
  }
  std::unique_ptr<gfx::Device> device_;
};

TEST_F(DeviceTest, AStaticLayoutRefillsExactlyWhenThePictureFrameChanges) {
  UsePictures({[](const DS_ImageFileLink&) { return FakePicture(16, 16, {0.3f, 0.3f, 0.3f}); }, {}, {}});
  DS_SparkleConstructor sparkle;
  sparkle.particleCount.SetValue(5);
  sparkle.staticLayout.SetValue(1);
  auto obj = MakeObject(sparkle);
  float now = 0.0f;
  Run(*obj, 1, 0.05f, now);
  EXPECT_EQ(obj->sprites.fillCount, 1u);  // written once after sizing
  std::uint64_t changes = 0;
  for (int i = 0; i < 60; ++i) {
    const std::uint32_t frameBefore = obj->sprites.imageFrame;
    const std::uint64_t fillsBefore = obj->sprites.fillCount;
    Run(*obj, 1, 0.05f, now);
    const bool changed = obj->sprites.imageFrame != frameBefore;
    changes += changed;
    EXPECT_EQ(obj->sprites.fillCount - fillsBefore, changed ? 1u : 0u) << i;
  }
  EXPECT_GE(changes, 8u);  // 3 s of speed distance, a frame every 0.3

  // Without a static layout every frame refills.
  obj->SpriteProp().staticLayout.SetValue(0);
  const std::uint64_t fills = obj->sprites.fillCount;
  Run(*obj, 4, 0.05f, now);
  EXPECT_EQ(obj->sprites.fillCount, fills + 4);
}

// Render hands the draw services one record: the object's quads placed by
// its own frame, the current picture frame, the second texture and the
// item's blend option. (How the canvas draws the record: canvas tests.)
TEST_F(DeviceTest, RenderHandsTheServicesOneRecordOfTheObject) {
  struct Recorder : test::NullDrawServices {
    void DrawSpriteArray(const SpriteArrayDraw& draw) override { records.push_back(draw); }
    std::vector<SpriteArrayDraw> records;
  };
  std::shared_ptr<gfx::Texture> main, second;
  ASSERT_TRUE(gfx::Succeeded(device_->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &main)));
  ASSERT_TRUE(gfx::Succeeded(device_->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &second)));
  UsePictures({[&](const DS_ImageFileLink& link) {
                             TextureSet set = FakePicture(4, 4);
                             set.textures = {link.Key() == ModuleKey(7) ? second : main};
                             return set;
                           },
                           {},
                           {}});
  for (const std::int32_t additive : {0, 1, 2}) {
    SCOPED_TRACE(additive);
    TestSprite sprite;
    sprite.additive.SetValue(additive);
    sprite.secondTextureLink.SetValue(ModuleKey(7));
    DS_SpriteArrayObj obj(CloneAs<DS_BaseSpriteProp>(sprite), context);
    obj.sprites.FillQuads();
    Recorder services;
    obj.Render(services);
    ASSERT_EQ(services.records.size(), 1u);
    const SpriteArrayDraw& draw = services.records.front();
    EXPECT_EQ(draw.frame, &obj.sprites);
    EXPECT_EQ(draw.mesh, &obj.sprites);
    EXPECT_EQ(draw.texture, obj.sprites.CurrentTexture());
    EXPECT_EQ(draw.texture, main.get());
    EXPECT_EQ(draw.secondTexture, second.get());
    EXPECT_EQ(draw.blendOption, additive);
    EXPECT_EQ(draw.quadCount, obj.sprites.DrawCount());
  }
}

}  // namespace
// Quads whose colour has alpha 0 change no pixel under any sprite-array
// blend: the record leaves out those at the end, and all of them when every
// quad is clear (the canvas then draws nothing). Clear quads before a visible
// one stay: the draw is one range from the first quad.
TEST_F(DeviceTest, TheRecordLeavesOutClearQuadsAtTheEnd) {
  const struct {
    const char* name;
    std::array<std::uint32_t, 4> alphas;
    std::uint32_t drawn;
  } cases[] = {{"all visible", {0xFF, 0x01, 0xFF, 0x80}, 4},
               {"last two clear", {0xFF, 0x80, 0, 0}, 2},
               {"all clear", {0, 0, 0, 0}, 0},
               {"only the first clear", {0, 0xFF, 0xFF, 0xFF}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSprite sprite;
    sprite.particleCount.SetValue(4);
    DS_SpriteArrayObj obj(CloneAs<DS_BaseSpriteProp>(sprite), context);
    EXPECT_EQ(obj.DrawRecord().quadCount, 4u) << "nothing filled yet: all quads";
    for (std::size_t k = 0; k < 4; ++k) obj.sprites.particles[k].colour = c.alphas[k] << 24 | 0x123456u;
    obj.sprites.FillQuads();
    ASSERT_EQ(obj.sprites.DrawCount(), 4u);
    EXPECT_EQ(obj.DrawRecord().quadCount, c.drawn);
  }
}

}  // namespace vel
