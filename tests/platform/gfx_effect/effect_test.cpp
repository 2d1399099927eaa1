// The effect object on the device: techniques and passes, parameters by name,
// pass states and their restoration, samplers and compile errors, checked with
// pixel probes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "effect_fixture.h"

namespace vel::gfx::testing {
namespace {

// The outer raw string needs its own fx delimiter because the text holds the inner sequence that
// would end a plain one. Both techniques write their blend states outright, so neither depends on
// what was drawn before. Several tests below count on First being declared first and having
// exactly two passes.
constexpr std::string_view kTwoTechniques = R"fx(
float4 Tint = {0, 0, 0, 1};
texture Tex;
sampler TexSampler = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; };

technique First {
  pass Base {
    AlphaBlendEnable = False;
    PixelShader = glsl R"( void main() { fragColor = Tint; } )";
  }
  pass Add {
    AlphaBlendEnable = True;
    SrcBlend = One;
    DestBlend = One;
    PixelShader = glsl R"( void main() { fragColor = texture(TexSampler, vTex0); } )";
  }
}
technique Second {
  pass {
    AlphaBlendEnable = False;
    PixelShader = glsl R"( void main() { fragColor = vec4(vDiffuse.rgb * 0.5, 1.0); } )";
  }
}
)fx";

TEST_F(EffectTest, TechniquesAndPassesDrawWhatTheirStagesSay) {
  std::string err;
  auto fx = Make(kTwoTechniques, &err);
  ASSERT_TRUE(fx) << err;
  // No technique has been chosen yet, so the one declared first must be current.
  EXPECT_EQ(fx->CurrentTechnique(), "First");
  auto tex = MakeTexture(1, 1, {0xFF008000});
  fx->SetVector("Tint", {0.25f, 0, 0, 1});
  fx->SetTexture("Tex", tex.get());
  ClearTo(0xFF000000);
  DrawPasses(*fx);
  // Pass 1 writes the tint, pass 2 adds the texture.
  EXPECT_TRUE(ColorNear(Px(20, 20), 0xFF408000));

  EXPECT_TRUE(fx->SetTechnique("Second"));
  // No clear is needed: Second draws over the whole target with blending off. The stage halves the
  // red diffuse, 0xFF to 0x80.
  DrawPasses(*fx, 0xFFFF0000);
  EXPECT_TRUE(ColorNear(Px(20, 20), 0xFF800000));

  // An unknown technique keeps the current one.
  EXPECT_FALSE(fx->SetTechnique("Missing"));
  EXPECT_EQ(fx->CurrentTechnique(), "Second");
  // The clear and the change to green diffuse make sure the probe sees this draw and not the red
  // left by the previous one.
  ClearTo(0xFF000000);
  DrawPasses(*fx, 0xFF00FF00);
  EXPECT_TRUE(ColorNear(Px(20, 20), 0xFF008000));
}

// One technique for each kind of parameter, with the value written straight to the pixel so that a
// probe reads it back. k and T also serve as targets for values of the wrong kind.
constexpr std::string_view kParameters = R"fx(
float k = 0;
float w[3] = {0, 0, 0.75};
float4 v = {0, 0, 0, 1};
float4x4 M;
texture T;
sampler S = sampler_state { Texture = <T>; MinFilter = Point; MagFilter = Point; };

technique Float  { pass { PixelShader = glsl R"( void main() { fragColor = vec4(k, 0.0, 0.0, 1.0); } )"; } }
technique Array  { pass { PixelShader = glsl R"( void main() { fragColor = vec4(w[0], w[1], w[2], 1.0); } )"; } }
technique Vector { pass { PixelShader = glsl R"( void main() { fragColor = v; } )"; } }
technique Matrix { pass { PixelShader = glsl R"( void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0) * M; } )"; } }
technique Tex    { pass { PixelShader = glsl R"( void main() { fragColor = texture(S, vTex0); } )"; } }
)fx";

// Runs every case on the same effect object: set one parameter, make calls that must have no
// effect, then draw and compare.
TEST_F(EffectTest, ParametersSetByNameReachTheStage) {
  auto fx = Make(kParameters);
  ASSERT_TRUE(fx);
  auto tex = MakeTexture(1, 1, {0xFF3366CC});
  struct Case {
    const char* technique;
    std::function<void(Effect&)> set;
    Color expected;
  };
  // Cells not written here keep the values a Matrix starts with. The sum worked out below counts
  // on zero in the last two cells of row 0 and one in the last cell of row 3.
  Matrix m;
  // The cells differ so that a transposed upload would show: it would give red 0.5 (0x80) instead
  // of 0.5 + 0.2 = 0.7 (0xB3).
  m.m[0][0] = 0.5f;
  m.m[0][1] = 0.1f;
  m.m[3][0] = 0.2f;
  m.m[3][1] = 0.4f;
  m.m[3][2] = 0.6f;
  const float pair[2] = {0.2f, 0.4f};
  // The lambdas capture m, pair and tex by reference, so these must stay alive until the loop
  // below is done. In the Array case 0.2, 0.4 and the default 0.75 become 0x33, 0x66 and 0xBF.
  const std::vector<Case> cases = {
      {"Float", [](Effect& e) { e.SetFloat("k", 0.5f); }, 0xFF800000},
      // A count below the array's size writes that many floats; w[2] keeps its default.
      {"Array", [&](Effect& e) { e.SetFloatArray("w", pair, 2); }, 0xFF3366BF},
      {"Vector", [](Effect& e) { e.SetVector("v", {0, 1, 0.5f, 1}); }, 0xFF00FF80},
      // (1, 0, 0, 1) x M = row 0 + row 3 = (0.7, 0.5, 0.6, 1).
      {"Matrix", [&](Effect& e) { e.SetMatrix("M", m); }, 0xFFB37F99},
      {"Tex", [&](Effect& e) { e.SetTexture("T", tex.get()); }, 0xFF3366CC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    ASSERT_TRUE(fx->SetTechnique(c.technique));
    c.set(*fx);
    // Names the effect lacks and values of the wrong kind change nothing.
    fx->SetFloat("missing", 1.0f);
    fx->SetVector("alsoMissing", {1, 1, 1, 1});
    // k is a float and T a texture. The calls come after the case's own set and before the draw,
    // so a wrong-kind write that disturbed k = 0.5 or the bound texture would change the probed
    // pixel.
    fx->SetTexture("k", tex.get());
    fx->SetFloat("T", 1.0f);
    ClearTo(0xFF000000);
    DrawPasses(*fx);
    // The tolerance absorbs rounding: 0.5 x 255 is 127.5, which may be stored as 0x7F or 0x80.
    EXPECT_TRUE(ColorNear(Px(5, 5), c.expected, 2));
  }
}

// Draws three strips within one open pass, so it calls Begin and BeginPass itself instead of using
// DrawPasses. The quads cover columns 0-31, 32-47 and 48-63, and the probes at x = 10, 40 and 55
// fall in one strip each.
TEST_F(EffectTest, CommitChangesUploadsChangesMadeInsideAPass) {
  auto fx = Make(kParameters);
  ASSERT_TRUE(fx);
  ASSERT_TRUE(fx->SetTechnique("Vector"));
  fx->SetVector("v", {1, 0, 0, 1});
  ClearTo(0xFF000000);
  ASSERT_EQ(fx->Begin(), 1u);
  fx->BeginPass(0);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 31.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  fx->SetVector("v", {0, 1, 0, 1});
  // Not committed yet: the pass still draws with the value it began with.
  ASSERT_EQ(Quad(31.5f, -0.5f, 47.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  // From here on the green value applies, without leaving the pass.
  fx->CommitChanges();
  ASSERT_EQ(Quad(47.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  fx->EndPass();
  fx->End();
  const Bitmap img = Read();
  EXPECT_TRUE(ColorNear(img.Pixel(10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(img.Pixel(40, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(img.Pixel(55, 10), 0xFF00FF00));
}

TEST_F(EffectTest, BrokenEffectsGiveNullAndTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;  // the message starts with this
  };
  // A valid technique appended to some cases, so that the line put in front of it is the only
  // thing wrong.
  const std::string ok = "technique T { pass { PixelShader = glsl R\"( void main() { fragColor = vec4(1.0); } )\"; } }\n";
  const std::vector<Case> cases = {
      {"parse error", "float x = ;\n" + ok, "line 1:"},
      {"unknown state value", "technique T {\n pass {\n  SrcBlend = SrcAlfa;\n }\n}\n", "line 3:"},
      {"GLSL error in a pass", "technique T {\n  pass {\n    PixelShader = glsl R\"(\n void main() {\n   fragColor = undeclared;\n }\n )\";\n  }\n}\n",
       "line 5:"},
      {"GLSL error in a shared block", "glsl R\"(\nfloat Broken() { return nothing; }\n)\";\n" + ok, "line 2:"},
      {"pass without main", "technique T { pass {\n PixelShader = glsl R\"( float f() { return 1.0; } )\"; } }\n", "line 2:"},
      {"reserved name", "\nfloat vel_Diffuse2;\n" + ok, "line 2:"},
      {"sampler index beyond the device", "texture A;\ntechnique T { pass {\n Texture[9] = <A>; } }\n", "line 3:"},
      {"compiled effect object", std::string("\x01\x09\xFF\xFE", 4) + std::string(16, '\0'), "line 1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(Make(c.text, &err));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind(c.expected, 0), 0u) << err;
    EXPECT_GT(err.size(), std::string_view(c.expected).size() + 2) << err;
  }
  // Empty text has to fail with some message, but no line number is demanded of it.
  std::string err;
  EXPECT_FALSE(Make("", &err));
  EXPECT_FALSE(err.empty());
}

// Builds nine samplers, S0 to S8, over a single texture, so it is the number of samplers that
// counts and not the number of textures. The stage adds up a lookup from each one, which keeps
// them all in use.
TEST_F(EffectTest, APassReadingMoreSamplersThanStagesIsRefused) {
  std::string text = "texture A;\n";
  std::string sum;
  for (int i = 0; i < 9; ++i) {
    text += "sampler S" + std::to_string(i) + " = sampler_state { Texture = <A>; };\n";
    sum += " + texture(S" + std::to_string(i) + ", vTex0)";
  }
  text += "technique T { pass { PixelShader = glsl R\"( void main() { fragColor = vec4(0.0)" + sum + "; } )\"; } }\n";
  std::string err;
  EXPECT_FALSE(Make(text, &err));
  // The message must mention samplers, so that a mere syntax slip in the generated text cannot
  // pass for the expected refusal.
  EXPECT_NE(err.find("samplers"), std::string::npos) << err;
}

// Between them the two passes change render states, sampler states, texture stage states, texture
// bindings and the pixel stage, on stages 0 and 1. That gives End something of each kind to put
// back.
constexpr std::string_view kStates = R"fx(
texture A;
texture B;
sampler SA = sampler_state { Texture = <A>; AddressU = Clamp; MinFilter = Point; };
technique T {
  pass Shaded {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    CullMode = CW;
    PixelShader = glsl R"( void main() { fragColor = texture(SA, vTex0); } )";
  }
  pass Fixed {
    DestBlend = One;
    Texture[1] = <B>;
    ColorOp[1] = Modulate;
    AddressV[1] = Mirror;
  }
}
)fx";

// Records the device's states, looks at them inside each pass, and compares them with the record
// after End.
TEST_F(EffectTest, StatesThePassesChangeAreRestoredByEnd) {
  auto fx = Make(kStates);
  ASSERT_TRUE(fx);
  auto a = MakeTexture(1, 1, {0xFFFFFFFF});
  auto b = MakeTexture(1, 1, {0xFF808080});
  auto before0 = MakeTexture(1, 1, {0xFF000000});
  fx->SetTexture("A", a.get());
  fx->SetTexture("B", b.get());
  // Stage 0 starts with a texture and stage 1 with none, so the checks at the end cover both the
  // return of an earlier binding and the return to null.
  dev->SetTexture(0, before0.get());
  // These values must be read before Begin, since from then on the effect may change them.
  const uint32_t cull = dev->GetRenderState(RenderState::CullMode);
  const uint32_t blend = dev->GetRenderState(RenderState::AlphaBlendEnable);
  const uint32_t src = dev->GetRenderState(RenderState::SrcBlend);
  const uint32_t dst = dev->GetRenderState(RenderState::DestBlend);
  const uint32_t addrU = dev->GetSamplerState(0, SamplerState::AddressU);
  const uint32_t minF = dev->GetSamplerState(0, SamplerState::MinFilter);
  const uint32_t addrV1 = dev->GetSamplerState(1, SamplerState::AddressV);
  const uint32_t op1 = dev->GetTextureStageState(1, TextureStageState::ColorOp);

  ASSERT_EQ(fx->Begin(), 2u);
  fx->BeginPass(0);
  EXPECT_EQ(dev->GetRenderState(RenderState::AlphaBlendEnable), 1u);
  EXPECT_EQ(dev->GetRenderState(RenderState::SrcBlend), static_cast<uint32_t>(Blend::SrcAlpha));
  EXPECT_EQ(dev->GetRenderState(RenderState::CullMode), static_cast<uint32_t>(Cull::Cw));
  EXPECT_EQ(dev->GetSamplerState(0, SamplerState::AddressU), static_cast<uint32_t>(TextureAddress::Clamp));
  EXPECT_EQ(dev->GetSamplerState(0, SamplerState::MinFilter), static_cast<uint32_t>(TextureFilter::Point));
  // SA is the only sampler the pass reads and it takes stage 0, so its texture and its sampler
  // states are looked up there.
  EXPECT_EQ(dev->GetTexture(0), a.get());
  EXPECT_NE(dev->GetPixelStage(), nullptr);
  fx->EndPass();
  fx->BeginPass(1);
  // States of earlier passes stay, as on the device; the fixed-function pass
  // has no pixel stage.
  EXPECT_EQ(dev->GetRenderState(RenderState::AlphaBlendEnable), 1u);
  EXPECT_EQ(dev->GetRenderState(RenderState::DestBlend), static_cast<uint32_t>(Blend::One));
  EXPECT_EQ(dev->GetTexture(1), b.get());
  EXPECT_EQ(dev->GetTextureStageState(1, TextureStageState::ColorOp), static_cast<uint32_t>(TextureOp::Modulate));
  EXPECT_EQ(dev->GetSamplerState(1, SamplerState::AddressV), static_cast<uint32_t>(TextureAddress::Mirror));
  EXPECT_EQ(dev->GetPixelStage(), nullptr);
  fx->EndPass();
  fx->End();

  // EndPass left the states in place; only after End must they match the record.
  EXPECT_EQ(dev->GetRenderState(RenderState::CullMode), cull);
  EXPECT_EQ(dev->GetRenderState(RenderState::AlphaBlendEnable), blend);
  EXPECT_EQ(dev->GetRenderState(RenderState::SrcBlend), src);
  EXPECT_EQ(dev->GetRenderState(RenderState::DestBlend), dst);
  EXPECT_EQ(dev->GetSamplerState(0, SamplerState::AddressU), addrU);
  EXPECT_EQ(dev->GetSamplerState(0, SamplerState::MinFilter), minF);
  EXPECT_EQ(dev->GetSamplerState(1, SamplerState::AddressV), addrV1);
  EXPECT_EQ(dev->GetTextureStageState(1, TextureStageState::ColorOp), op1);
  EXPECT_EQ(dev->GetTexture(0), before0.get());
  EXPECT_EQ(dev->GetTexture(1), nullptr);
  EXPECT_EQ(dev->GetPixelStage(), nullptr);
}

// The counterpart to the test above, where no pixel stage was set beforehand: here End must bring
// back the caller's own. Only the first of the two passes is run, so End has to restore even when
// the technique was not drawn to its end.
TEST_F(EffectTest, EndPutsBackAPixelStageSetBeforeBegin) {
  auto fx = Make(kStates);
  ASSERT_TRUE(fx);
  std::shared_ptr<PixelStage> own;
  ASSERT_EQ(dev->CreatePixelStage("vec4 PixelMain() { return vec4(1.0); }", &own), Result::Ok);
  dev->SetPixelStage(own.get());
  ASSERT_EQ(fx->Begin(), 2u);
  fx->BeginPass(0);
  EXPECT_NE(dev->GetPixelStage(), own.get());
  fx->EndPass();
  fx->End();
  EXPECT_EQ(dev->GetPixelStage(), own.get());
}

// Techniques to be compared in pairs, all reading the same texture T through different sampler
// states. The address techniques use point filtering and a fixed coordinate, so every pixel shows
// one pure texel. In ClampOverridden the pass's own AddressU[0] must win over the Clamp written in
// the sampler.
constexpr std::string_view kSamplers = R"fx(
texture T;
sampler Wrapped = sampler_state { Texture = <T>; AddressU = Wrap; MinFilter = Point; MagFilter = Point; };
sampler Clamped = sampler_state { Texture = <T>; AddressU = Clamp; MinFilter = Point; MagFilter = Point; };
sampler Smooth = sampler_state { Texture = <T>; MinFilter = Linear; MagFilter = Linear; };
sampler Sharp = sampler_state { Texture = <T>; MinFilter = Point; MagFilter = Point; };
technique Wrap { pass { PixelShader = glsl R"( void main() { fragColor = texture(Wrapped, vec2(1.25, 0.5)); } )"; } }
technique Clamp { pass { PixelShader = glsl R"( void main() { fragColor = texture(Clamped, vec2(1.25, 0.5)); } )"; } }
technique ClampOverridden {
  pass {
    AddressU[0] = Wrap;
    PixelShader = glsl R"( void main() { fragColor = texture(Clamped, vec2(1.25, 0.5)); } )";
  }
}
technique Linear { pass { PixelShader = glsl R"( void main() { fragColor = texture(Smooth, vTex0); } )"; } }
technique Point { pass { PixelShader = glsl R"( void main() { fragColor = texture(Sharp, vTex0); } )"; } }
)fx";

TEST_F(EffectTest, SamplerStatesShapeTheLookups) {
  auto fx = Make(kSamplers);
  ASSERT_TRUE(fx);
  // u = 1.25 reads the left texel when wrapped and the right one when clamped.
  auto pair = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  fx->SetTexture("T", pair.get());
  // Wrapping turns 1.25 into 0.25, inside the left texel (0 to 0.5), which is red. Clamping stops
  // at the right edge, which is blue. The overridden sampler must therefore match Wrap.
  const std::pair<const char*, Color> address[] = {
      {"Wrap", 0xFFFF0000}, {"Clamp", 0xFF0000FF}, {"ClampOverridden", 0xFFFF0000}};
  for (const auto& [technique, expected] : address) {
    SCOPED_TRACE(technique);
    ASSERT_TRUE(fx->SetTechnique(technique));
    DrawPasses(*fx);
    EXPECT_TRUE(ColorNear(Px(30, 30), expected));
  }

  // A one-texel checker shown at half size: each pixel centre falls between
  // four texels, which linear minification averages and point picks one of.
  std::vector<uint32_t> checker(128 * 128);
  // Pixel (20, 20) covers texels 40 and 41 in both directions, two black and two white, whose mean
  // is 127.5, about 0x80.
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x) checker[y * 128 + x] = ((x + y) & 1) ? 0xFFFFFFFF : 0xFF000000;
  auto fine = MakeTexture(128, 128, checker);
  fx->SetTexture("T", fine.get());
  ASSERT_TRUE(fx->SetTechnique("Linear"));
  DrawPasses(*fx);
  EXPECT_TRUE(ColorNear(Px(20, 20), 0xFF808080, 3));
  ASSERT_TRUE(fx->SetTechnique("Point"));
  DrawPasses(*fx);
  // The centre lies at the corner of four texels, so which one point sampling picks is left open;
  // only a mixed colour fails.
  const uint32_t sharp = Px(20, 20);
  EXPECT_TRUE(ColorNear(sharp, 0xFF000000) || ColorNear(sharp, 0xFFFFFFFF)) << std::hex << sharp;
}

// Without a PixelShader the texture stage does the work, multiplying texture by diffuse channel by
// channel: 0x80 x 0xFF gives 0x80, 0xFF x 0x80 gives 0x80, and 0x40 x 0 gives 0.
TEST_F(EffectTest, FixedFunctionPassDrawsItsTexture) {
  auto fx = Make(R"(
texture T;
technique T {
  pass {
    Texture[0] = <T>;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
  }
}
)");
  ASSERT_TRUE(fx);
  auto tex = MakeTexture(1, 1, {0xFF80FF40});
  fx->SetTexture("T", tex.get());
  ClearTo(0xFF000000);
  DrawPasses(*fx, 0xFFFF8000);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFF808000, 2));
}

// Checks the order a device reset asks for: OnLostDevice, then Reset, then OnResetDevice. The tint
// set before the loss must still be there afterwards. Tex is never set, and the expected pure blue
// means the adding pass contributes nothing.
TEST_F(EffectTest, SurvivesDeviceResetAndLoss) {
  auto fx = Make(kTwoTechniques);
  ASSERT_TRUE(fx);
  fx->SetVector("Tint", {0, 0, 1, 1});
  ASSERT_EQ(fx->Begin(), 2u);
  fx->BeginPass(0);
  // Lost in the middle of a technique: it is closed, and Begin works again after.
  fx->OnLostDevice();
  PresentParameters pp = dev->GetPresentParameters();
  ASSERT_EQ(dev->Reset(pp), Result::Ok);
  fx->OnResetDevice();
  // Whatever states the reset leaves behind, the quad must be drawn unlit and regardless of its
  // winding.
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
  ClearTo(0xFF000000);
  DrawPasses(*fx);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFF0000FF));
}

// Calls made out of order must leave the device and the current technique as they were. Begin
// answers 0 when it does not start, and the technique has only passes 0 and 1, so index 7 names
// none.
TEST_F(EffectTest, MisusedCallsAreHarmless) {
  auto fx = Make(kTwoTechniques);
  ASSERT_TRUE(fx);
  fx->BeginPass(0);  // before Begin
  fx->CommitChanges();
  fx->EndPass();
  fx->End();
  EXPECT_EQ(dev->GetPixelStage(), nullptr);
  ASSERT_EQ(fx->Begin(), 2u);
  EXPECT_EQ(fx->Begin(), 0u);  // already begun
  EXPECT_FALSE(fx->SetTechnique("Second"));  // not while begun
  fx->BeginPass(7);  // no such pass
  EXPECT_EQ(dev->GetPixelStage(), nullptr);
  // Closes the one Begin that succeeded. No EndPass comes first because no pass was opened.
  fx->End();
  EXPECT_EQ(fx->CurrentTechnique(), "First");
}

// Both the effect and a texture it holds live on after the device is released. Begin must then
// report no passes, and the later calls must still return normally.
TEST_F(EffectTest, AnEffectOutlivingItsDeviceDoesNothing) {
  auto fx = Make(kTwoTechniques);
  ASSERT_TRUE(fx);
  auto tex = MakeTexture(1, 1, {0xFF00FF00});
  fx->SetTexture("Tex", tex.get());
  dev.reset();
  EXPECT_EQ(fx->Begin(), 0u);
  fx->BeginPass(0);
  fx->End();
  fx->SetTexture("Tex", nullptr);
  // Destroying the effect here makes its cleanup without a device part of the test.
  fx.reset();
}

// SetTexture takes a plain pointer, yet the effect must share ownership: the texture outlives the
// caller's last reference and can still be drawn.
TEST_F(EffectTest, TheEffectHoldsTheTexturesSetOnIt) {
  auto fx = Make(kTwoTechniques);
  ASSERT_TRUE(fx);
  auto tex = MakeTexture(1, 1, {0xFF00FF00});
  // The weak pointer watches the texture's lifetime without prolonging it.
  std::weak_ptr<Texture> weak = tex;
  fx->SetTexture("Tex", tex.get());
  tex.reset();
  ASSERT_FALSE(weak.expired());
  fx->SetVector("Tint", {0, 0, 0, 1});
  ClearTo(0xFF000000);
  DrawPasses(*fx);
  EXPECT_TRUE(ColorNear(Px(10, 10), 0xFF00FF00));
  // Clearing the parameter must free the texture at once. This also shows that the finished draw
  // left no reference to it on the device.
  fx->SetTexture("Tex", nullptr);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vel::gfx::testing
