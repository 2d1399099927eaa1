// The screen effects' files of the common module: each compiles, offers the
// techniques its class drives, and draws what its class stands for, probed
// at pixels worked out by hand on a 64 x 64 target.
#include <gtest/gtest.h>

#include <vector>

#include "effect_fixture.h"
#include "platform/gfx/load/effect_lang.h"
#include "platform/gfx/load/load_result.h"

namespace vel::gfx::testing {
namespace {

class ScreenEffectFileTest : public EffectTest {
 protected:
  // Failures are only recorded here, because a function with a return value cannot use ASSERT. The
  // result may be null, so each test asserts it before use.
  std::shared_ptr<Effect> Load(const std::string& file) {
    std::string text, err;
    EXPECT_TRUE(ReadWholeFile(std::string(VEL_COMMON_EFFECTS_DIR) + "/" + file, kMaxEffectBytes, text, &err)) << err;
    auto fx = Make(text, &err);
    EXPECT_TRUE(fx) << file << ": " << err;
    return fx;
  }
  void Floats(Effect& fx, const char* name, std::initializer_list<float> v) {
    fx.SetFloatArray(name, v.begin(), static_cast<std::uint32_t>(v.size()));
  }
  // Textures and parameters must be set before the call. The target is cleared each time, so
  // earlier draws leave no trace, and the clear colour is what a blending technique mixes with.
  std::uint32_t DrawAt(Effect& fx, const char* technique, std::uint32_t x, std::uint32_t y, Color clear = 0xFF000000) {
    EXPECT_TRUE(fx.SetTechnique(technique)) << technique;
    ClearTo(clear);
    DrawPasses(fx);
    return Read().Pixel(x, y);
  }
};

// Red grows to the right (4 per pixel), green downwards.
std::vector<uint32_t> Gradient() {
  std::vector<uint32_t> px(64 * 64);
  // Coordinates stop at 63, so the largest channel value is 252 and nothing spills into the next
  // byte. Texel (10, 20) is 0xFF285000: red 40, green 80.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) px[y * 64 + x] = 0xFF000000 | (x * 4) << 16 | (y * 4) << 8;
  return px;
}

TEST_F(ScreenEffectFileTest, EveryFileOffersTheTechniquesItsClassSets) {
  // The file numbers are the effect numbers the classes link to. 76 serves both lights, hence the
  // four blend techniques beside Main and MainFX.
  const std::pair<const char*, std::vector<const char*>> files[] = {
      {"75.fx", {"Main", "MainFX"}},
      {"76.fx", {"Main", "MainFX", "Blend_Normal", "Blend_Screen", "PS_ColorDodge", "Blend_Sum"}},
      {"78.fx", {"Main", "MainFX"}},
      {"88.fx", {"Main", "MainFX"}},
      {"90.fx", {"Main", "MainFX"}},
      {"92.fx", {"Main", "AsEffect", "Copy"}},
  };
  for (const auto& [file, techniques] : files) {
    SCOPED_TRACE(file);
    auto fx = Load(file);
    ASSERT_TRUE(fx);
    for (const char* t : techniques) EXPECT_TRUE(fx->SetTechnique(t)) << t;
  }
}

TEST_F(ScreenEffectFileTest, BackgroundCopyShiftsOrMirrorsThePicture) {
  auto fx = Load("75.fx");
  ASSERT_TRUE(fx);
  auto picture = MakeTexture(64, 64, Gradient());
  fx->SetTexture("Background", picture.get());
  // Offset 0.25: pixel 40 shows texel 40 - 16 = 24, red 96; green row 20 = 80.
  Floats(*fx, "offset", {0.25f, 0.0f});
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 40, 20), 0xFF605000, 2));
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "MainFX", 40, 20), 0xFF605000, 2));
  // Offset 1: mirrored, pixel 10 shows texel 53, red 212.
  Floats(*fx, "offset", {1.0f, 0.0f});
  // Plain wrapping would show texel 10 here, with red 40, so red 212 tells mirroring from
  // repeating.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 10, 20), 0xFFD45000, 2));
  // A mask of alpha 0 keeps what is drawn (Main) or the scene (MainFX).
  auto clear = MakeTexture(1, 1, {0x00FFFFFF});
  fx->SetTexture("Mask", clear.get());
  // The gradient has no blue, so a blue target shows at once whether the masked draw touched it.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 10, 20, 0xFF0000FF), 0xFF0000FF, 1));
  // The offset is still 1, yet pixel 10 has its own red 40. The target was cleared to black, so
  // this colour must come from the Background texture.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "MainFX", 10, 20), 0xFF285000, 2));
}

TEST_F(ScreenEffectFileTest, LightBrightensAndBlendsItsPicture) {
  auto fx = Load("76.fx");
  ASSERT_TRUE(fx);
  auto grey = MakeTexture(1, 1, {0xFF404040});
  fx->SetTexture("Background", grey.get());
  fx->SetFloat("multiplier", 0.5f);  // 64 x 1.5 = 96
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 30, 30), 0xFF606060, 2));
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "MainFX", 30, 30), 0xFF606060, 2));

  auto white = MakeTexture(1, 1, {0xFFFFFFFF});
  fx->SetTexture("Texture1", grey.get());
  fx->SetTexture("Texture2", white.get());
  // The fourth component is the strength that multiplies the colour.
  Floats(*fx, "BlendColor", {1.0f, 0.5f, 0.0f, 0.5f});  // light (0.5, 0.25, 0)
  struct Case {
    const char* technique;
    Color expected;
  };
  // Blend_Normal gives 0.5 x 0.25 + 0.5 x (1, 0.5, 0) = (0.625, 0.375, 0.125). It alone lowers
  // blue, to 0x20; the other three leave it at 0x40 because the light has none.
  const Case cases[] = {
      {"Blend_Sum", 0xFFBF8040},      // 0.25 + light
      {"Blend_Normal", 0xFF9F6020},   // halfway between 0.25 and (1, 0.5, 0)
      {"Blend_Screen", 0xFFA07040},   // 1 - 0.75 x (0.5, 0.75, 1)
      {"PS_ColorDodge", 0xFF7F5540},  // 0.25 / (0.5, 0.75, 1)
  };
  for (const Case& c : cases) EXPECT_TRUE(ColorNear(DrawAt(*fx, c.technique, 30, 30), c.expected, 2)) << c.technique;
}

TEST_F(ScreenEffectFileTest, PatternIsTintedAndFaded) {
  auto fx = Load("78.fx");
  ASSERT_TRUE(fx);
  auto red = MakeTexture(1, 1, {0xFFFF0000});
  auto blue = MakeTexture(1, 1, {0xFF0000FF});
  fx->SetTexture("Pattern", red.get());
  fx->SetTexture("Background", blue.get());
  // With textures of a single texel the transform cannot change the result, so this test covers
  // only tint and fade.
  Floats(*fx, "coord_transf", {3.0f, 0.0f, 0.0f, 2.0f});
  Floats(*fx, "mix_color", {1.0f, 1.0f, 1.0f, 0.5f});
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 20, 20, 0xFF0000FF), 0xFF80007F, 2));
  // Main blends with the target, so it was cleared to blue. MainFX starts from black and must take
  // its blue from Background.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "MainFX", 20, 20), 0xFF80007F, 2));
}

TEST_F(ScreenEffectFileTest, UnderwaterWithoutAmplitudeIsThePicture) {
  auto fx = Load("88.fx");
  ASSERT_TRUE(fx);
  auto picture = MakeTexture(64, 64, Gradient());
  fx->SetTexture("Background", picture.get());
  fx->SetFloat("amplitude", 0.0f);
  // The pixel DrawAt returns is ignored; the whole frame is kept as the reference for the
  // comparison below.
  const Bitmap still = [&] {
    DrawAt(*fx, "Main", 0, 0);
    return Read();
  }();
  EXPECT_TRUE(ColorNear(still.Pixel(10, 20), 0xFF285000, 2));
  fx->SetFloat("amplitude", 0.05f);
  DrawAt(*fx, "MainFX", 0, 0);
  const Bitmap waved = Read();
  int moved = 0;
  for (uint32_t y = 0; y < 64; y += 4)
    for (uint32_t x = 0; x < 64; x += 4) moved += ColorNear(still.Pixel(x, y), waved.Pixel(x, y), 3) ? 0 : 1;
  // The loop takes 16 x 16 = 256 samples, so over a quarter must differ. Neighbouring texels
  // differ by 4, just above the tolerance of 3, so a shift of one texel counts.
  EXPECT_GT(moved, 64);
}

TEST_F(ScreenEffectFileTest, WaterTintsTheSceneUnderItsMask) {
  auto fx = Load("90.fx");
  ASSERT_TRUE(fx);
  auto grey = MakeTexture(1, 1, {0xFF808080});
  fx->SetTexture("Background", grey.get());
  Floats(*fx, "BampTrans", {0, 0, 0, 0});
  Floats(*fx, "Direction2", {0, 0});
  fx->SetFloat("Time", 0.0f);
  Floats(*fx, "Color", {1.0f, 0.5f, 0.5f});
  // No bump, no wave, no trough shading and a highlight far off: colour x tint.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "MainFX", 32, 32), 0xFF804040, 2));
  auto clear = MakeTexture(1, 1, {0x00FFFFFF});
  fx->SetTexture("Mask", clear.get());
  // Main leaves the target alone where the mask is clear, so the green survives although
  // Background is still set.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 32, 32, 0xFF00FF00), 0xFF00FF00, 1));
}

TEST_F(ScreenEffectFileTest, FireAddsItsColoursByHeat) {
  auto fx = Load("92.fx");
  ASSERT_TRUE(fx);
  auto white = MakeTexture(1, 1, {0xFFFFFFFF});
  // 0x80 is about 0.5, the noise value used in the heat sum below.
  auto noise = MakeTexture(1, 1, {0xFF808080});
  fx->SetTexture("Pattern", white.get());
  fx->SetTexture("Noise", noise.get());
  Floats(*fx, "ColorK1", {1, 0, 0});
  Floats(*fx, "ColorK2", {0, 1, 0});
  fx->SetFloat("Brightness", 1.0f);
  fx->SetFloat("Density", 0.0f);
  // Heat 1 x (0.6 + 0.8 x 0.5) = 1: the hot colour, added at full strength.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 32, 32, 0xFF000040), 0xFFFFFF40, 2));
  // The hot colour is ColorK1 + ColorK2 = (1, 1, 0). Over a black target blue stays 0, where the
  // draw above kept the target's 0x40.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "AsEffect", 32, 32), 0xFFFFFF00, 2));
  // Density -1 (the item invisible): no fire at all.
  fx->SetFloat("Density", -1.0f);
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Main", 32, 32, 0xFF000040), 0xFF000040, 1));
  // The copy puts the scene back unchanged.
  auto picture = MakeTexture(64, 64, Gradient());
  fx->SetTexture("Background", picture.get());
  // Density is still -1 here, so the copy must not depend on the fire's visibility.
  EXPECT_TRUE(ColorNear(DrawAt(*fx, "Copy", 10, 20), 0xFF285000, 2));
}

}  // namespace
}  // namespace vel::gfx::testing
