// A glowing object drawn for real: the glow effect file of the common module,
// the slide canvas with its composition, and the pixels that come out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "sprites/sprite_array_obj.h"
#include "fx_test_items.h"
#include "platform/gfx/effect.h"
#include "scene_test_items.h"

namespace vel::test {
namespace {

constexpr std::uint32_t kDark = 0xFF202020;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kRed = 0xFFFF0000;

std::shared_ptr<gfx::Effect> LoadCommonEffect(gfx::Device& device, const std::string& file, std::string* error) {
  std::ifstream in(std::string(VEL_COMMON_EFFECTS_DIR) + "/" + file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    *error = "cannot read " + file;
    return nullptr;
  }
  return gfx::Effect::Create(device, bytes, error);
}

class GlowRenderTest : public HeadlessDeviceTest {
 protected:
  void SetUp() override {
    HeadlessDeviceTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    effect_ = LoadCommonEffect(*device_, "97.fx", &error);
    ASSERT_TRUE(effect_) << error;
    // Sprites: opaque green in the middle half, clear around it. Glow: white.
    sprite_ = MakeTexture(*device_, 16, 16, [](float u, float v) {
      const bool middle = u > 0.25f && u < 0.75f && v > 0.25f && v < 0.75f;
      return middle ? kGreen : 0x00000000u;
    });
    glow_ = SolidTexture(*device_, 0xFFFFFFFF);
    resources_ = std::make_unique<FakeResources>();
    resources_->effect = [this](const DS_HLSLEffectFile&) { return effect_; };
    resources_->Add(ModuleKey(95), sprite_);
    resources_->Add(ModuleKey(96), glow_);
    scene_ = std::make_unique<TestScene>(device_.get(), resources_.get());
    scene_->context.sceneSize = {320, 240};
  }

  // One frame of a slide holding one glowing item with a single 80 x 80
  // sprite, off the centre so that a mirrored glow would miss it, over a dark
  // picture that fills the 320 x 240 target (picture pixels are target pixels).
  // The scene copies are counted and the composition opened as a slide does.
  gfx::Bitmap RenderGlow(bool visible, bool withEffect = true, bool enabled = true) {
    DS_2D_Light canvas;
    canvas.Attach(&scene_->context);
    resources_->Add({u"picture.png", 1}, MakeTexture(*device_, 320, 240, [](float, float) { return kDark; }));
    resources_->Add(ModuleKey(6), SolidTexture(*device_, kDark));
    canvas.imageLink.SetValue({u"picture.png", 1});
    canvas.CreateResources();
    canvas.OnResetDevice();
    canvas.Resize(320, 240);
    canvas.SetPicturePosition(PicturePosition::Fit);

    TestGlow item(std::make_shared<ItemCalls>());
    item.particleCount.SetRaw(1);
    item.effectLink.SetRaw(ModuleKey(97));
    item.texture.SetRaw(ModuleKey(95));
    item.secondTextureLink.SetRaw(ModuleKey(96));
    item.glowColour.SetRaw(MakeColorRef(255, 0, 0));
    if (!visible) item.timeLine.mode.SetRaw(2);  // no visibility interval
    item.sceneSize = scene_->context.sceneSize;
    std::shared_ptr<DS_ABObj> object = item.CreateObject(scene_->context);
    auto& glow = dynamic_cast<DS_GlowingObj&>(*object);
    SpriteParticle& p = glow.sprites.particles.at(0);
    p.position = {100.0f, 80.0f, 0.0f};
    p.halfWidth = p.halfHeight = 40.0f;
    p.colour = 0xFFFFFFFF;
    glow.sprites.FillQuads();
    if (!withEffect) glow.GlowProp().effect.reset();
    glow.SetEnabled(enabled ? 1 : 0);

    device_->BeginScene();
    device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF000000, 1.0f, 0);
    const int copies = object->UsesSceneCopy();
    if (copies > 0) canvas.BeginComposition();
    canvas.DrawBackground(0);
    canvas.DrawObjects({object}, copies);
    if (canvas.CompositionOpen()) canvas.FinishComposition(false);
    device_->EndScene();
    return ReadBack();
  }

  std::shared_ptr<gfx::Effect> effect_;
  std::shared_ptr<gfx::Texture> sprite_, glow_;
  std::unique_ptr<FakeResources> resources_;
  std::unique_ptr<TestScene> scene_;
};

TEST_F(GlowRenderTest, TheSpriteDrawsOverItsGlowWhichTintsTheSceneAroundIt) {
  const gfx::Bitmap image = RenderGlow(true);
  // Where the sprite's middle landed: the green pixels' centre.
  std::uint64_t sx = 0, sy = 0, n = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (NearColour(image.Pixel(x, y), kGreen, 8)) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  ASSERT_GT(n, 1000u) << "the sprite is drawn";
  const auto cx = static_cast<std::uint32_t>(sx / n);
  const auto cy = static_cast<std::uint32_t>(sy / n);
  // About 40 x 40: the middle half of the quad, its edges softened by filtering.
  EXPECT_NEAR(std::sqrt(static_cast<double>(n)), 40.0, 6.0);
  EXPECT_NEAR(cx, 100.0, 2.0);
  // Around it, within the quad, the glow: red at full strength.
  for (const auto& [dx, dy] : {std::pair{30, 0}, std::pair{-30, 0}, std::pair{0, 30}, std::pair{0, -30}}) {
    const std::uint32_t x = cx + static_cast<std::uint32_t>(dx), y = cy + static_cast<std::uint32_t>(dy);
    EXPECT_TRUE(NearColour(image.Pixel(x, y), kRed, 8)) << "offset " << dx << ", " << dy;
  }
  // Beyond the quad the picture is untouched.
  for (const auto& [dx, dy] : {std::pair{60, 0}, std::pair{0, 60}}) {
    const std::uint32_t x = cx + static_cast<std::uint32_t>(dx), y = cy + static_cast<std::uint32_t>(dy);
    EXPECT_TRUE(NearColour(image.Pixel(x, y), kDark)) << "offset " << dx << ", " << dy;
  }
  EXPECT_TRUE(NearColour(image.Pixel(300, 220), kDark));
}

TEST_F(GlowRenderTest, AnInvisibleGlowLeavesTheSceneAsItWas) {
  // The composite runs with alpha 0 and adds nothing; the sprites carry the
  // time line's alpha, which is 0 as well.
  const gfx::Bitmap image = RenderGlow(false);
  int changed = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) changed += NearColour(image.Pixel(x, y), kDark) ? 0 : 1;
  }
  EXPECT_EQ(changed, 0);
}

// A glow that cannot composite (no effect) or is not drawn (disabled) asks for
// no scene copy, so the picture reaches the screen: without the effect the
// sprites alone are alpha blended over it.
TEST_F(GlowRenderTest, AGlowThatDoesNotCompositeLeavesThePicture) {
  struct Case {
    bool withEffect;
    bool enabled;
    std::uint32_t atSprite;
  };
  for (const Case c : {Case{false, true, kGreen}, Case{true, false, kDark}, Case{false, false, kDark}}) {
    const gfx::Bitmap image = RenderGlow(true, c.withEffect, c.enabled);
    const auto label = ::testing::Message() << "effect " << c.withEffect << ", enabled " << c.enabled;
    EXPECT_TRUE(NearColour(image.Pixel(300, 220), kDark)) << label;
    EXPECT_TRUE(NearColour(image.Pixel(10, 10), kDark)) << label;
    EXPECT_TRUE(NearColour(image.Pixel(100, 80), c.atSprite)) << label;
  }
}

}  // namespace
}  // namespace vel::test
