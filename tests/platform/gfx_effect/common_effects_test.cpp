// The effect files of the common module that we write ourselves: they compile,
// offer the techniques and parameters the scene code drives, and draw what the
// scene expects of them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "effect_fixture.h"
#include "platform/gfx/load/effect_lang.h"
#include "platform/gfx/load/load_result.h"

namespace vel::gfx::testing {
namespace {

class CommonEffectTest : public EffectTest {
 protected:
  std::shared_ptr<Effect> Load(const char* file) {
    std::string text, err;
    EXPECT_TRUE(ReadWholeFile(std::string(VEL_COMMON_EFFECTS_DIR) + "/" + file, kMaxEffectBytes, text, &err)) << err;
    auto fx = Make(text, &err);
    EXPECT_TRUE(fx) << file << ": " << err;
    return fx;
  }

  // An A8R8G8B8 render-target texture of the test size.
  std::shared_ptr<Texture> MakeTarget() {
    std::shared_ptr<Texture> t;
    EXPECT_EQ(dev->CreateTexture(kSize, kSize, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &t),
              Result::Ok);
    return t;
  }
  void DrawInto(Texture* target, const std::function<void()>& draw) {
    std::shared_ptr<Surface> back, level;
    ASSERT_EQ(dev->GetRenderTarget(0, &back), Result::Ok);
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), Result::Ok);
    ASSERT_EQ(dev->SetRenderTarget(0, level.get()), Result::Ok);
    draw();
    ASSERT_EQ(dev->SetRenderTarget(0, back.get()), Result::Ok);
  }
  Bitmap ReadTexture(Texture* t) {
    std::shared_ptr<Surface> level;
    EXPECT_EQ(t->GetSurfaceLevel(0, &level), Result::Ok);
    Bitmap img;
    EXPECT_EQ(dev->ReadSurface(level.get(), &img), Result::Ok);
    return img;
  }
};

// A picture whose colour tells where it was read: red grows to the right,
// green downwards.
std::vector<uint32_t> Gradient() {
  std::vector<uint32_t> px(64 * 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) px[y * 64 + x] = 0xFF000000 | (x * 4) << 16 | (y * 4) << 8;
  return px;
}

int MaxChannelDifference(const Bitmap& a, const Bitmap& b) {
  int worst = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      for (int s : {0, 8, 16}) worst = std::max(worst, std::abs(Channel(a.Pixel(x, y), s) - Channel(b.Pixel(x, y), s)));
  return worst;
}

// Waves, common module effect 77.
TEST_F(CommonEffectTest, WavesDisplaceThePictureByTheirParameters) {
  auto fx = Load("77.fx");
  ASSERT_TRUE(fx);
  auto picture = MakeTexture(64, 64, Gradient());
  const float scale[2] = {1.0f, 1.0f};
  const float direction[2] = {-1.0f, 0.0f};
  const float displacement[2] = {1.0f, 0.0f};
  for (const char* technique : {"Main", "MainFX"}) {
    SCOPED_TRACE(technique);
    ASSERT_TRUE(fx->SetTechnique(technique));
    fx->SetFloatArray("Scale", scale, 2);
    fx->SetFloatArray("direction", direction, 2);
    fx->SetFloatArray("direction_n", displacement, 2);
    fx->SetFloat("frequency", 1.0f / 0.026f);
    fx->SetFloat("time", 0.0f);
    fx->SetTexture("Background", picture.get());
    fx->SetTexture("Mask", nullptr);

    // Amplitude 0 (an item faded out): the picture as it is.
    fx->SetFloat("amplitude", 0.0f);
    ClearTo(0xFF000000);
    DrawPasses(*fx);
    const Bitmap still = Read();
    EXPECT_TRUE(ColorNear(still.Pixel(10, 20), 0xFF285000, 3));
    EXPECT_TRUE(ColorNear(still.Pixel(50, 40), 0xFFC8A000, 3));

    // Waves along x shift the lookup sideways: red changes, green stays.
    fx->SetFloat("amplitude", 0.05f);
    DrawPasses(*fx);
    const Bitmap waved = Read();
    EXPECT_GT(MaxChannelDifference(still, waved), 8);
    for (uint32_t x : {5u, 20u, 40u})
      EXPECT_NEAR(Channel(waved.Pixel(x, 30), 8), Channel(still.Pixel(x, 30), 8), 2);

    // The phase moves the wave.
    fx->SetFloat("time", 1.5f);
    DrawPasses(*fx);
    EXPECT_GT(MaxChannelDifference(waved, Read()), 8);
  }
}

TEST_F(CommonEffectTest, WavesStayOutOfMaskedParts) {
  auto fx = Load("77.fx");
  ASSERT_TRUE(fx);
  auto picture = MakeTexture(64, 64, Gradient());
  auto mask = MakeTexture(1, 1, {0x00FFFFFF});  // alpha 0: no waves anywhere
  fx->SetTexture("Background", picture.get());
  fx->SetTexture("Mask", mask.get());
  fx->SetFloat("amplitude", 0.05f);
  // Over the scene copy every pixel is written with the undisplaced scene.
  ASSERT_TRUE(fx->SetTechnique("MainFX"));
  ClearTo(0xFF0000FF);
  DrawPasses(*fx);
  EXPECT_TRUE(ColorNear(Px(10, 20), 0xFF285000, 3));
  // Over the picture nothing already drawn changes.
  ASSERT_TRUE(fx->SetTechnique("Main"));
  ClearTo(0xFF0000FF);
  DrawPasses(*fx);
  EXPECT_TRUE(ColorNear(Px(10, 20), 0xFF0000FF, 1));
}

// Glow, common module effect 97: the three steps of a glowing object.
TEST_F(CommonEffectTest, GlowKeepsTheBrightestGlowAndBlendsItOverTheScene) {
  auto fx = Load("97.fx");
  ASSERT_TRUE(fx);
  auto white = MakeTexture(1, 1, {0xFFFFFFFF});
  auto glow = MakeTarget();
  ASSERT_TRUE(glow);

  // 1. Blend_Max: two overlapping glow sprites, the overlap keeps each channel's maximum.
  ASSERT_TRUE(fx->SetTechnique("Blend_Max"));
  fx->SetTexture("Texture1", white.get());
  DrawInto(glow.get(), [&] {
    ASSERT_EQ(dev->Clear(0, nullptr, Clear::Target, 0, 1, 0), Result::Ok);
    ASSERT_EQ(fx->Begin(), 1u);
    fx->BeginPass(0);
    ASSERT_EQ(Quad(-0.5f, -0.5f, 39.5f, 63.5f, 0xFF800000), Result::Ok);
    ASSERT_EQ(Quad(23.5f, -0.5f, 63.5f, 63.5f, 0x80008000), Result::Ok);
    fx->EndPass();
    fx->End();
  });
  const Bitmap g = ReadTexture(glow.get());
  EXPECT_TRUE(ColorNear(g.Pixel(10, 10), 0xFF800000, 2));
  // Half-transparent green is stored premultiplied.
  EXPECT_TRUE(ColorNear(g.Pixel(50, 10), 0x80004000, 2));
  EXPECT_TRUE(ColorNear(g.Pixel(30, 10), 0xFF804000, 2));

  // 2. The composite over a grey scene copy.
  auto scene = MakeTexture(1, 1, {0xFF808080});
  fx->SetTexture("Texture1", scene.get());
  fx->SetTexture("Texture2", glow.get());
  struct Case {
    const char* technique;
    Vec4 color;
    Color left, right;  // under the red glow and under the half-transparent green one
  };
  const Case cases[] = {
      // 1 - (1 - 0.5)(1 - glow)
      {"Blend_Screen", {1, 1, 1, 1}, 0xFFC08080, 0xFF80A080},
      // scene x (1 - cover) + glow
      {"Blend_Normal", {1, 1, 1, 1}, 0xFF800000, 0xFF408040},
      // Strength 0 (an invisible item): the scene unchanged.
      {"Blend_Screen", {1, 1, 1, 0}, 0xFF808080, 0xFF808080},
      {"Blend_Normal", {1, 1, 1, 0}, 0xFF808080, 0xFF808080},
      // The colour tints the glow: a blue tint removes the red glow.
      {"Blend_Screen", {0, 0, 1, 1}, 0xFF808080, 0xFF808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    ASSERT_TRUE(fx->SetTechnique(c.technique));
    fx->SetVector("BlendColor", c.color);
    ClearTo(0xFF000000);
    DrawPasses(*fx);
    const Bitmap out = Read();
    EXPECT_TRUE(ColorNear(out.Pixel(10, 10), c.left, 2));
    EXPECT_TRUE(ColorNear(out.Pixel(50, 10), c.right, 2));
  }

  // 3. Common: the sprites alpha-blended over their glow.
  ASSERT_TRUE(fx->SetTechnique("Common"));
  fx->SetTexture("Texture1", white.get());
  ClearTo(0xFF000000);
  DrawPasses(*fx, 0x80FF0000);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFF800000, 2));
}

}  // namespace
}  // namespace vel::gfx::testing
