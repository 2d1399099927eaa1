// The draw state word on the device: a preset gives exactly its states whatever
// was set before it (individually, by another preset, or by Reset), and on
// llvmpipe a blend preset blends as the equation says.
#include <gtest/gtest.h>

#include <functional>

#include "gfx_fixture.h"

namespace vel::gfx::testing {
namespace {

using RS = RenderState;
using TS = TextureStageState;

// The states a preset must leave, written out by hand. Stage values of -1: the
// preset keeps the texture stages.
struct Preset {
  const char* name;
  DrawState state;
  // The initialisers in kPresets are positional, so the order of these fields is the order of the
  // numbers in each row; a field added in the middle shifts the rest of every row.
  uint32_t blend, src, dst, op, cull, z, z_write, z_func, mask, alpha_test, alpha_func, alpha_ref, lighting;
  // Signed so that -1 fits. The test takes colour_op alone as the mark for all four, and checks it
  // before the casts to uint32_t, where -1 would turn into 0xFFFFFFFF.
  int colour_op, colour_arg1, alpha_op, alpha_arg1;
};

// Two of the histories below pick rows 2 (additive) and 3 (dest colour) by index, so new rows
// belong at the end. A row lists every state, including those its builder calls do not touch: the
// additive row sets no cull or depth and so expects the default's 1, 0, 0, 4 there.
const Preset kPresets[] = {
    {"default", DrawState(), 0, 2, 1, 1, 1, 0, 0, 4, 0xF, 0, 8, 0, 0, 4, 2, 4, 2},
    {"alpha blend, ccw, depth test, texture",
     DrawState().AlphaBlend().Culling(Cull::Ccw).Depth(true, false).Stages(Combiner::Texture), 1, 5, 6, 1, 3, 1, 0,
     4, 0xF, 0, 8, 0, 0, 2, 2, 2, 2},
    {"additive, rgb, alpha test, lit, diffuse",
     DrawState().Additive().ColourMask(7).AlphaTest(Cmp::Greater, 0x40).Lighting(true).Stages(Combiner::Diffuse), 1,
     5, 2, 1, 1, 0, 0, 4, 7, 1, 5, 0x40, 1, 2, 0, 2, 0},
    {"dest colour rev-subtract, depth less, texture colour",
     DrawState().Blending(Blend::DestColor, Blend::Zero, BlendOp::RevSubtract).Depth(true, true, Cmp::Less)
         .Stages(Combiner::TextureColour),
     1, 9, 1, 3, 1, 1, 1, 2, 0xF, 0, 8, 0, 0, 2, 2, 4, 2},
    {"opaque, keep the stages", DrawState().Opaque().Culling(Cull::Cw).Stages(Combiner::Keep), 0, 2, 1, 1, 2, 0, 0,
     4, 0xF, 0, 8, 0, 0, -1, -1, -1, -1},
};

// Sets every state a DrawState covers, one by one, to a value no preset uses.
void Scramble(Device& d) {
  // The switches have only two useful values. 1 differs from every row that expects 0, and
  // SeparateAlphaBlendEnable is expected to be 0 after each preset.
  for (RS s : {RS::AlphaBlendEnable, RS::SeparateAlphaBlendEnable, RS::ZEnable, RS::ZWriteEnable,
               RS::AlphaTestEnable, RS::Lighting})
    d.SetRenderState(s, 1);
  d.SetRenderState(RS::SrcBlend, 4);
  d.SetRenderState(RS::DestBlend, 8);
  d.SetRenderState(RS::BlendOp, 5);
  d.SetRenderState(RS::CullMode, 2);
  d.SetRenderState(RS::ZFunc, 7);
  d.SetRenderState(RS::ColorWriteEnable, 3);
  d.SetRenderState(RS::AlphaFunc, 6);
  d.SetRenderState(RS::AlphaRef, 0x99);
  for (TS s : {TS::ColorOp, TS::ColorArg1, TS::ColorArg2, TS::AlphaOp, TS::AlphaArg1, TS::AlphaArg2,
               TS::TexCoordIndex, TS::TextureTransformFlags})
    d.SetTextureStageState(0, s, 3);
  // Stage 1 gets only its two operations changed, because these are what the test expects a preset
  // to put back to 1.
  d.SetTextureStageState(1, TS::ColorOp, 7);
  d.SetTextureStageState(1, TS::AlphaOp, 7);
}

TEST(DrawStateOnDevice, APresetGivesExactlyItsStatesWhateverCameBefore) {
  const struct {
    const char* name;
    // Runs on a new device before the preset under test is set. It receives that preset so that a
    // history can set it once already.
    std::function<void(Device&, const DrawState& preset)> before;
  } kHistories[] = {
      {"a fresh device", [](Device&, const DrawState&) {}},
      {"the same preset, then each state set on its own",
       [](Device& d, const DrawState& p) {
         // Setting the preset first matters: if the second SetDrawState were skipped because the
         // same word was set last, the scrambled values would remain and the checks would fail.
         d.SetDrawState(p);
         Scramble(d);
       }},
      {"another preset", [](Device& d, const DrawState&) { d.SetDrawState(kPresets[2].state); }},
      {"the preset, one state on its own, another preset",
       [](Device& d, const DrawState& p) {
         // CullMode changes behind the back of the first preset, then a second preset takes over,
         // so both kinds of change lie between the two uses of p.
         d.SetDrawState(p);
         d.SetRenderState(RS::CullMode, 2);
         d.SetDrawState(kPresets[3].state);
       }},
      {"the preset, then Reset",
       [](Device& d, const DrawState& p) {
         d.SetDrawState(p);
         Scramble(d);
         // A failed ASSERT returns from the lambda only, so the checks after h.before still run.
         // The second Scramble moves the states away from what Reset left, so the preset cannot
         // pass by matching the defaults.
         ASSERT_EQ(d.Reset(d.GetPresentParameters()), Result::Ok);
         Scramble(d);
       }},
  };
  for (const auto& h : kHistories) {
    for (const Preset& p : kPresets) {
      SCOPED_TRACE(::testing::Message() << p.name << ", after " << h.name);
      // Each of the 25 pairs gets its own device, so no history leaks into the next. Only states
      // are read back, so the null backend is enough and no EGL context is needed.
      auto d = Device::CreateNull(8, 8);
      ASSERT_NE(d, nullptr);
      h.before(*d, p.state);
      // Taken after the history and before the preset: this is what a preset that keeps the stages
      // must leave in place.
      uint32_t stages_before[2][kStageStateCount];
      for (uint32_t st = 0; st < 2; ++st)
        for (uint32_t i = 0; i < kStageStateCount; ++i)
          stages_before[st][i] = d->GetTextureStageState(st, static_cast<TS>(i));
      ASSERT_EQ(d->SetDrawState(p.state), Result::Ok);
      // SeparateAlphaBlendEnable has no column in Preset, since every preset must leave it at 0.
      const std::pair<RS, uint32_t> rs[] = {
          {RS::AlphaBlendEnable, p.blend}, {RS::SrcBlend, p.src},       {RS::DestBlend, p.dst},
          {RS::BlendOp, p.op},             {RS::SeparateAlphaBlendEnable, 0},
          {RS::CullMode, p.cull},          {RS::ZEnable, p.z},          {RS::ZWriteEnable, p.z_write},
          {RS::ZFunc, p.z_func},           {RS::ColorWriteEnable, p.mask},
          {RS::AlphaTestEnable, p.alpha_test}, {RS::AlphaFunc, p.alpha_func},
          {RS::AlphaRef, p.alpha_ref},     {RS::Lighting, p.lighting}};
      for (const auto& [s, v] : rs) EXPECT_EQ(d->GetRenderState(s), v) << "render state " << static_cast<int>(s);
      // For a keeping preset every slot of both stages is compared, not just the ones Scramble
      // writes, so a stray write to another state shows too.
      if (p.colour_op < 0) {
        for (uint32_t st = 0; st < 2; ++st)
          for (uint32_t i = 0; i < kStageStateCount; ++i)
            EXPECT_EQ(d->GetTextureStageState(st, static_cast<TS>(i)), stages_before[st][i]) << st << " " << i;
        continue;
      }
      // The second arguments, the coordinate index and the transform flags are 0 for each preset
      // that sets the stages; after Scramble they held 3.
      const std::pair<TS, uint32_t> stage0[] = {
          {TS::ColorOp, uint32_t(p.colour_op)}, {TS::ColorArg1, uint32_t(p.colour_arg1)}, {TS::ColorArg2, 0},
          {TS::AlphaOp, uint32_t(p.alpha_op)},  {TS::AlphaArg1, uint32_t(p.alpha_arg1)},  {TS::AlphaArg2, 0},
          {TS::TexCoordIndex, 0},               {TS::TextureTransformFlags, 0}};
      for (const auto& [s, v] : stage0)
        EXPECT_EQ(d->GetTextureStageState(0, s), v) << "stage 0 state " << static_cast<int>(s);
      EXPECT_EQ(d->GetTextureStageState(1, TS::ColorOp), 1u);
      EXPECT_EQ(d->GetTextureStageState(1, TS::AlphaOp), 1u);
    }
  }
}

TEST_F(GfxTest, BlendPresetOverOpaqueRedGivesTheWorkedValues) {
  ClearTo(0xFFFF0000);
  const DrawState blend = DrawState().AlphaBlend().Stages(Combiner::Diffuse);
  // Blue at alpha 128/255 over red: R = 255 (1 - a) = 127, B = 255 a = 128.
  ASSERT_EQ(dev->SetDrawState(blend), Result::Ok);
  // Pixel centres lie on whole coordinates, so edges at -0.5 and 31.5 cover columns 0 to 31
  // exactly, the left half. The next quad starts at 31.5 and takes columns 32 to 63 without
  // overlap.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 31.5f, 63.5f, 0x800000FF), Result::Ok);
  // The opaque preset turns blending off again.
  ASSERT_EQ(dev->SetDrawState(DrawState().Stages(Combiner::Diffuse)), Result::Ok);
  ASSERT_EQ(Quad(31.5f, -0.5f, 63.5f, 63.5f, 0x800000FF), Result::Ok);
  // Blending again over the blended corner: R = 127 (1 - a) = 63, B = 128 + 128 (1 - a) = 192.
  ASSERT_EQ(dev->SetDrawState(blend), Result::Ok);
  // Covers pixels 0 to 15 each way, inside the half that was already blended once.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0x800000FF), Result::Ok);
  // One read serves all three checks, as the quads leave each sampled pixel in its own area:
  // blended once, opaque, blended twice.
  const Bitmap img = Read();
  // 127 is 0x7F and 128 is 0x80. The tolerance of 1 per channel leaves room for rounding in the
  // blend; the opaque pixel below involves no blending and is compared exactly.
  EXPECT_TRUE(ColorNear(img.Pixel(20, 40), 0xFF7F0080));
  EXPECT_EQ(img.Pixel(40, 40), 0xFF0000FFu);  // X8 target: alpha reads 255
  EXPECT_TRUE(ColorNear(img.Pixel(8, 8), 0xFF3F00C0));
}

}  // namespace
}  // namespace vel::gfx::testing
