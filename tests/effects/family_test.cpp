// The screen effects' values: what each class hands its effect per frame,
// with numbers worked out by hand, and the shared noise.
#include <gtest/gtest.h>

#include <cmath>

#include "effect_test_support.h"
#include "params/octave_noise.h"

namespace vel {
namespace {

using test::RecordingServices;

void ExpectFloats(const std::vector<float>& got, std::initializer_list<float> want, float tolerance = 1e-5f) {
  ASSERT_EQ(got.size(), want.size());
  std::size_t i = 0;
  for (float w : want) EXPECT_NEAR(got[i++], w, tolerance) << "component " << i - 1;
}

TEST(OctaveNoiseTest, HashesAndBlendsAsWorkedOut) {
  EXPECT_NEAR(HashNoise(0), -0.28179098, 1e-8);
  EXPECT_NEAR(HashNoise(1), -0.22637305, 1e-8);
  EXPECT_NEAR(OctaveNoise(1, 0.0, 75.0, 0.5), HashNoise(0), 1e-12);
  // Halfway between integers the cosine weight is 1/2.
  EXPECT_NEAR(CosineNoise(0.5), (HashNoise(0) + HashNoise(1)) * 0.5, 1e-7);
  // Two octaves: x / 75 and 2x / 75 at half weight.
  EXPECT_NEAR(OctaveNoise(2, 75.0, 75.0, 0.5), CosineNoise(1.0) + 0.5 * CosineNoise(2.0), 1e-12);
  // Continuous across an integer, and finite far outside the int range.
  EXPECT_NEAR(CosineNoise(3.0 - 1e-9), CosineNoise(3.0), 1e-6);
  EXPECT_TRUE(std::isfinite(OctaveNoise(3, 1e30, 75.0, 0.5)));
  EXPECT_TRUE(std::isfinite(OctaveNoise(3, std::nan(""), 75.0, 0.5)));
  EXPECT_EQ(OctaveNoise(0, 5.0, 75.0, 0.5), 0.0);
}

TEST(WavesFxTest, SendsItsDirectionsAndTheStandardParameters) {
  struct Case {
    std::uint32_t angle;
    std::int32_t along;
    float dx, dy, nx, ny;  // "direction", "direction_n"
  };
  // angle 90: theta 270 degrees, (cos, sin) = (0, -1), negated (0, 1); normal (1, 0).
  const Case cases[] = {{0, 0, -1, 0, 0, 1}, {90, 0, 0, 1, 1, 0}, {90, 1, 0, 1, 0, 1}, {180, 0, 1, 0, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " along " << c.along);
    DS_WavesFX waves;
    waves.angle.SetValue(c.angle);  // the observers rebuild the vectors
    waves.alongDirection.SetValue(c.along);
    RecordingServices s;
    waves.RenderEffect(s);
    ExpectFloats(s.Floats("direction"), {c.dx, c.dy});
    ExpectFloats(s.Floats("direction_n"), {c.nx, c.ny});
  }
  DS_WavesFX waves;
  RecordingServices s;
  waves.RenderEffect(s);
  EXPECT_NEAR(s.Float("frequency"), 1.0f / 0.026f, 1e-3f);
  EXPECT_NEAR(s.Float("amplitude"), 0.0125f, 1e-7f);
  EXPECT_EQ(s.Float("time"), 0.0f);
  // 1024 x 768 at S = 1: (1.3333334, 1).
  ExpectFloats(s.Floats("Scale"), {1.3333334f, 1.0f});
  EXPECT_EQ(s.techniques, std::vector<std::string>{"Main"});
  EXPECT_EQ(s.draws, std::vector<std::string>{"quad"});
}

TEST(WavesFxTest, TimeGrowsTwoPerSecondAndAGapCountsAtMostAFifth) {
  DS_WavesFX waves;
  waves.StepTime(0.0f);
  waves.StepTime(0.1f);  // 25 x 0.1 x 0.08
  RecordingServices s;
  waves.RenderEffect(s);
  EXPECT_NEAR(s.Float("time"), 0.2f, 1e-5f);
  waves.StepTime(5.0f);  // a long gap: 25 x 0.2 x 0.08 more
  waves.RenderEffect(s);
  EXPECT_NEAR(s.Float("time"), 0.6f, 1e-5f);
}

TEST(WavesFxTest, FadesItsAmplitudeAndPicksTheTechniqueByMode) {
  DS_WavesFX waves;
  waves.mode.SetValue(3);
  waves.timeLine.mode.SetValue(2);  // intervals, none held: invisible
  RecordingServices s;
  waves.RenderEffect(s);
  EXPECT_EQ(s.Float("amplitude"), 0.0f);
  EXPECT_EQ(s.techniques, std::vector<std::string>{"MainFX"});
  EXPECT_EQ(s.draws.size(), 1u);  // the pass still runs
}

TEST(WavesFxTest, TheCloneRecomputesVectorsOfValuesStoredSilently) {
  DS_WavesFX waves;
  waves.angle.SetRaw(90);  // as a document read stores it
  auto clone = waves.Clone();
  auto& copy = dynamic_cast<DS_WavesFX&>(*clone);
  EXPECT_NEAR(copy.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(copy.direction.y, -1.0f, 1e-6f);
  // The clone's observers are its own.
  copy.angle.SetValue(0);
  EXPECT_NEAR(copy.direction.x, 1.0f, 1e-6f);
  EXPECT_NEAR(waves.direction.x, 1.0f, 1e-6f);  // the original never rebuilt
}

TEST(FxBaseTest, BuildsTheRegionGridByInterpolation) {
  DS_FireFX fire;
  fire.sceneSize = {200, 100};
  fire.SetGridSize(2, 2);
  fire.quad.corners[0].SetValue({0, 0, 0});
  fire.quad.corners[1].SetValue({0, 100, 0});
  fire.quad.corners[2].SetValue({200, 0, 0});
  fire.quad.corners[3].SetValue({200, 100, 0});
  fire.DS_FX_Constructor::BuildQuad();
  ASSERT_EQ(fire.gridVertices.size(), 9u);
  // Row j runs c0 -> c2 down the rows; vertex i runs left -> right ends.
  const PT& middle = fire.gridVertices[4];
  EXPECT_EQ(middle.x, 100.0f);
  EXPECT_EQ(middle.y, 50.0f);
  EXPECT_EQ(middle.u, 0.5f);
  EXPECT_EQ(middle.v, 0.5f);
  const PT& rowOneFirst = fire.gridVertices[3];  // j = 1, i = 0: halfway c0 -> c2
  EXPECT_EQ(rowOneFirst.x, 100.0f);
  EXPECT_EQ(rowOneFirst.y, 0.0f);
  EXPECT_EQ(fire.quadMesh.primitiveCount, 8u);
  // The fire's own corners: uv (0, 0), (0, 1), (1 / P, 0), (1 / P, 1).
  fire.patternWidth.SetValue(50);  // P = 0.5
  fire.BuildQuad();
  EXPECT_EQ(fire.gridVertices[8].u, 2.0f);
  EXPECT_EQ(fire.gridVertices[8].v, 1.0f);
  EXPECT_EQ(fire.gridVertices[2].u, 0.0f);  // j = 0, i = 2: corner 1
  EXPECT_EQ(fire.gridVertices[2].v, 1.0f);
}

TEST(BackgroundCopyTest, OffsetsInTextureUnitsWithWholeShifts) {
  struct Case {
    std::int32_t a, b, shiftX, shiftY;
    float x, y;
  };
  const Case cases[] = {{0, 0, 0, 0, 0, 0}, {256, -384, 0, 0, 0.25f, -0.5f}, {512, 0, 1, 7, 1.5f, 1.0f}};
  for (const Case& c : cases) {
    DS_BackgroundCopy copy;
    copy.area.extraA.SetValue(c.a);
    copy.area.extraB.SetValue(c.b);
    copy.shiftX.SetValue(c.shiftX);
    copy.shiftY.SetValue(c.shiftY);
    RecordingServices s;
    copy.RenderEffect(s);
    ExpectFloats(s.Floats("offset"), {c.x, c.y});
    EXPECT_EQ(s.draws.size(), 1u);
  }
}

TEST(PatternBrushTest, TransformsThePatternAndDrawsNothingWithoutIt) {
  DS_PatternBrush brush;
  RecordingServices s;
  brush.RenderEffect(s);
  ExpectFloats(s.Floats("mix_color"), {1, 1, 1, 1});  // speedMode 1, time line off: v = 1
  EXPECT_TRUE(s.draws.empty());
  EXPECT_EQ(s.Floats("coord_transf").size(), 0u);

  brush.pattern.width = 256;
  brush.pattern.height = 128;
  brush.pattern.textures.resize(1);
  brush.patternScale.SetValue(200);  // k = 2: sx = 1024 / 512 = 2, sy = 768 / 256 = 3
  brush.offsetX.SetValue(10);        // -0.1
  struct Case {
    std::uint32_t angle;
    std::int32_t flipH, flipV;
    std::initializer_list<float> m;
  };
  // Scaling then rotation: row 1 = sx (cos, sin), row 2 = sy (-sin, cos).
  const Case cases[] = {{0, 0, 0, {2, 0, 0, 3}}, {90, 0, 0, {0, 2, -3, 0}}, {0, 1, 1, {-2, 0, 0, -3}}};
  for (const Case& c : cases) {
    brush.angle.SetValue(c.angle);
    brush.flipHorizontal.SetValue(c.flipH);
    brush.flipVertical.SetValue(c.flipV);
    s.Clear();
    brush.RenderEffect(s);
    ExpectFloats(s.Floats("coord_transf"), c.m);
    ExpectFloats(s.Floats("scale"), {2.0f, 1.0f});
    ExpectFloats(s.Floats("offset"), {-0.1f, 0.0f});
    EXPECT_EQ(s.draws.size(), 1u);
  }
}

TEST(PatternBrushTest, StepsAtMostOneFramePerCall) {
  DS_PatternBrush brush;  // phase grows 1 per second
  brush.pattern.frameTimes = {0.5f, 0.25f, 0.9f};
  brush.pattern.textures.resize(3);
  brush.StepTime(0.0f);
  float t = 0.0f;
  std::vector<std::uint32_t> frames;
  for (int i = 0; i < 12; ++i) {
    t += 0.2f;
    brush.StepTime(t);
    frames.push_back(brush.frameIndex);
  }
  // Phase 0.6 passes frame 0's 0.5; 1.0 passes frame 1's 0.25 (0.4 since
  // 0.6); phase 2.0 passes frame 2's 0.9, back to frame 0, which waits again.
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0}));

  DS_PatternBrush still;
  still.pattern.textures.resize(1);
  for (float s = 0.0f; s < 2.0f; s += 0.1f) still.StepTime(s);
  EXPECT_EQ(still.frameIndex, 0u);
}

TEST(LightFxTest, PulsesByItsMode) {
  struct Case {
    std::int32_t mode;
    float t;
    float multiplier;
  };
  // intensity 0.4; smooth at t = 0: 0.5; on/off: 0 or 0.4; sin(10 x 0.2) = 0.909.
  const Case cases[] = {{0, 0.0f, 0.2f}, {1, 0.0f, 0.0f}, {1, 10.0f, 0.4f}, {0, 10.0f, 0.4f * (std::sin(2.0f) + 1) * 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " t " << c.t);
    DS_LightFX light;
    light.pulseMode.SetValue(c.mode);
    light.speed.SetScaleOffset(1.0f / 40.0f * 5.0f, 0.0f);  // 5 per second
    light.StepTime(0.0f);
    for (float time = 0.0f; time < c.t / 5.0f - 1e-4f;) light.StepTime(time += 0.1f);
    RecordingServices s;
    light.RenderEffect(s);
    EXPECT_NEAR(s.Float("multiplier"), c.multiplier, 1e-4f);
  }
  // Flicker: the noise at t x 10, mapped into [0, 1].
  DS_LightFX flicker;
  flicker.pulseMode.SetValue(5);
  RecordingServices s;
  flicker.RenderEffect(s);
  // Two octaves at x = 0: HashNoise(0) x (1 + 0.5).
  EXPECT_NEAR(s.Float("multiplier"), 0.4 * (1.5 * HashNoise(0) + 1) * 0.5, 1e-6);
}

TEST(LightFxTest, TheSecondLightBlendsTheMaskByItsTechnique) {
  const char* names[] = {"Blend_Normal", "Blend_Screen", "PS_ColorDodge", "Blend_Sum"};
  for (std::int32_t m = -1; m <= 4; ++m) {
    SCOPED_TRACE(m);
    DS_LightFX_II light;
    light.blendMode.SetValue(m);
    light.intensity.SetValue(50);
    light.lightColor.SetValue(MakeColorRef(255, 51, 0));
    RecordingServices s;
    light.RenderEffect(s);
    if (m >= 0 && m < 4) {
      EXPECT_EQ(s.techniques, std::vector<std::string>{names[m]});
    } else {
      EXPECT_TRUE(s.techniques.empty());
    }
    ExpectFloats(s.Floats("BlendColor"), {1.0f, 0.2f, 0.0f, 0.5f});
    EXPECT_EQ(s.textures.count("Texture1"), 1u);
    EXPECT_EQ(s.textures.count("Texture2"), 1u);
    EXPECT_EQ(s.floats.count("Scale"), 0u);
    EXPECT_EQ(s.draws.size(), 1u);
  }
}

TEST(UnderwaterFxTest, FrequencyFollowsTheAspect) {
  DS_UnderwaterFX water;
  RecordingServices s;
  water.timeLine.mode.SetValue(2);  // invisible: the amplitude does not fade
  water.RenderEffect(s);
  const float f = 1.0f / 0.101f;
  ExpectFloats(s.Floats("frequency"), {f * 1024.0f / 768.0f, f}, 1e-4f);
  EXPECT_NEAR(s.Float("amplitude"), 0.00625f, 1e-8f);
}

TEST(WaterFxTest, SendsItsSurfaceLightAndRotatingBump) {
  DS_WaterFX water;
  water.StepTime(0.0f);
  water.StepTime(0.1f);  // phase 0.1: theta = 0.45
  RecordingServices s;
  water.RenderEffect(s);
  const float b = 0.02f, th = 0.45f;
  ExpectFloats(s.Floats("BampTrans"), {b * std::cos(th), -b * std::sin(th), b * std::sin(th), b * std::cos(th)});
  // c = 0.002: e = 999, h = (sqrt(999) + 999) / 998.
  ExpectFloats(s.Floats("P1"), {-0.998f, -1.0f, -0.998f});
  ExpectFloats(s.Floats("P2"), {1.0f, (std::sqrt(999.0f) + 999.0f) / 998.0f, 1.0f}, 1e-4f);
  const float c40 = std::cos(40.0f * kSinglePi / 180.0f), s40 = std::sin(40.0f * kSinglePi / 180.0f);
  ExpectFloats(s.Floats("Direction1"), {-c40 * 0.5f / 0.011f, -s40 * 0.5f / 0.011f}, 1e-3f);
  ExpectFloats(s.Floats("Direction2"), {-c40 * 0.5f * 0.005f, -s40 * 0.5f * 0.005f});
  EXPECT_NEAR(s.Float("Time"), 0.2f, 1e-6f);
  ExpectFloats(s.Floats("Vhalf"), {1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f), 0.0f});
  ExpectFloats(s.Floats("Color"), {1, 1, 1});
  // S = 0.6: (1.3333 / 0.6, 1 / 0.6).
  ExpectFloats(s.Floats("Scale"), {1.3333334f / 0.6f, 1.0f / 0.6f}, 1e-5f);
  EXPECT_EQ(s.order.front(), "BumpMap");
  // Curve factors that leave the surface undefined send finite values.
  for (std::uint32_t c : {0u, 10000u, 30000u}) {
    water.curveFactor.SetValue(c);
    s.Clear();
    water.RenderEffect(s);
    for (float v : s.Floats("P2")) EXPECT_TRUE(std::isfinite(v)) << c;
  }
}

TEST(FireFxTest, BrightnessAndDensityFollowTheVisibility) {
  DS_FireFX fire;
  RecordingServices s;
  fire.RenderEffect(s);
  EXPECT_NEAR(s.Float("Brightness"), 0.3f, 1e-6f);
  EXPECT_NEAR(s.Float("Density"), 0.0f, 1e-6f);
  // color2 0x0000FF is red (COLORREF: red in the low byte), color1 0x00FFFF
  // yellow: K1 = (1, 0, 0), K2 = yellow - red = (0, 1, 0).
  ExpectFloats(s.Floats("ColorK1"), {1, 0, 0});
  ExpectFloats(s.Floats("ColorK2"), {0, 1, 0});
  ExpectFloats(s.Floats("bg_scale_factor"), {1, 1});
  EXPECT_EQ(s.techniques, std::vector<std::string>{"Main"});
  EXPECT_EQ(s.draws, std::vector<std::string>{"indexed"});

  fire.timeLine.mode.SetValue(2);  // invisible
  s.Clear();
  fire.RenderEffect(s);
  EXPECT_EQ(s.Float("Brightness"), 0.0f);
  EXPECT_EQ(s.Float("Density"), -1.0f);

  // Over the scene copy the scene is put back before the flames.
  fire.mode.SetValue(1);
  s.Clear();
  fire.RenderEffect(s);
  EXPECT_EQ(s.techniques, (std::vector<std::string>{"Copy", "Main"}));
  EXPECT_EQ(s.draws, (std::vector<std::string>{"quad", "indexed"}));
}

}  // namespace
}  // namespace vel
