#pragma once
// The fixed-function pipeline as GLSL: a program key that captures every state the
// generated code depends on, and the generators for its vertex and fragment stages.
// Internal to the graphics library.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace vel::gfx {

class PixelStage;

// Each state group (device_state.h) is one vec4 uniform array, uploaded as a
// whole when it changed: u_xf matrices and viewport (kGroupTransform), u_tm
// texture transforms, 4 rows per stage (kGroupTexMatrix), u_lt material, ambient
// and lights (kGroupLight), u_cp clip planes in world space (kGroupClip), u_fc
// texture factor, alpha ref, bump matrices, constants (kGroupFragment).
// vec4 counts of the groups.
constexpr int kTransformVec4s = 17;
constexpr int kTexMatrixVec4s = 32;
constexpr int kLightVec4s = 6 + 5 * 4;
constexpr int kClipVec4s = 6;
constexpr int kFragmentVec4s = 27;
// Layout of u_fc.
constexpr int kFcTFactor = 0, kFcAlphaRef = 1, kFcBump = 2, kFcLum = 10, kFcConstant = 18,
              kFcTarget = 26;

struct StageKey {
  uint8_t color_op, color_arg0, color_arg1, color_arg2;
  uint8_t alpha_op, alpha_arg0, alpha_arg1, alpha_arg2;
  uint8_t result_arg;
  uint8_t texcoord_set;   // 0..7; 8 = no such set in the vertex (reads 0, 0, 0, 1)
  uint8_t set_floats;     // floats in that set (1..4)
  uint8_t ttff_count;     // texture transform component count, 0 = no transform
  uint8_t projected;
  uint8_t has_texture;
  uint8_t pad[2];
};

struct ProgramKey {
  uint64_t pixel_stage_id;  // 0: fixed-function fragment stage
  uint8_t rhw, has_normal, has_diffuse, has_specular;
  uint8_t lighting, specular_enable, local_viewer, normalize;
  uint8_t diffuse_src, ambient_src, specular_src, emissive_src;  // 0 material, 1 diffuse, 2 specular
  uint8_t light_types[4];  // 0 none, 1 point, 3 directional
  uint8_t clip_mask;
  uint8_t flat;
  uint8_t stage_count;     // stages with an output (fixed function: up to the first DISABLE)
  uint8_t alpha_func;      // 0 no alpha test, else the comparison
  uint8_t pad[4];
  StageKey stages[8];

  ProgramKey() { std::memset(this, 0, sizeof *this); }
  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  size_t Hash() const {
    const auto* p = reinterpret_cast<const unsigned char*>(this);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof *this; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
static_assert(std::has_unique_object_representations_v<ProgramKey>,
              "ProgramKey is compared bytewise and must have no padding");

std::string GenerateVertexShader(const ProgramKey& key);
// Fixed-function fragment stage (key.pixel_stage_id == 0).
std::string GenerateFragmentShader(const ProgramKey& key);
// Fragment stage around a pixel stage's source; flat must match the vertex stage.
std::string PixelStageFragmentShader(const std::string& source, bool flat);

}  // namespace vel::gfx
