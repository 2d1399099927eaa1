/*
 * Feeds effect text to ParseEffect and checks what comes back: a description with parameters,
 * techniques and passes, or an error that begins with the line and gives the reason. One example
 * text serves both the field-by-field test and the GLSL compile test, so its line layout matters
 * to both. Small snippets, partly wrapped by InPass, cover state values, default values and broken
 * input. The last test hands the composed shader text to an external compiler to check that it is
 * valid and that its line numbers lead back to the effect text.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/gfx/load/effect_lang.h"

namespace vel::gfx {
namespace {

// The example of docs/effects.md.
const char* kExample = R"fx(// Tinted picture with a glow.
float4 mix_color = {1, 1, 1, 1};
float2 Scale < string UIName = "Picture scale"; > = {1, 1};
float weights[3] = {0.25, 0.5, 0.25};
texture Background;
texture Mask;

sampler BackgroundSampler = sampler_state {
  Texture = <Background>;
  AddressU = Clamp;
  AddressV = Clamp;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
};
sampler MaskSampler = sampler_state { Texture = <Mask>; AddressU = Wrap; AddressV = Wrap; };

glsl R"(
vec4 Picture(vec2 uv) { return texture(BackgroundSampler, uv * Scale); }
)";

technique Main {
  pass Base {
    AlphaBlendEnable = False;
    CullMode = None;
    ZEnable = False;
    PixelShader = glsl R"(
      void main() {
        fragColor = Picture(vTex0) * mix_color;
      }
    )";
  }
  pass Glow {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    ColorWriteEnable = Red | Green | Blue;
    PixelShader = glsl R"(
      void main() {
        vec4 c = weights[0] * Picture(vTex0 - vec2(0.01, 0.0))
               + weights[1] * Picture(vTex0)
               + weights[2] * Picture(vTex0 + vec2(0.01, 0.0));
        fragColor = vec4(c.rgb, texture(MaskSampler, vTex0).a * mix_color.a);
      }
    )";
  }
}

technique MainFX {
  pass Blend {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    PixelShader = glsl R"(
      void main() { fragColor = Picture(vTex0) * vDiffuse; }
    )";
  }
  pass MaskOnly {
    Texture[0] = <Mask>;
    AddressU[0] = Clamp;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
  }
}
)fx";

using S = EffectState;

TEST(EffectLang, ExampleParsesToTheExpectedDescription) {
  const auto r = ParseEffect(std::string_view(kExample));
  ASSERT_TRUE(r.ok()) << r.error;
  const EffectDesc& fx = r.value;

  // Textures and samplers sit in the same list as the numeric parameters, in declaration order:
  // mix_color, Scale, weights, two textures, two samplers.
  ASSERT_EQ(fx.params.size(), 7u);
  const EffectParam& mix = fx.params[0];
  EXPECT_EQ(mix.name, "mix_color");
  EXPECT_EQ(mix.type, EffectParamType::Float4);
  EXPECT_EQ(mix.defaults, (std::vector<float>{1, 1, 1, 1}));
  const EffectParam& scale = fx.params[static_cast<std::size_t>(fx.FindParam("Scale"))];
  EXPECT_EQ(scale.type, EffectParamType::Float2);
  ASSERT_EQ(scale.annotations.size(), 1u);
  EXPECT_EQ(scale.annotations[0].name, "UIName");
  EXPECT_EQ(scale.annotations[0].value, "Picture scale");
  const EffectParam& weights = fx.params[2];
  EXPECT_EQ(weights.arrayCount, 3u);
  EXPECT_EQ(weights.FloatCount(), 3u);
  EXPECT_EQ(weights.defaults, (std::vector<float>{0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(fx.params[3].type, EffectParamType::Texture);

  const EffectParam& bg = fx.params[static_cast<std::size_t>(fx.FindParam("BackgroundSampler"))];
  EXPECT_EQ(bg.type, EffectParamType::Sampler);
  EXPECT_EQ(bg.samplerTexture, "Background");
  // Sampler states keep their source order, and the Texture assignment is counted as entry 0, so
  // AddressU is entry 1 and MipFilter entry 5.
  ASSERT_EQ(bg.samplerStates.size(), 6u);
  EXPECT_EQ(bg.samplerStates[1].code, fx::kAddressU);
  EXPECT_EQ(bg.samplerStates[1].value, fx::kAddressClamp);
  EXPECT_EQ(bg.samplerStates[3].code, fx::kMinFilter);
  EXPECT_EQ(bg.samplerStates[3].value, fx::kFilterLinear);
  EXPECT_EQ(bg.samplerStates[5].value, fx::kFilterNone);

  ASSERT_EQ(fx.techniques.size(), 2u);
  EXPECT_EQ(fx.FindTechnique("MainFX"), 1);
  // Technique lookup is case-sensitive and gives -1 on a miss, whereas state names and values are
  // matched without regard to case, as StateValueForms shows.
  EXPECT_EQ(fx.FindTechnique("mainfx"), -1);
  const EffectTechnique& main = fx.techniques[0];
  EXPECT_EQ(main.name, "Main");
  ASSERT_EQ(main.passes.size(), 2u);
  EXPECT_EQ(main.passes[0].name, "Base");
  // Reduces states to code and value pairs so that a whole list, including its order, is compared
  // at once.
  const auto states = [](const std::vector<S>& v) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const S& s : v) out.emplace_back(s.code, s.value);
    return out;
  };
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(states(main.passes[0].renderStates),
            (P{{fx::kAlphaBlendEnable, 0}, {fx::kCullMode, fx::kCullNone}, {fx::kZEnable, 0}}));
  // Joined mask names are combined by OR: Red 1, Green 2 and Blue 4 give 7.
  EXPECT_EQ(states(main.passes[1].renderStates), (P{{fx::kAlphaBlendEnable, 1},
                                                   {fx::kSrcBlend, fx::kBlendSrcAlpha},
                                                   {fx::kDestBlend, fx::kBlendOne},
                                                   {fx::kColorWriteEnable, 7}}));
  EXPECT_EQ(main.passes[1].renderStates[3].name, "ColorWriteEnable");
  EXPECT_EQ(main.passes[1].renderStates[3].line, 37u);

  const EffectPass& base = main.passes[0];
  EXPECT_NE(base.pixelBody.find("Picture(vTex0) * mix_color"), std::string::npos);
  // This is the line where the raw block opens, not the line of main, because the body begins with
  // the rest of that opening line.
  EXPECT_EQ(base.pixelLine, 27u);
  const std::string& src = base.pixelSource;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // GLSL lets nothing but comments and white space precede the version directive.
  EXPECT_EQ(src.rfind("#version 330 core\n", 0), 0u);
  // Covers the uniforms made from parameters, the fixed inputs and output, and a line directive
  // for each of the two raw blocks, the shared one at 18 and the pass body at 27.
  for (const char* decl : {"uniform vec4 mix_color;", "uniform vec2 Scale;", "uniform float weights[3];",
                           "uniform sampler2D BackgroundSampler;", "uniform sampler2D MaskSampler;",
                           "in vec2 vTex0;", "in vec4 vDiffuse;", "out vec4 fragColor;", "#line 18\n",
                           "#line 27\n", "vec4 Picture(vec2 uv)"}) {
    EXPECT_NE(src.find(decl), std::string::npos) << decl;
  }
  // The semicolon in the search text matters: without it the declaration of BackgroundSampler
  // would match too.
  EXPECT_EQ(src.find("uniform sampler2D Background;"), std::string::npos);  // textures have no uniform
  // GLSL needs a function declared before its use, so the shared block has to come ahead of the
  // pass body.
  EXPECT_LT(src.find("vec4 Picture"), src.find("void main"));

  const EffectPass& maskOnly = fx.techniques[1].passes[1];
  // A pass without a PixelShader gets no composed source at all, not even the generated
  // declarations. The compile test uses this to skip such passes.
  EXPECT_TRUE(maskOnly.pixelBody.empty());
  EXPECT_TRUE(maskOnly.pixelSource.empty());
  // Indexed states are split by kind: Texture and AddressU go to the sampler list, ColorOp and the
  // arguments to the stage list.
  ASSERT_EQ(maskOnly.samplerStates.size(), 2u);
  EXPECT_EQ(maskOnly.samplerStates[0].code, fx::kTexture);
  EXPECT_EQ(maskOnly.samplerStates[0].texture, "Mask");
  EXPECT_EQ(states(maskOnly.stageStates),
            (P{{fx::kColorOp, fx::kTopModulate}, {fx::kColorArg1, fx::kArgTexture}, {fx::kColorArg2, fx::kArgDiffuse}}));
}

// Wraps a pass body into a file with one technique.
std::string InPass(const std::string& states) {
  return "texture Tex;\nsampler Smp = sampler_state { Texture = (Tex); };\ntechnique T { pass P {\n" + states + "\n} }\n";
}

TEST(EffectLang, StateValueForms) {
  // Each case gives one assignment and the state expected from it. Names and plain numbers are
  // interchangeable, so SrcBlend = 5 equals SrcAlpha. RED|alpha gives 1 | 8 = 9, and a float state
  // is stored as its bit pattern, so -1.5 becomes 0xBFC00000.
  const struct {
    const char* assignment;
    uint32_t code, index, value;
  } cases[] = {
      {"ColorWriteEnable = 7;", fx::kColorWriteEnable, 0, 7},
      {"colorwriteenable = RED|alpha;", fx::kColorWriteEnable, 0, 9},
      {"AlphaRef = 0x80;", fx::kAlphaRef, 0, 128},
      {"TextureFactor = 0xFFFFFFFF;", fx::kTextureFactor, 0, 0xFFFFFFFF},
      {"ZEnable = USEW;", fx::kZEnable, 0, 2},
      {"BlendOp = RevSubtract;", fx::kBlendOp, 0, fx::kOpRevSubtract},
      {"CullMode = CCW;", fx::kCullMode, 0, fx::kCullCCW},
      {"SrcBlend = 5;", fx::kSrcBlend, 0, fx::kBlendSrcAlpha},
      {"ZFunc = LessEqual;", fx::kZFunc, 0, fx::kCmpLessEqual},
      {"MinFilter[2] = Anisotropic;", fx::kMinFilter, 2, fx::kFilterAnisotropic},
      {"AddressV[1] = Mirror;", fx::kAddressV, 1, fx::kAddressMirror},
      {"MipMapLodBias[0] = -1.5;", fx::kMipMapLodBias, 0, std::bit_cast<uint32_t>(-1.5f)},
      {"ColorArg1[1] = Texture | Complement;", fx::kColorArg1, 1, fx::kArgTexture | fx::kArgComplement},
      {"AlphaOp[0] = SelectArg1;", fx::kAlphaOp, 0, fx::kTopSelectArg1},
  };
  for (const auto& c : cases) {
    // The wrapped text is a temporary that ends with this statement, so the checks below rely on
    // the result not pointing into it.
    const auto r = ParseEffect(std::string_view(InPass(c.assignment)));
    ASSERT_TRUE(r.ok()) << c.assignment << ": " << r.error;
    const EffectPass& p = r.value.techniques[0].passes[0];
    // The table does not say which of the three lists a state belongs to, so they are joined. A
    // size of exactly 1 then also shows that the parser added no state of its own and did not file
    // one twice.
    std::vector<EffectState> all = p.renderStates;
    all.insert(all.end(), p.samplerStates.begin(), p.samplerStates.end());
    all.insert(all.end(), p.stageStates.begin(), p.stageStates.end());
    ASSERT_EQ(all.size(), 1u) << c.assignment;
    EXPECT_EQ(all[0].code, c.code) << c.assignment;
    EXPECT_EQ(all[0].index, c.index) << c.assignment;
    EXPECT_EQ(all[0].value, c.value) << c.assignment;
  }
}

TEST(EffectLang, DefaultValueForms) {
  // Parameters are checked by position below, so new declarations belong after n. NULL is accepted
  // for both shader kinds, while a glsl vertex shader is one of the rejected cases in the next
  // test.
  const auto r = ParseEffect(std::string_view(R"(
    float a = -2.5f;
    float3 b = float3(1, 2, 3);
    float2 c[2] = { {1, 2}, float2(3, 4) };
    matrix m = {1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1};
    float4x4 n;
    technique T { pass { PixelShader = NULL; VertexShader = NULL; } }
  )"));
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& p = r.value.params;
  EXPECT_EQ(p[0].defaults, (std::vector<float>{-2.5f}));
  EXPECT_EQ(p[1].defaults, (std::vector<float>{1, 2, 3}));
  // Array elements are flattened into one list, whether an element is written in braces or as a
  // constructor: {1, 2} and float2(3, 4) give 1, 2, 3, 4.
  EXPECT_EQ(p[2].defaults, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(p[3].type, EffectParamType::Float4x4);
  // Matrix values stay in written order, four to a row, so index 12 is the first number of the
  // fourth row.
  EXPECT_EQ(p[3].defaults[12], 5.0f);
  // A missing initializer leaves the defaults empty and is not filled with zeros here.
  EXPECT_TRUE(p[4].defaults.empty());
  EXPECT_EQ(r.value.techniques[0].passes[0].name, "");
}

TEST(EffectLang, BrokenFilesGiveNoEffectAndTheLineAndReason) {
  std::string manyParams, manyPasses = "technique T {\n";
  for (int i = 0; i <= 4096; ++i) manyParams += "float p" + std::to_string(i) + ";\n";
  for (int i = 0; i <= 1024; ++i) manyPasses += "pass { }\n";
  // Unterminated comments and raw blocks are reported where they open, a missing technique where
  // the text ends. The two texts with zero bytes pass an explicit length, since a plain literal
  // would be cut at the first zero.
  const struct {
    std::string text;
    const char* where;
    const char* why;
  } cases[] = {
      {InPass("SrcBlend = SrcAlfa;"), "line 4:", "unknown value 'SrcAlfa' for SrcBlend"},
      {InPass("Blending = True;"), "line 4:", "unknown state 'Blending'"},
      {InPass("CullMode = None"), "line 5:", "expected ';'"},
      {InPass("AlphaBlendEnable[1] = True;"), "line 4:", "takes no index"},
      {InPass("AlphaRef = 0.5;"), "line 4:", "whole number"},
      {InPass("VertexShader = glsl R\"(void main(){})\";"), "line 4:", "fixed-function"},
      {InPass("PixelShader = glsl R\"(void main() {"), "line 4:", "unterminated raw block"},
      {InPass("Texture[0] = <Nope>;"), "line 4:", "unknown texture parameter 'Nope'"},
      {"float4 c = {1, 2, 3};\ntechnique T { pass P { } }", "line 1:", "needs 4 initial values, not 3"},
      {"float x;\nfloat x;\ntechnique T { pass P { } }", "line 2:", "declared twice"},
      {"technique T { pass { } }\ntechnique T { pass { } }", "line 2:", "declared twice"},
      {"float2 p;\nsampler s = sampler_state { Texture = <p>; };\ntechnique T { pass { } }", "line 2:",
       "not a texture parameter"},
      {"float filter;\ntechnique T { pass { } }", "line 1:", "reserved"},
      {"float4 gl_Color;\ntechnique T { pass { } }", "line 1:", "reserved"},
      {"half h;", "line 1:", "unknown type 'half'"},
      {"float x = 1;\n", "line 2:", "no technique"},
      {"technique T {\n}\n", "line 2:", "has no pass"},
      {"/* never closed\n\n", "line 1:", "unterminated comment"},
      {"float a = 1e999;\ntechnique T { pass { } }", "line 1:", "malformed number"},
      {"texture t[2];", "line 1:", "arrays of textures"},
      {"float a[0];", "line 1:", "array size"},
      {std::string("\x01\x09\xFF\xFE\x00\x00", 6), "line 1:", "compiled Direct3D effects"},
      {std::string("float a;\n\0", 10), "line 2:", "not text"},
      {"", "line 1:", "no technique"},
      {manyParams, "line 4097:", "too many parameters"},
      {manyPasses, "line 1026:", "too many passes"},
  };
  for (const auto& c : cases) {
    const auto r = ParseEffect(std::string_view(c.text));
    EXPECT_FALSE(r.ok()) << c.text;
    // A failed parse must not hand out the parameters read before the error, as in the cases that
    // declare valid ones first.
    EXPECT_TRUE(r.value.empty()) << c.text;
    EXPECT_TRUE(r.value.params.empty()) << c.text;
    EXPECT_EQ(r.error.rfind(c.where, 0), 0u) << c.text << " -> " << r.error;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.text << " -> " << r.error;
  }
}

// The composed pixel stages are valid GLSL 330 fragment shaders, checked with
// the reference compiler when it is installed (scripts/setup installs it).
TEST(EffectLang, ComposedPixelStagesCompileAsGlsl330) {
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator not found";
  const auto r = ParseEffect(std::string_view(kExample));
  ASSERT_TRUE(r.ok()) << r.error;
  // The process id keeps test processes that run at the same time from writing into each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("vel_fx_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const EffectTechnique& t : r.value.techniques) {
    for (const EffectPass& p : t.passes) {
      if (p.pixelSource.empty()) continue;
      // The validator picks the shader stage from the file extension, so it must be .frag.
      const auto path = dir / ("pass" + std::to_string(n++) + ".frag");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the validator reads it.
      std::ofstream(path) << p.pixelSource;
      const std::string cmd = "glslangValidator " + path.string() + " >" + (dir / "log").string() + " 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << t.name << "/" << p.name << "\n" << p.pixelSource;
    }
  }
  // Base, Glow and Blend have shaders and MaskOnly has none. The count keeps the loop from passing
  // without having compiled anything.
  EXPECT_EQ(n, 3);
  // An error in a pass is reported on the effect file's line.
  const std::string broken = "technique T { pass P {\n PixelShader = glsl R\"(\n void main() {\n  fragColor = nope;\n }\n)\";\n} }\n";
  const auto b = ParseEffect(std::string_view(broken));
  ASSERT_TRUE(b.ok()) << b.error;
  const auto path = dir / "broken.frag";
  std::ofstream(path) << b.value.techniques[0].passes[0].pixelSource;
  // The log is overwritten by each run, so what is read below comes from the broken shader alone.
  const std::string cmd = "glslangValidator " + path.string() + " >" + (dir / "log").string() + " 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::string log;
  ASSERT_TRUE(ReadWholeFile((dir / "log").string(), 1 << 20, log, nullptr));
  EXPECT_NE(log.find(":4:"), std::string::npos) << log;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vel::gfx
