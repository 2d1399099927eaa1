#pragma once
// The effect language: our text format in place of HLSL .fx effect files.
// A file declares parameters, then techniques of passes; each pass sets
// device states with D3DX-style names and may give a pixel stage written in
// GLSL 330. Vertex processing stays the device's fixed-function transform.
// docs/effects.md describes the language with an example.
//
// ---- Pixel stage contract ----
// A pass's pixel stage is the body of a GLSL fragment shader (it defines
// `void main()`). ComposePixelSource() wraps it into a complete program:
//
//   #version 330 core
//   in vec4 vDiffuse;    // vertex diffuse colour, RGBA in 0..1 (lit colour when lighting is on)
//   in vec4 vSpecular;   // vertex specular colour, RGBA in 0..1
//   in vec2 vTex0;       // texture coordinate sets 0..3 after the fixed-function
//   in vec2 vTex1;       //   texture transforms
//   in vec2 vTex2;
//   in vec2 vTex3;
//   out vec4 fragColor;  // the pixel colour before blending
//   uniform <type> <parameter>;   for every numeric parameter:
//       float -> float, float2 -> vec2, float3 -> vec3, float4 -> vec4,
//       float4x4 / matrix -> mat4, arrays `float4 a[N]` -> `vec4 a[N]`
//   uniform sampler2D <sampler>;  for every sampler parameter
//   <the file's shared glsl blocks, in order>
//   <the pass body>
//
// Texture parameters have no uniform; a pixel stage reads a texture through a
// sampler whose `Texture = <tex>` names it. Matrices are row-vector matrices
// (p x M, translation in row 3): the device uploads them so that `v * M` in
// GLSL gives the effect's p x M. `#line` directives keep GLSL compiler
// messages on the effect file's own line numbers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/load/effect_states.h"
#include "platform/gfx/load/load_result.h"

namespace vel::gfx {

enum class EffectParamType { Float, Float2, Float3, Float4, Float4x4, Texture, Sampler };

// `< string UIName = "Speed"; float UIMax = 2; >` after a name.
struct EffectAnnotation {
  std::string type;   // string, float, int or bool
  std::string name;
  std::string value;  // the text (a string without its quotes; a number as written)
  float number = 0;   // numbers and booleans (true = 1)
};

// One state assignment: `Name[index] = value;`.
struct EffectState {
  uint32_t code = 0;     // the device's state number (effect_states.h)
  std::string name;      // canonical spelling, e.g. "SrcBlend"
  uint32_t index = 0;    // sampler or texture stage; 0 when not given
  uint32_t value = 0;    // numeric value; float-valued states hold the float's bits
  std::string texture;   // for Texture: the texture parameter named
  uint32_t line = 0;
  bool operator==(const EffectState&) const = default;
};

struct EffectParam {
  std::string name;
  EffectParamType type = EffectParamType::Float;
  uint32_t arrayCount = 0;  // 0: not an array
  std::string semantic;     // `: SEMANTIC`, kept for the reader
  std::vector<EffectAnnotation> annotations;
  std::vector<float> defaults;  // FloatCount() values, or empty (all zero)
  // Samplers: the texture parameter bound and the sampler states given.
  std::string samplerTexture;
  std::vector<EffectState> samplerStates;
  uint32_t line = 0;

  bool IsNumeric() const { return type != EffectParamType::Texture && type != EffectParamType::Sampler; }
  // Floats of one element: 1, 2, 3, 4 or 16; 0 for textures and samplers.
  uint32_t ElementFloats() const;
  uint32_t FloatCount() const { return ElementFloats() * (arrayCount ? arrayCount : 1); }
};

struct EffectPass {
  std::string name;  // may be empty
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectState> renderStates;   // in the order written
  std::vector<EffectState> samplerStates;  // index = sampler; includes Texture[n] = <tex>
  std::vector<EffectState> stageStates;    // index = texture stage (ColorOp[0] = Modulate)
  std::string pixelBody;  // the GLSL written for PixelShader; empty: the fixed-function pixel stage
  uint32_t pixelLine = 0; // line of the first character of pixelBody
  std::string pixelSource;  // the complete fragment shader, see above; empty when pixelBody is
  uint32_t line = 0;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectPass> passes;
  uint32_t line = 0;
};

struct EffectDesc {
  std::vector<EffectParam> params;
  std::vector<EffectTechnique> techniques;
  struct GlslBlock {
    std::string code;
    uint32_t line = 0;
  };
  std::vector<GlslBlock> sharedGlsl;  // top-level `glsl R"(...)";` blocks

  bool empty() const { return techniques.empty(); }
  int FindParam(std::string_view name) const;      // -1 when absent
  int FindTechnique(std::string_view name) const;  // -1 when absent
};

inline constexpr std::size_t kMaxEffectBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxEffectParams = 4096;
inline constexpr std::size_t kMaxEffectPasses = 1024;  // over all techniques
inline constexpr std::size_t kMaxEffectSourceBytes = std::size_t{32} << 20;  // all composed pixel stages

// Parses an effect file. A file that does not parse gives an empty
// description and a message "line N: reason".
LoadResult<EffectDesc> ParseEffect(std::string_view text);
LoadResult<EffectDesc> ParseEffect(std::span<const uint8_t> bytes);

// The complete fragment shader for a pixel stage body (see the contract above).
std::string ComposePixelSource(const EffectDesc& effect, std::string_view body, uint32_t bodyLine);
// The declarations every pixel stage of the effect shares: a uniform for each
// numeric and sampler parameter, then the shared GLSL blocks (with #line).
std::string EffectDeclarations(const EffectDesc& effect);

}  // namespace vel::gfx
