// The generated fixed-function pipeline and the pixel stage hook, checked with
// pixel probes against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gfx_fixture.h"

namespace vel::gfx::testing {
namespace {

// Per-channel arithmetic on A8R8G8B8 values, in 0..1 floats.
struct C4 {
  // Fields stand in the order a, r, g, b, and the code leans on that order: Unpack fills them from
  // the high byte down, and the blend test builds a C4 from out[0] to out[3], where index 0 is
  // alpha.
  float a, r, g, b;
};
// Splits the packed value by shifts of 24, 16, 8 and 0 and scales by 1/255, so the byte 0x80
// becomes 128 / 255 = 0.502 rather than exactly one half.
C4 Unpack(uint32_t c) {
  return {Channel(c, 24) / 255.0f, Channel(c, 16) / 255.0f, Channel(c, 8) / 255.0f, Channel(c, 0) / 255.0f};
}
// Inverse of Unpack. Unpack followed by Pack gives back the same bytes, because the rounding
// absorbs the small float error of the division.
uint32_t Pack(C4 c) {
  // The clamp comes before the cast, since converting a negative float to an unsigned integer is
  // undefined and a value above 1 would spill into the next channel. Adding 0.5 rounds to nearest:
  // 0.628 * 255 = 160.1 gives 160, a difference of -0.25 gives 0, and a sum of 1.25 gives 255.
  auto q = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

// The three constants have different alphas (ff, 80, 40) and different colour channels, so a
// result shows which source an argument was read from. The expected values below are worked out
// from these bytes, so changing one means recomputing the tables.
constexpr uint32_t kTex = 0xFF804020;      // a ff, r 80, g 40, b 20
constexpr uint32_t kDiffuse = 0x80FF8040;  // a 80, r ff, g 80, b 40
constexpr uint32_t kFactor = 0x40204080;

// An A8R8G8B8 render target for tests that need to see alpha.
class GfxAlphaTargetTest : public GfxTest {
 protected:
  // The base SetUp has to run first because it provides dev. When dev is null afterwards nothing
  // more is set up, and target and surface stay null.
  void SetUp() override {
    GfxTest::SetUp();
    if (!dev) return;
    // The target has the size kSize x kSize, so the quad and probe coordinates used for the back
    // buffer hold here unchanged.
    ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &target),
              Result::Ok);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), Result::Ok);
    ASSERT_EQ(dev->SetRenderTarget(0, surface.get()), Result::Ok);
    // With no depth surface bound, the tests on this fixture clear with Clear::Target alone
    // instead of calling ClearTo.
    ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), Result::Ok);
  }
  // Copies the whole surface on each call and then picks one pixel, so a probe sees the draws
  // issued before it. The check is an EXPECT because the ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  uint32_t TargetPx(uint32_t x, uint32_t y) {
    Bitmap img;
    EXPECT_EQ(dev->ReadSurface(surface.get(), &img), Result::Ok);
    return img.Pixel(x, y);
  }
  // The fixture owns both objects for the length of a test, while the device is handed only the
  // raw surface pointer. Being declared last, surface is released before target.
  std::shared_ptr<Texture> target;
  std::shared_ptr<Surface> surface;
};

// Worked per channel: r 80 * ff = 80, g 40 * 80 = 64 * 128 / 255 = 32 = 20 hex, b 20 * 40 = 32 *
// 64 / 255 = 8. Alpha is first the texture's ff, then ff * 80 = 80 once the alpha operation is
// changed too.
TEST_F(GfxAlphaTargetTest, ModulateOfTextureAndDiffuse) {
  auto t = MakeTexture(1, 1, {kTex});
  dev->SetTexture(0, t.get());
  dev->Clear(0, nullptr, Clear::Target, 0, 1, 0);
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  // Default stage 0: colour MODULATE(TEXTURE, DIFFUSE), alpha SELECTARG1(TEXTURE).
  EXPECT_TRUE(ColorNear(TargetPx(10, 10), 0xFF802008));
  // Only the alpha operation and its second argument change, so the colour must stay 802008 in the
  // second draw. The quad covers the probed pixel again, which is why no clear is needed in
  // between.
  dev->SetTextureStageState(0, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, TextureStageState::AlphaArg2, TextureArg::Diffuse);
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  EXPECT_TRUE(ColorNear(TargetPx(10, 10), 0x80802008));
}

// One row of the colour operation table. The name labels a failure and also becomes the suffix of
// the generated test's name, so it has to be unique within the table.
struct OpCase {
  const char* name;
  TextureOp op;
  uint32_t arg1, arg2;
  uint32_t expected;  // colour channels; alpha is the texture's (SELECTARG1)
};

class GfxStageOpTest : public GfxAlphaTargetTest, public ::testing::WithParamInterface<OpCase> {};

// Draws the same textured quad for each row and varies only the operation and the two arguments of
// stage 0. The texture, diffuse and factor colours stay fixed, which is what allows the expected
// values to be constants.
TEST_P(GfxStageOpTest, ColourOperation) {
  const OpCase c = GetParam();
  auto t = MakeTexture(1, 1, {kTex});
  dev->SetTexture(0, t.get());
  dev->SetRenderState(RenderState::TextureFactor, kFactor);
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(c.op));
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, c.arg1);
  dev->SetTextureStageState(0, TextureStageState::ColorArg2, c.arg2);
  dev->Clear(0, nullptr, Clear::Target, 0, 1, 0);
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  // Alpha is masked off on both sides because the rows give no alpha; without the mask the
  // texture's ff would be compared with 00.
  EXPECT_TRUE(ColorNear(TargetPx(20, 20) & 0xFFFFFF, c.expected & 0xFFFFFF)) << c.name;
}

// Results clamp to 0..ff. Addsigned is a + b - 0.5: r 128 + 255 - 127.5 clamps to ff, g 64 + 128 -
// 127.5 = 40 hex, b 32 + 64 - 127.5 clamps to 0. Subtract is arg1 - arg2, so its row passes the
// diffuse first: ff - 80 = 7f. Blend diffuse alpha weighs arg1 by 0.502 and arg2 by 0.498: r 128 *
// 0.502 + 32 * 0.498 = 80 = 50 hex.
INSTANTIATE_TEST_SUITE_P(
    All, GfxStageOpTest,
    ::testing::Values(
        OpCase{"select1", TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Diffuse, 0x804020},
        OpCase{"select2", TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Diffuse, 0xFF8040},
        OpCase{"modulate", TextureOp::Modulate, TextureArg::Texture, TextureArg::Diffuse, 0x802008},
        OpCase{"modulate2x", TextureOp::Modulate2x, TextureArg::Texture, TextureArg::Diffuse, 0xFF4010},
        OpCase{"add", TextureOp::Add, TextureArg::Texture, TextureArg::Diffuse, 0xFFC060},
        OpCase{"addsigned", TextureOp::AddSigned, TextureArg::Texture, TextureArg::Diffuse, 0xFF4000},
        OpCase{"subtract", TextureOp::Subtract, TextureArg::Diffuse, TextureArg::Texture, 0x7F4020},
        OpCase{"tfactor", TextureOp::SelectArg1, TextureArg::TFactor, TextureArg::Diffuse, 0x204080},
        OpCase{"add tfactor", TextureOp::Add, TextureArg::TFactor, TextureArg::Diffuse, 0xFFC0C0},
        OpCase{"complement", TextureOp::SelectArg1, TextureArg::Diffuse | TextureArg::Complement,
               TextureArg::Texture, 0x007FBF},
        OpCase{"alpha replicate", TextureOp::SelectArg1, TextureArg::Diffuse | TextureArg::AlphaReplicate,
               TextureArg::Texture, 0x808080},
        OpCase{"blend diffuse alpha", TextureOp::BlendDiffuseAlpha, TextureArg::Texture, TextureArg::TFactor,
               0x504050}),
    [](const auto& param_info) {
      // Googletest accepts only letters, digits and underscores in a parameter name, so "add
      // tfactor" has to become "add_tfactor".
      std::string n = param_info.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

// The three parts share one device and build on each other's stage states, so their order matters:
// a state that a part does not set again is still in force from the part before.
TEST_F(GfxAlphaTargetTest, StagesChainAndStopAtTheFirstDisabledStage) {
  auto t = MakeTexture(1, 1, {kTex});
  dev->SetTexture(0, t.get());
  dev->SetRenderState(RenderState::TextureFactor, 0xFF808080);
  dev->Clear(0, nullptr, Clear::Target, 0, 1, 0);
  // Stage 0 disabled: the diffuse colour and alpha pass, later stages are ignored.
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  // Stage 1 is set up to output the factor's grey 808080. If it ran in spite of the disabled stage
  // 0, the probe would read grey instead of the diffuse ff8040.
  dev->SetTextureStageState(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(1, TextureStageState::ColorArg1, TextureArg::TFactor);
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  EXPECT_TRUE(ColorNear(TargetPx(5, 5), kDiffuse));
  // Stage 0 texture, stage 1 CURRENT x TFACTOR (half).
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  // ColorArg1 of stage 1 is still TFACTOR from the first part, so only the operation and the
  // second argument need setting. The result halves the texture: 80, 40, 20 become 40, 20, 10 hex.
  dev->SetTextureStageState(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(1, TextureStageState::ColorArg2, TextureArg::Current);
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  EXPECT_TRUE(ColorNear(TargetPx(5, 5), 0xFF402010));
  // Without a texture, an operation that reads TEXTURE passes CURRENT (the diffuse) on.
  dev->SetTexture(0, nullptr);
  // Stage 0 now runs with its default arguments again, TEXTURE and DIFFUSE. Its alpha operation
  // reads TEXTURE as well, so the expected alpha is the diffuse 80 and not ff.
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  // Stage 1 is switched off so that the probe reads what stage 0 passed on, without the factor
  // halving it.
  dev->SetTextureStageState(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  ASSERT_EQ(TexturedQuad(kDiffuse), Result::Ok);
  EXPECT_TRUE(ColorNear(TargetPx(5, 5), kDiffuse));
}

// The value 7 sets the red, green and blue bits and leaves alpha out. This is checked on the alpha
// target, since the back buffer has no stored alpha in which a stray write would show.
TEST_F(GfxAlphaTargetTest, ColorWriteEnableSevenNeverWritesAlpha) {
  dev->SetRenderState(RenderState::ColorWriteEnable, 7);
  ASSERT_EQ(dev->Clear(0, nullptr, Clear::Target, 0x40102030, 1, 0), Result::Ok);  // clears ignore the mask
  EXPECT_EQ(TargetPx(1, 1), 0x40102030u);
  // The quad runs from -0.5 to 63.5 because pixel centres lie on whole coordinates for
  // pre-transformed vertices, so this covers pixels 0 to 63 exactly. Its alpha ff must be dropped,
  // leaving the 40 from the clear.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(TargetPx(1, 1), 0x40FFFFFFu);
  // Now the opposite mix: red and alpha are writable, green and blue are not. Drawing 80000000
  // over 40FFFFFF therefore changes alpha to 80 and red to 00 and keeps the two ff bytes.
  dev->SetRenderState(RenderState::ColorWriteEnable, ColorWrite::Red | ColorWrite::Alpha);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0x80000000), Result::Ok);
  EXPECT_EQ(TargetPx(1, 1), 0x8000FFFFu);
}

TEST_F(GfxTest, SrcAlphaInvSrcAlphaBlend) {
  ClearTo(0xFF0000FF);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0x80FF0000), Result::Ok);
  // 128/255 of red over 127/255 of blue; the X8 back buffer keeps alpha 255.
  EXPECT_TRUE(ColorNear(Px(30, 30), 0xFF80007F));
}

// One row of the blend table. The same factors and operation apply to colour and alpha, as the
// test sets no separate alpha blend state.
struct BlendCase {
  Blend src, dst;
  BlendOp op;
};

class GfxBlendTest : public GfxAlphaTargetTest, public ::testing::WithParamInterface<BlendCase> {};

// Reference version of the blend factor for one channel, with s as the incoming colour and d as
// the one already in the target. Channel 0 is alpha, so the colour factors yield the alpha value
// there, while the alpha factors give the same number for all four channels.
float Factor(Blend b, const C4& s, const C4& d, int channel) {
  const float sc[4] = {s.a, s.r, s.g, s.b}, dc[4] = {d.a, d.r, d.g, d.b};
  switch (b) {
    case Blend::Zero: return 0;
    case Blend::One: return 1;
    case Blend::SrcColor: return sc[channel];
    case Blend::InvSrcColor: return 1 - sc[channel];
    case Blend::SrcAlpha: return s.a;
    case Blend::InvSrcAlpha: return 1 - s.a;
    case Blend::DestAlpha: return d.a;
    case Blend::InvDestAlpha: return 1 - d.a;
    case Blend::DestColor: return dc[channel];
    case Blend::InvDestColor: return 1 - dc[channel];
    // The instantiated rows use only the factors listed above. A new factor in the table needs its
    // own case here, or the expected value is computed with a factor of 1.
    default: return 1;
  }
}

// Computes the expected pixel on the CPU from the same inputs and compares it with what the device
// drew. The clear provides the destination colour, so it has to come before the blended quad.
TEST_P(GfxBlendTest, MatchesTheBlendEquation) {
  const BlendCase c = GetParam();
  // The source is larger than the destination in alpha and red and smaller in green and blue.
  // Subtract and RevSubtract thus both meet positive and clamped results, and Min and Max take two
  // channels from each side.
  const uint32_t dst = 0x40806040, src = 0x80C02010;
  dev->Clear(0, nullptr, Clear::Target, dst, 1, 0);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(c.src));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(c.dst));
  dev->SetRenderState(RenderState::BlendOp, static_cast<uint32_t>(c.op));
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, src), Result::Ok);
  const C4 s = Unpack(src), d = Unpack(dst);
  float out[4];
  const float sc[4] = {s.a, s.r, s.g, s.b}, dc[4] = {d.a, d.r, d.g, d.b};
  for (int i = 0; i < 4; ++i) {
    // Example for SrcAlpha with InvSrcAlpha in red: 0.753 * 0.502 + 0.502 * 0.498 = 0.628, which
    // Pack turns into 160, or a0 hex.
    const float a = sc[i] * Factor(c.src, s, d, i), b = dc[i] * Factor(c.dst, s, d, i);
    // There is no default case, so out is filled only for the five operations listed. A further
    // operation in the table needs a case here as well.
    switch (c.op) {
      case BlendOp::Add: out[i] = a + b; break;
      case BlendOp::Subtract: out[i] = a - b; break;
      case BlendOp::RevSubtract: out[i] = b - a; break;
      // Min and Max compare the plain colours and leave out the factors, as the graphics API
      // defines them, so a and b are not used here.
      case BlendOp::Min: out[i] = std::min(sc[i], dc[i]); break;
      case BlendOp::Max: out[i] = std::max(sc[i], dc[i]); break;
    }
  }
  // The comparison allows a difference of 2 because the device may round at other points than this
  // float calculation. Pack also does the clamping that a fixed-point target applies to sums and
  // differences.
  EXPECT_TRUE(ColorNear(TargetPx(9, 9), Pack({out[0], out[1], out[2], out[3]}), 2))
      << "src " << static_cast<int>(c.src) << " dst " << static_cast<int>(c.dst) << " op " << static_cast<int>(c.op);
}

// The first nine rows go through the factors with Add, and the last four keep both factors at One
// so that only the operation differs. No name generator is given, so the tests are numbered, and
// the failure message prints the enum values to identify the row.
INSTANTIATE_TEST_SUITE_P(
    All, GfxBlendTest,
    ::testing::Values(BlendCase{Blend::One, Blend::Zero, BlendOp::Add}, BlendCase{Blend::Zero, Blend::One, BlendOp::Add},
                      BlendCase{Blend::SrcColor, Blend::Zero, BlendOp::Add},
                      BlendCase{Blend::InvSrcColor, Blend::One, BlendOp::Add},
                      BlendCase{Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add},
                      BlendCase{Blend::DestAlpha, Blend::InvDestAlpha, BlendOp::Add},
                      BlendCase{Blend::DestColor, Blend::Zero, BlendOp::Add},
                      BlendCase{Blend::InvDestColor, Blend::One, BlendOp::Add},
                      BlendCase{Blend::SrcAlpha, Blend::One, BlendOp::Add},
                      BlendCase{Blend::One, Blend::One, BlendOp::Subtract},
                      BlendCase{Blend::One, Blend::One, BlendOp::RevSubtract},
                      BlendCase{Blend::One, Blend::One, BlendOp::Min}, BlendCase{Blend::One, Blend::One, BlendOp::Max}));

// The factor's alpha fades an opaque texture while its white colour plays no part, since the
// colour operation selects the texture. Texture alpha ff times 80 gives 0.502, and over black 40,
// c0, 80 become 20, 60, 40 hex.
TEST_F(GfxTest, TintedDrawModulatesAlphaByTheTextureFactor) {
  auto t = MakeTexture(1, 1, {0xFF40C080});
  dev->SetTexture(0, t.get());
  ClearTo(0xFF000000);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  dev->SetRenderState(RenderState::TextureFactor, 0x80FFFFFF);
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, TextureStageState::AlphaArg2, TextureArg::TFactor);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_TRUE(ColorNear(Px(7, 7), 0xFF206040));
}

// A plane (a, b, c, d) keeps the points where ax + by + cz + d is at least 0. The same four
// vertices are drawn with one plane, two planes and none, with a pre-transformed quad in between.
TEST_F(GfxTest, ClipPlanesAreInWorldSpaceAndSkipPretransformedVertices) {
  // The projection makes one world unit one pixel, with y growing downwards, so the plane
  // constants and the probe coordinates can be compared directly.
  dev->SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, kSize, kSize, 0, 0, 1));
  const float keep_right[4] = {1, 0, 0, -31.5f};  // x >= 31.5
  const float keep_top[4] = {0, -1, 0, 16.5f};     // y <= 16.5
  dev->SetClipPlane(0, keep_right);
  dev->SetClipPlane(1, keep_top);
  // The state is a bit mask: 1 enables plane 0 alone, although plane 1 has been set already, and 3
  // enables planes 0 and 1.
  dev->SetRenderState(RenderState::ClipPlaneEnable, 1);
  // An object-space quad 0..32 moved by +16 in x by the world transform: the plane
  // stays at world x 31.5, so the visible part is 32..47.
  dev->SetTransform(TransformState::World, MatrixTranslation(16, 0, 0));
  // The members must follow the vertex format's order, position and then colour. The quad spans x
  // 15.5 to 47.5 after the move. Were the plane taken in object space, it would lie on the quad's
  // right edge and nothing would be visible.
  struct V { float x, y, z; Color c; } v[4] = {
      {-0.5f, -0.5f, 0.5f, 0xFFFFFFFF}, {31.5f, -0.5f, 0.5f, 0xFFFFFFFF},
      {-0.5f, 63.5f, 0.5f, 0xFFFFFFFF}, {31.5f, 63.5f, 0.5f, 0xFFFFFFFF}};
  dev->SetFVF(Fvf::XYZ | Fvf::Diffuse);
  ClearTo(0xFF000000);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  Bitmap img = Read();
  EXPECT_EQ(img.Pixel(20, 40), 0xFF000000u);  // clipped half
  // The neighbouring probes pin the edge to one pixel: 31 - 31.5 is negative and cut, 32 - 31.5 is
  // positive and kept.
  EXPECT_EQ(img.Pixel(31, 40), 0xFF000000u);
  EXPECT_EQ(img.Pixel(32, 40), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(47, 40), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(48, 40), 0xFF000000u);  // beyond the quad
  // Both planes.
  dev->SetRenderState(RenderState::ClipPlaneEnable, 3);
  ClearTo(0xFF000000);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  img = Read();
  EXPECT_EQ(img.Pixel(40, 10), 0xFFFFFFFFu);
  // The same check for the second plane: 16.5 - 16 = 0.5 is kept, and 16.5 - 17 = -0.5 is cut.
  EXPECT_EQ(img.Pixel(40, 16), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(40, 17), 0xFF000000u);
  // Pre-transformed vertices are not clipped by user planes.
  ClearTo(0xFF000000);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  // This pixel fails both planes, which are still enabled: x 5 is left of 31.5 and y 60 is below
  // 16.5. It can be white only if the planes are skipped.
  EXPECT_EQ(Px(5, 60), 0xFFFFFFFFu);
  dev->SetRenderState(RenderState::ClipPlaneEnable, 0);
  // The vertex format is set again because Quad draws pre-transformed vertices. With the planes
  // off, the pixel at (20, 40) that was black before now shows the quad, so the planes alone had
  // removed it.
  dev->SetFVF(Fvf::XYZ | Fvf::Diffuse);
  ClearTo(0xFF000000);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  EXPECT_EQ(Px(20, 40), 0xFFFFFFFFu);
}

// A 4 x 1 texture of four distinct texels, point sampled.
class GfxSamplingTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    if (!dev) return;
    strip = MakeTexture(4, 1, {kTexel[0], kTexel[1], kTexel[2], kTexel[3]});
  }
  // Each texel covers a quarter of u, with red from 0, green from 0.25, blue from 0.5 and white
  // from 0.75. None is black, so a probe tells the texel that was read and also differs from the
  // black clear.
  static constexpr uint32_t kTexel[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  std::shared_ptr<Texture> strip;
};

// The quad's u runs from 0 to 2, and the probe sits where the modes disagree. From 1.27, wrap
// gives 0.27 and texel 1, clamp gives the last texel, mirror gives 2 - 1.27 = 0.73 and texel 2,
// and border gives the border colour.
TEST_F(GfxSamplingTest, AddressModes) {
  dev->SetTexture(0, strip.get());
  struct Case {
    TextureAddress mode;
    uint32_t expected;
  } cases[] = {{TextureAddress::Wrap, kTexel[1]},
               {TextureAddress::Clamp, kTexel[3]},
               {TextureAddress::Mirror, kTexel[2]},
               {TextureAddress::Border, 0xFF123456}};
  dev->SetSamplerState(0, SamplerState::BorderColor, 0xFF123456);
  for (const Case& c : cases) {
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(c.mode));
    ClearTo(0xFF000000);
    ASSERT_EQ(TexturedQuad(0xFFFFFFFF, 0, 0, 2, 1), Result::Ok);
    // Pixel 40: u = 40.5 / 64 * 2 = 1.27.
    EXPECT_EQ(Px(40, 5), c.expected) << static_cast<int>(c.mode);
  }
}

// Uses its own black and white texture of two texels, whose centres lie at u 0.25 and 0.75. The
// first draw keeps the fixture's point sampling, so the step falls sharply between pixel 31 (u
// 0.492) and pixel 32 (u 0.508).
TEST_F(GfxSamplingTest, PointAndLinearFilters) {
  auto ramp = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
  dev->SetTexture(0, ramp.get());
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  Bitmap img = Read();
  EXPECT_EQ(img.Pixel(31, 3), 0xFF000000u);
  EXPECT_EQ(img.Pixel(32, 3), 0xFFFFFFFFu);
  for (uint32_t f : {2u, 3u}) {  // linear, anisotropic
    dev->SetSamplerState(0, SamplerState::MinFilter, f);
    dev->SetSamplerState(0, SamplerState::MagFilter, f);
    // Clamping matters for the probe at pixel 0. Its u of 0.008 lies left of the first texel's
    // centre, so with wrapping the filter would mix in the white texel from the other end and the
    // result would not be black.
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(TextureAddress::Clamp));
    ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
    img = Read();
    // u = 31.5 / 64: 48.4 % of the way from texel 0's centre to texel 1's.
    EXPECT_TRUE(ColorNear(img.Pixel(31, 3), 0xFF7B7B7B, 2)) << f;
    EXPECT_TRUE(ColorNear(img.Pixel(32, 3), 0xFF838383, 2)) << f;
    EXPECT_EQ(img.Pixel(0, 3), 0xFF000000u);
  }
}

TEST_F(GfxSamplingTest, TextureTransformTranslatesTwoFloatCoordinatesThroughRowTwo) {
  dev->SetTexture(0, strip.get());
  dev->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransform::Count2);
  // Only one element is set, which relies on a default Matrix being the identity: u and v must
  // pass through unchanged apart from the shift.
  Matrix m;
  m.m[2][0] = 0.5f;  // (u, v, 1, 0) x M: row 2 carries the translation
  dev->SetTransform(TextureTransformState(0), m);
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(Px(5, 5), kTexel[2]);  // u 0.09 + 0.5
  // Row 3 meets the fourth coordinate, which is 0 for 2-float sets.
  dev->SetTransform(TextureTransformState(0), MatrixTranslation(0.5f, 0, 0));
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  // MatrixTranslation keeps its offset in row 3, which is multiplied by 0 here, so u stays at
  // 0.086 and the red texel is read.
  EXPECT_EQ(Px(5, 5), kTexel[0]);
  dev->SetTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransform::Disable);
  // The shifting matrix is put back while the transform flag is off. Reading texel 0 shows that
  // the flag, not the presence of a matrix, decides whether it is applied.
  dev->SetTransform(TextureTransformState(0), m);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(Px(5, 5), kTexel[0]);
}

TEST_F(GfxSamplingTest, BumpEnvMapDisplacesTheNextStagesLookup) {
  // Stage 0: a V8U8 map of constant (du, dv); stage 1: the strip, read through the
  // second coordinate set with u across the target.
  std::shared_ptr<Texture> bump;
  ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, Format::V8U8, Pool::Managed, &bump), Result::Ok);
  // Writes the single texel of the map, so two bytes are enough and the pitch is not needed.
  // ASSERT works inside this lambda because it returns nothing, but a failure leaves only the
  // lambda and not the test.
  auto set_bump = [&](int8_t du, int8_t dv) {
    LockedRect lr;
    ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), Result::Ok);
    auto* p = static_cast<int8_t*>(lr.bits);
    p[0] = du;  // U is the low byte
    p[1] = dv;
    ASSERT_EQ(bump->UnlockRect(0), Result::Ok);
  };
  dev->SetTexture(0, bump.get());
  dev->SetTexture(1, strip.get());
  dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::BumpEnvMap));
  // Stage 1 outputs its texture unchanged, so the pixel colour names the strip texel that the
  // displaced coordinate reached.
  dev->SetTextureStageState(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(1, TextureStageState::ColorArg1, TextureArg::Texture);
  dev->SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(TextureAddress::Clamp));
  auto draw = [&]() {
    const float e = kSize - 0.5f;
    // Both coordinate sets carry the same values, the first for the bump map and the second for
    // the strip. The member order has to match the vertex format with two sets of two floats.
    struct V { float x, y, z, rhw, u0, v0, u1, v1; } v[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0, 0, 0}, {e, -0.5f, 0, 1, 1, 0, 1, 0},
        {-0.5f, e, 0, 1, 0, 1, 0, 1}, {e, e, 0, 1, 1, 1, 1, 1}};
    dev->SetFVF(Fvf::XYZRHW | Fvf::Tex2);
    ClearTo(0xFF000000);
    EXPECT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
    return Px(5, 5);  // u = 0.09 without displacement: texel 0
  };
  // Sets the 2 x 2 matrix that turns (du, dv) into a shift: u gains M00 du + M10 dv, and v gains
  // M01 du + M11 dv. Stage states take integers, so the floats are passed as their bit patterns.
  auto mat = [&](float m00, float m01, float m10, float m11) {
    dev->SetTextureStageState(0, TextureStageState::BumpEnvMat00, FloatBits(m00));
    dev->SetTextureStageState(0, TextureStageState::BumpEnvMat01, FloatBits(m01));
    dev->SetTextureStageState(0, TextureStageState::BumpEnvMat10, FloatBits(m10));
    dev->SetTextureStageState(0, TextureStageState::BumpEnvMat11, FloatBits(m11));
  };
  set_bump(64, 0);  // du = 64 / 127 = 0.504
  mat(0, 0, 0, 0);
  // A control with a zero matrix: the map holds a displacement, but none of it may reach the
  // lookup.
  EXPECT_EQ(draw(), kTexel[0]);
  mat(1, 0, 0, 0);  // u' = u + M00 du
  // The lookup moves to 0.086 + 0.504 = 0.59, which lies in the third quarter of the strip.
  // Halving M00 in the next step gives 0.086 + 0.252 = 0.338, the second quarter.
  EXPECT_EQ(draw(), kTexel[2]);
  mat(0.5f, 0, 0, 0);  // u' = 0.09 + 0.25
  EXPECT_EQ(draw(), kTexel[1]);
  set_bump(0, 64);
  mat(0, 0, 1, 0);  // u' = u + M10 dv
  EXPECT_EQ(draw(), kTexel[2]);
  mat(1, 0, 0, 1);  // dv moves v only, which a 1-row strip ignores
  EXPECT_EQ(draw(), kTexel[0]);
}

class GfxLightingTest : public GfxTest {
 protected:
  // Sets up one directional light and a material with three different diffuse strengths, so a lit
  // result shows both the brightness and the right channel order. Tests that replace the material
  // lose the values set here.
  void SetUp() override {
    GfxTest::SetUp();
    if (!dev) return;
    dev->SetRenderState(RenderState::Lighting, 1);
    dev->SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, kSize, kSize, 0, 0, 1));
    Light l;
    l.type = LightType::Directional;
    l.diffuse = {1, 1, 1, 1};
    l.specular = {1, 1, 1, 1};
    // The light travels along +z, and diffuse lighting uses the opposite direction. A normal of
    // (0, 0, -1) therefore faces the light fully.
    l.direction = {0, 0, 1};  // into the screen
    dev->SetLight(0, l);
    dev->LightEnable(0, true);
    Material m;
    m.diffuse = {1, 0.5f, 0.25f, 1};
    m.ambient = {1, 1, 1, 1};
    dev->SetMaterial(m);
  }
  // A quad whose four vertices carry the normal n.
  uint32_t DrawLit(Vec3 n) {
    struct V { float x, y, z, nx, ny, nz; } v[4] = {
        {-0.5f, -0.5f, 0.5f, n.x, n.y, n.z}, {63.5f, -0.5f, 0.5f, n.x, n.y, n.z},
        {-0.5f, 63.5f, 0.5f, n.x, n.y, n.z}, {63.5f, 63.5f, 0.5f, n.x, n.y, n.z}};
    dev->SetFVF(Fvf::XYZ | Fvf::Normal);
    ClearTo(0xFF000000);
    EXPECT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
    return Px(32, 32);
  }
};

// Facing the light gives the material's 1, 0.5, 0.25 as ff, 80, 40, and N.L = 0.5 halves them. A
// negative N.L counts as 0, so the quad that faces away is black and not dimmed further.
TEST_F(GfxLightingTest, DirectionalDiffuseAndAmbient) {
  EXPECT_TRUE(ColorNear(DrawLit({0, 0, -1}), 0xFFFF8040));
  // Turned 60 degrees away from the light: N.L = 0.5.
  EXPECT_TRUE(ColorNear(DrawLit({0.8660254f, 0, -0.5f}), 0xFF804020));
  EXPECT_TRUE(ColorNear(DrawLit({0, 0, 1}), 0xFF000000));  // facing away
  // The ambient term is 40 hex times the material's ambient of 1, and it is added to the half-lit
  // diffuse: 80 + 40 = c0, 40 + 40 = 80, 20 + 40 = 60.
  dev->SetRenderState(RenderState::Ambient, 0xFF404040);
  EXPECT_TRUE(ColorNear(DrawLit({0.8660254f, 0, -0.5f}), 0xFFC08060));
}

TEST_F(GfxLightingTest, SpecularIsAddedWhenEnabled) {
  // The fixture's material is replaced by one whose only set colour is the specular, so the first
  // draw is black and what appears later is the highlight alone.
  Material m;
  m.specular = {0.5f, 0.5f, 0.5f, 1};
  m.power = 10;
  dev->SetMaterial(m);
  // Without a local viewer the view direction is the same for the whole quad, so the half vector
  // is constant and the result does not depend on the probed pixel.
  dev->SetRenderState(RenderState::LocalViewer, 0);
  EXPECT_TRUE(ColorNear(DrawLit({0, 0, -1}), 0xFF000000));
  dev->SetRenderState(RenderState::SpecularEnable, 1);
  EXPECT_TRUE(ColorNear(DrawLit({0, 0, -1}), 0xFF808080));
  // Half way to the light's half vector: (cos 30 deg)^10 of the highlight.
  const float k = std::pow(std::cos(0.5235988f), 10.0f) * 0.5f;
  // cos 30 deg to the tenth power is 0.75^5 = 0.237, times the specular 0.5 is 0.119, which gives
  // 30, or 1e hex, in each colour channel.
  const auto g = static_cast<uint32_t>(k * 255.0f + 0.5f);
  EXPECT_TRUE(ColorNear(DrawLit({0.5f, 0, -0.8660254f}), 0xFF000000 | g << 16 | g << 8 | g, 2));
}

// The vertex green must replace the material's diffuse rather than multiply it: a product would
// have green 80 and not ff. The second half needs a device whose lighting state has not been
// touched.
TEST_F(GfxLightingTest, VertexColourIsTheDiffuseMaterialAndLightingIsOnByDefault) {
  struct V { float x, y, z, nx, ny, nz; Color c; } v[4] = {
      {-0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFF00FF00}, {63.5f, -0.5f, 0.5f, 0, 0, -1, 0xFF00FF00},
      {-0.5f, 63.5f, 0.5f, 0, 0, -1, 0xFF00FF00}, {63.5f, 63.5f, 0.5f, 0, 0, -1, 0xFF00FF00}};
  dev->SetFVF(Fvf::XYZ | Fvf::Normal | Fvf::Diffuse);
  ClearTo(0xFF000000);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFF00FF00));
  dev->SetRenderState(RenderState::ColorVertex, 0);  // the material again
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFFFF8040));
  // A format without normals under the default LIGHTING on comes out unlit black.
  auto fresh = Device::CreateHeadless(8, 8);
  // A fresh device is used because the fixture's SetUp turns lighting on itself, which would hide
  // the default.
  ASSERT_NE(fresh, nullptr);
  fresh->SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, 8, 8, 0, 0, 1));
  // The clear colour is neither black nor white, so three outcomes can be told apart: nothing
  // drawn leaves 123456, unlit vertex colour gives white, and lighting without normals gives
  // black.
  fresh->Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF123456, 1, 0);
  struct P { float x, y, z; Color c; } q[4] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF}, {7.5f, -0.5f, 0.5f, 0xFFFFFFFF},
                                              {-0.5f, 7.5f, 0.5f, 0xFFFFFFFF}, {7.5f, 7.5f, 0.5f, 0xFFFFFFFF}};
  fresh->SetFVF(Fvf::XYZ | Fvf::Diffuse);
  ASSERT_EQ(fresh->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]), Result::Ok);
  Bitmap img;
  ASSERT_EQ(fresh->ReadBackBuffer(&img), Result::Ok);
  EXPECT_EQ(img.Pixel(3, 3), 0xFF000000u);
}

// The two quads lie on either side of the reference: 7f fails the greater-or-equal test against
// 80, while 80 itself passes. The left half keeps the clear colour, so a rejected pixel writes
// nothing.
TEST_F(GfxTest, AlphaTest) {
  ClearTo(0xFF000000);
  dev->SetRenderState(RenderState::AlphaTestEnable, 1);
  dev->SetRenderState(RenderState::AlphaRef, 0x80);
  dev->SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(Cmp::GreaterEqual));
  ASSERT_EQ(Quad(-0.5f, -0.5f, 31.5f, 63.5f, 0x7FFFFFFF), Result::Ok);
  ASSERT_EQ(Quad(31.5f, -0.5f, 63.5f, 63.5f, 0x80FFFFFF), Result::Ok);
  EXPECT_EQ(Px(10, 10), 0xFF000000u);
  EXPECT_EQ(Px(40, 10), 0xFFFFFFFFu);
}

// The shader reads two textures, a vector, a float, a matrix and the diffuse colour. The last two
// terms are multiplied by zero, so they use Second and vel_Diffuse without changing the expected
// colour.
TEST_F(GfxTest, PixelStageReplacesTheTextureStages) {
  std::shared_ptr<PixelStage> ps;
  std::string err;
  ASSERT_EQ(dev->CreatePixelStage(R"(
      uniform vec4 tint;
      uniform float gain;
      uniform mat4 swap;
      uniform sampler2D Second;
      vec4 PixelMain() {
        vec4 c = texture(vel_Texture0, vel_TexCoord0.xy) * tint * gain;
        return swap * c + texture(Second, vec2(0.5)) * 0.0 + vel_Diffuse * 0.0;
      })",
                                  &ps, &err),
            Result::Ok)
      << err;
  auto white = MakeTexture(1, 1, {0xFFFFFFFF});
  dev->SetTexture(0, white.get());
  dev->SetTexture(1, white.get());
  // On a white texture the result is the tint itself: 1, 0.5, 0 as ff, 80, 00.
  ps->SetVector("tint", {1, 0.5f, 0, 1});
  ps->SetFloat("gain", 1.0f);
  ps->SetMatrix("swap", MatrixIdentity());
  // The sampler is given a stage number, so Second reads the texture bound to stage 1 above.
  ps->SetSampler("Second", 1);
  ps->SetFloat("unused_name", 3.0f);  // kept, harmless
  ASSERT_EQ(dev->SetPixelStage(ps.get()), Result::Ok);
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_TRUE(ColorNear(Px(4, 4), 0xFFFF8000));
  // The matrix is seen as M * v for the row-vector product v x M: a matrix whose
  // row 0 is (0, 1, 0, 0) sends red to green.
  Matrix m;
  // The default Matrix is the identity, so its first two diagonal elements are cleared and the
  // off-diagonal ones set. Red and green change places and ff8000 becomes 80ff00, while blue and
  // alpha pass through.
  m.m[0][0] = 0;
  m.m[0][1] = 1;
  m.m[1][1] = 0;
  m.m[1][0] = 1;
  ps->SetMatrix("swap", m);
  // Only the matrix was set again; tint and gain keep their values from before the first draw.
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_TRUE(ColorNear(Px(4, 4), 0xFF80FF00));
  dev->SetPixelStage(nullptr);
  ASSERT_EQ(TexturedQuad(0xFF0000FF), Result::Ok);  // fixed function: texture x diffuse
  EXPECT_TRUE(ColorNear(Px(4, 4), 0xFF0000FF));
}

// The shader writes its position as a colour, which makes the expected value direct: x 10 is 0a, y
// 20 counted from the top is 14, and the target width 64 is 40 hex.
TEST_F(GfxTest, PixelStageSeesPixelPositionsAndReportsCompileErrors) {
  std::shared_ptr<PixelStage> ps;
  ASSERT_EQ(dev->CreatePixelStage("vec4 PixelMain() { return vec4(vel_PixelPos / 255.0, vel_TargetSize.x / 255.0, 1.0); }",
                                  &ps),
            Result::Ok);
  dev->SetPixelStage(ps.get());
  ClearTo(0xFF000000);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  // The last argument asks for an exact match, since one step in a channel would already mean a
  // neighbouring pixel.
  EXPECT_TRUE(ColorNear(Px(10, 20), 0xFF0A1440, 0));
  std::shared_ptr<PixelStage> bad;
  std::string err;
  // A shader that does not compile yields no object and a message. The first call above leaves the
  // message argument out, so it is optional.
  EXPECT_EQ(dev->CreatePixelStage("vec4 PixelMain() { return undefined_thing; }", &bad, &err), Result::InvalidCall);
  EXPECT_EQ(bad, nullptr);
  EXPECT_FALSE(err.empty());
  // The device does not keep the stage alive: dropping the last shared pointer destroys it
  // although it is still set, and the device must then forget it instead of keeping a dangling
  // pointer.
  ps.reset();  // destroying the stage in force returns to fixed function
  EXPECT_EQ(dev->GetPixelStage(), nullptr);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF00FF00), Result::Ok);
  EXPECT_EQ(Px(10, 20), 0xFF00FF00u);
}

}  // namespace
}  // namespace vel::gfx::testing
