/*
 * Turns a ProgramKey into GLSL source for the vertex and fragment stages. Whatever changes the
 * shape of the code, such as stage operations, light types or the clip mask, is decided while the
 * string is built; matrices, colours and the alpha reference are read at run time from uniform
 * arrays whose slots must match what is uploaded. Both stages declare their shared variables
 * through DeclareVaryings, so they need the same flat setting. PixelStageFragmentShader puts a
 * wrapper around supplied source instead of generating stages, and takes its alpha function from a
 * uniform rather than from the key.
 */
#include "platform/gfx/ffp.h"

#include <string>

#include "platform/gfx/types.h"

namespace vel::gfx {
namespace {

std::string N(int v) { return std::to_string(v); }

const char* kVaryings[] = {"vel_Diffuse", "vel_Specular"};

// Only the two colours can be flat; texture coordinates are interpolated in either mode. With dir
// "out" and flat set, the first line reads "flat out vec4 vel_Diffuse;".
void DeclareVaryings(std::string& s, const char* dir, bool flat, int texcoords) {
  for (const char* v : kVaryings) {
    s += flat ? "flat " : "";
    s += dir;
    s += " vec4 ";
    s += v;
    s += ";\n";
  }
  for (int i = 0; i < texcoords; ++i) s += std::string(dir) + " vec4 vel_TexCoord" + N(i) + ";\n";
}

// Material colour by source: 0 material, 1 vertex diffuse, 2 vertex specular.
std::string MaterialColor(int src, int material_index) {
  // vd and vs are locals that the generated main declares before its lighting code, so the result
  // is valid only inside that function.
  if (src == 1) return "vd";
  if (src == 2) return "vs";
  return "u_lt[" + N(material_index) + "]";
}

}  // namespace

// Attribute locations are fixed: 0 position, 1 normal, 2 diffuse, 3 specular and 4 + n for texture
// set n. The vertex input set-up must use the same numbers. Attributes that the key does not ask
// for are not declared.
std::string GenerateVertexShader(const ProgramKey& k) {
  std::string s = "#version 330 core\n";
  s += "layout(location = 0) in vec4 a_position;\n";
  if (k.has_normal) s += "layout(location = 1) in vec3 a_normal;\n";
  if (k.has_diffuse) s += "layout(location = 2) in vec4 a_diffuse;\n";
  if (k.has_specular) s += "layout(location = 3) in vec4 a_specular;\n";
  // Collects the sets that stages read, so a set shared by two stages is declared once. Stages
  // using sets 0, 0 and 2 give a_tex0 at location 4 and a_tex2 at location 6; set 8 declares
  // nothing.
  bool set_used[8] = {};
  for (int i = 0; i < k.stage_count; ++i)
    if (k.stages[i].texcoord_set < 8) set_used[k.stages[i].texcoord_set] = true;
  for (int i = 0; i < 8; ++i)
    if (set_used[i]) s += "layout(location = " + N(4 + i) + ") in vec4 a_tex" + N(i) + ";\n";
  s += "uniform vec4 u_xf[" + N(kTransformVec4s) + "];\n";
  s += "uniform vec4 u_tm[" + N(kTexMatrixVec4s) + "];\n";
  // Pre-transformed vertices are never lit, even with lighting on. The lighting code also needs
  // the local p, which only the other position branch declares.
  const bool lit = k.lighting && !k.rhw;
  if (lit) s += "uniform vec4 u_lt[" + N(kLightVec4s) + "];\n";
  if (k.clip_mask) {
    s += "uniform vec4 u_cp[" + N(kClipVec4s) + "];\n";
    s += "out float gl_ClipDistance[" + N(kClipVec4s) + "];\n";
  }
  DeclareVaryings(s, "out", k.flat, k.stage_count);
  s += "void main() {\n";
  // A vertex without colours gets opaque white diffuse and all-zero specular.
  s += k.has_diffuse ? "  vec4 vd = a_diffuse;\n" : "  vec4 vd = vec4(1.0);\n";
  s += k.has_specular ? "  vec4 vs = a_specular;\n" : "  vec4 vs = vec4(0.0);\n";
  // With u_xf[15].xy = (2/640, 2/480) and .zw = 0, x = -0.5 lands on NDC -1 and x = 639.5 on 1.
  // Multiplying by w cancels the later perspective divide but keeps varyings perspective-correct;
  // an rhw of zero, infinity or NaN falls back to w = 1. In the other branch half of that scale,
  // 1/640, is half a pixel in NDC, and c.w carries it through the divide.
  if (k.rhw) {
    // Screen-space vertices: pixel centres at integers, y down, z is the depth.
    s += "  float rhw = a_position.w;\n"
         "  float w = (rhw == 0.0 || isinf(rhw) || isnan(rhw)) ? 1.0 : 1.0 / rhw;\n"
         "  vec2 ndc = (a_position.xy + 0.5 - u_xf[15].zw) * u_xf[15].xy - 1.0;\n"
         "  float z = (a_position.z - u_xf[16].x) * u_xf[16].y * 2.0 - 1.0;\n"
         "  gl_Position = vec4(ndc * w, z * w, w);\n";
  } else {
    // Direct3D clip space (z 0..w) to GL's (z -w..w); y is flipped so row 0 of the
    // target is the top, and the half-pixel shift puts pixel centres where
    // Direct3D has them.
    s += "  vec4 p = vec4(a_position.xyz, 1.0);\n"
         "  vec4 c = mat4(u_xf[0], u_xf[1], u_xf[2], u_xf[3]) * p;\n"
         "  gl_Position = vec4(c.x + c.w * u_xf[15].x * 0.5, -c.y + c.w * u_xf[15].y * 0.5,\n"
         "                     2.0 * c.z - c.w, c.w);\n";
    // Distances come from the world position because the planes are in world space; GL cuts away
    // the side where they are negative. Only planes in the mask are written, so the others must
    // stay disabled in GL.
    if (k.clip_mask) {
      s += "  vec4 wp = mat4(u_xf[4], u_xf[5], u_xf[6], u_xf[7]) * p;\n";
      for (int i = 0; i < kClipVec4s; ++i)
        if (k.clip_mask & (1 << i)) s += "  gl_ClipDistance[" + N(i) + "] = dot(wp, u_cp[" + N(i) + "]);\n";
    }
  }
  if (lit) {
    // Lighting works in a space with the viewer at the origin, looking along +z; the two forms of
    // toEye below rely on that.
    s += "  vec3 P = (mat4(u_xf[8], u_xf[9], u_xf[10], u_xf[11]) * p).xyz;\n";
    if (k.has_normal) {
      s += "  vec3 Nrm = mat3(u_xf[12].xyz, u_xf[13].xyz, u_xf[14].xyz) * a_normal;\n";
      // GLSL leaves normalize of a zero vector undefined, hence the length test.
      if (k.normalize) s += "  if (dot(Nrm, Nrm) > 0.0) Nrm = normalize(Nrm);\n";
    } else {
      // With a zero normal ndl is 0 for every light, so lights add only their ambient part.
      s += "  vec3 Nrm = vec3(0.0);\n";
    }
    // Slots 0 to 3 of u_lt hold the material's diffuse, ambient, specular and emissive colours,
    // slot 4.x the specular power and slot 5 the global ambient.
    s += "  vec4 md = " + MaterialColor(k.diffuse_src, 0) + ";\n";
    s += "  vec4 ma = " + MaterialColor(k.ambient_src, 1) + ";\n";
    s += "  vec4 ms = " + MaterialColor(k.specular_src, 2) + ";\n";
    s += "  vec4 me = " + MaterialColor(k.emissive_src, 3) + ";\n";
    s += "  vec3 amb = u_lt[5].rgb;\n  vec3 dif = vec3(0.0);\n  vec3 spe = vec3(0.0);\n";
    if (k.specular_enable)
      s += k.local_viewer ? "  vec3 toEye = -normalize(P);\n" : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    // An unused light emits nothing but keeps its slots. Light 2 starts at b = 16: diffuse 16,
    // specular 17, ambient 18, position or direction 19, attenuation 20. Light 3 ends at slot 25,
    // the last of the 26.
    for (int l = 0; l < 4; ++l) {
      if (!k.light_types[l]) continue;
      const int b = 6 + 5 * l;
      s += "  {\n";
      if (k.light_types[l] == static_cast<uint8_t>(LightType::Directional)) {
        // The stored vector is used as L without negation, so it must point towards the light and
        // already have unit length.
        s += "    vec3 L = u_lt[" + N(b + 3) + "].xyz;\n    float att = 1.0;\n";
      } else {
        // at holds the constant, linear and quadratic factors and the range in w, where 0 means no
        // limit. With at = (1, 0, 0.25, 10), a distance of 2 gives den = 2 and att = 0.5, while a
        // distance of 11 gives 0. At distance 0, L becomes zero instead of dividing by zero.
        s += "    vec3 d = u_lt[" + N(b + 3) + "].xyz - P;\n"
             "    float dist = length(d);\n"
             "    vec3 L = dist > 0.0 ? d / dist : vec3(0.0);\n"
             "    vec4 at = u_lt[" + N(b + 4) + "];\n"
             "    float den = at.x + at.y * dist + at.z * dist * dist;\n"
             "    float att = (at.w > 0.0 && dist > at.w) ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
      }
      // Ambient is added before the facing test, so surfaces turned away from the light still
      // receive it.
      s += "    amb += u_lt[" + N(b + 2) + "].rgb * att;\n";
      s += "    float ndl = dot(Nrm, L);\n";
      s += "    if (ndl > 0.0) {\n";
      s += "      dif += u_lt[" + N(b) + "].rgb * (ndl * att);\n";
      if (k.specular_enable) {
        s += "      float ndh = dot(Nrm, normalize(L + toEye));\n";
        // The ndh test also keeps pow away from a negative base, which GLSL leaves undefined.
        s += "      if (ndh > 0.0) spe += u_lt[" + N(b + 1) + "].rgb * (pow(ndh, u_lt[4].x) * att);\n";
      }
      s += "    }\n  }\n";
    }
    // Alpha comes from the diffuse material source alone; lights change only the colour.
    s += "  vel_Diffuse = clamp(vec4(me.rgb + ma.rgb * amb + md.rgb * dif, md.a), 0.0, 1.0);\n";
    s += "  vel_Specular = clamp(vec4(ms.rgb * spe, ms.a), 0.0, 1.0);\n";
  } else {
    s += "  vel_Diffuse = vd;\n  vel_Specular = vs;\n";
  }
  for (int i = 0; i < k.stage_count; ++i) {
    const StageKey& st = k.stages[i];
    const std::string out = "vel_TexCoord" + N(i);
    if (st.texcoord_set >= 8) {
      s += "  " + out + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
      continue;
    }
    const std::string t = "a_tex" + N(st.texcoord_set);
    // Without a transform the whole attribute passes through, and GL fills absent components from
    // (0, 0, 0, 1).
    if (!st.ttff_count) {
      s += "  " + out + " = " + t + ";\n";
      continue;
    }
    // The set is padded the way Direct3D pads it before the texture transform:
    // (u) -> (u, 1, 0, 0), (u, v) -> (u, v, 1, 0), (u, v, w) -> (u, v, w, 1).
    std::string in;
    // For a two-float set the 1.0 in z makes the matrix's third vec4 act as the translation, which
    // is where Direct3D keeps it for 2D coordinates.
    switch (st.set_floats) {
      case 1: in = "vec4(" + t + ".x, 1.0, 0.0, 0.0)"; break;
      case 3: in = "vec4(" + t + ".xyz, 1.0)"; break;
      case 4: in = t; break;
      default: in = "vec4(" + t + ".xy, 1.0, 0.0)"; break;
    }
    // Each stage owns four vec4s, so stage 2 reads u_tm[8] to u_tm[11] and eight stages fill all
    // 32.
    const std::string m = "mat4(u_tm[" + N(4 * i) + "], u_tm[" + N(4 * i + 1) + "], u_tm[" +
                          N(4 * i + 2) + "], u_tm[" + N(4 * i + 3) + "])";
    s += "  " + out + " = " + m + " * " + in + ";\n";
  }
  s += "}\n";
  return s;
}

namespace {

// GLSL of a stage argument as a vec4.
std::string Arg(uint32_t arg, int stage) {
  // The result is a name, an indexed uniform or a parenthesised expression, so Op can append a
  // swizzle to it. Replication comes before the complement: Current with both flags gives
  // "(vec4(1.0) - cur.aaaa)".
  std::string v;
  switch (arg & TextureArg::SelectMask) {
    case TextureArg::Diffuse: v = "vel_Diffuse"; break;
    case TextureArg::Current: v = "cur"; break;
    case TextureArg::Texture: v = "tex" + N(stage); break;
    case TextureArg::TFactor: v = "u_fc[" + N(kFcTFactor) + "]"; break;
    case TextureArg::Specular: v = "vel_Specular"; break;
    case TextureArg::Temp: v = "temp"; break;
    case TextureArg::Constant: v = "u_fc[" + N(kFcConstant + stage) + "]"; break;
    default: v = "cur"; break;
  }
  if (arg & TextureArg::AlphaReplicate) v = v + ".aaaa";
  if (arg & TextureArg::Complement) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// Tells whether an operation really reads the stage's texture, either by its nature or through an
// argument that it uses. A Texture argument that the operation ignores, such as a1 under
// SelectArg2, does not count. The parameters run a0, a1, a2.
bool UsesTexture(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2) {
  auto is_tex = [](uint32_t a) { return (a & TextureArg::SelectMask) == TextureArg::Texture; };
  const auto o = static_cast<TextureOp>(op);
  if (o == TextureOp::Disable) return false;
  if (o == TextureOp::BlendTextureAlpha || o == TextureOp::BlendTextureAlphaPM ||
      o == TextureOp::BumpEnvMap || o == TextureOp::BumpEnvMapLuminance)
    return true;
  if (is_tex(a1) && o != TextureOp::SelectArg2) return true;
  if (is_tex(a2) && o != TextureOp::SelectArg1) return true;
  if (is_tex(a0) && (o == TextureOp::MultiplyAdd || o == TextureOp::Lerp)) return true;
  return false;
}

// The blended value of one operation. `sw` is ".rgb" for colour or ".a" for alpha;
// a1, a2, a0 are vec4 expressions.
std::string Op(TextureOp op, const std::string& sw, const std::string& a1, const std::string& a2,
               const std::string& a0, int stage) {
  // The expressions come back without outer parentheses or range limits, so callers wrap them in
  // clamp(). AddSigned2x of 0.75 and 0.5 gives 1.5, which the caller cuts to 1. In the blends a
  // weight of 1 selects the first argument.
  const std::string x = a1 + sw, y = a2 + sw, z = a0 + sw;
  const std::string tex = "tex" + N(stage);
  switch (op) {
    case TextureOp::SelectArg1: return x;
    case TextureOp::SelectArg2: return y;
    case TextureOp::Modulate: return x + " * " + y;
    case TextureOp::Modulate2x: return x + " * " + y + " * 2.0";
    case TextureOp::Modulate4x: return x + " * " + y + " * 4.0";
    case TextureOp::Add: return x + " + " + y;
    case TextureOp::AddSigned: return x + " + " + y + " - 0.5";
    case TextureOp::AddSigned2x: return "(" + x + " + " + y + " - 0.5) * 2.0";
    case TextureOp::Subtract: return x + " - " + y;
    case TextureOp::AddSmooth: return x + " + " + y + " - " + x + " * " + y;
    case TextureOp::BlendDiffuseAlpha: return "mix(" + y + ", " + x + ", vel_Diffuse.a)";
    case TextureOp::BlendTextureAlpha: return "mix(" + y + ", " + x + ", " + tex + ".a)";
    case TextureOp::BlendFactorAlpha: return "mix(" + y + ", " + x + ", u_fc[0].a)";
    case TextureOp::BlendCurrentAlpha: return "mix(" + y + ", " + x + ", cur.a)";
    case TextureOp::BlendTextureAlphaPM: return x + " + " + y + " * (1.0 - " + tex + ".a)";
    case TextureOp::MultiplyAdd: return z + " + " + x + " * " + y;
    case TextureOp::Lerp: return "mix(" + y + ", " + x + ", " + z + ")";
    default: break;
  }
  // These four combine a colour with the first argument's alpha, so they exist only for .rgb; for
  // .a they fall through to the plain first argument.
  if (sw == ".rgb") {
    switch (op) {
      case TextureOp::ModulateAlphaAddColor: return x + " + " + a1 + ".a * " + y;
      case TextureOp::ModulateColorAddAlpha: return x + " * " + y + " + " + a1 + ".a";
      case TextureOp::ModulateInvAlphaAddColor: return "(1.0 - " + a1 + ".a) * " + y + " + " + x;
      case TextureOp::ModulateInvColorAddAlpha: return "(vec3(1.0) - " + x + ") * " + y + " + " + a1 + ".a";
      default: break;
    }
  }
  return x;  // PreModulate and colour-only operations on alpha: the first argument
}

// Alpha is compared as a rounded 8-bit integer, so 0.5 becomes 128 and the reference in u_fc must
// be on the 0 to 255 scale. No code is emitted for 0 or Always.
void AlphaTest(std::string& s, uint8_t func, const char* var) {
  if (!func || func == static_cast<uint8_t>(Cmp::Always)) return;
  // Indexed by the numeric comparison value, so its order must follow Cmp and func may not exceed
  // 8.
  static const char* ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
  s += "  {\n    int a8 = int(clamp(" + std::string(var) + ".a, 0.0, 1.0) * 255.0 + 0.5);\n";
  s += "    int ref = int(u_fc[" + N(kFcAlphaRef) + "].x);\n";
  if (func == static_cast<uint8_t>(Cmp::Never))
    s += "    discard;\n";
  else
    s += "    if (!(a8 " + std::string(ops[func]) + " ref)) discard;\n";
  s += "  }\n";
}

}  // namespace

// Emits the stages in order, each reading and replacing cur or temp. cur starts as the diffuse
// colour, so with no stages the shader outputs that, plus specular if enabled.
std::string GenerateFragmentShader(const ProgramKey& k) {
  std::string s = "#version 330 core\n";
  DeclareVaryings(s, "in", k.flat, k.stage_count);
  for (int i = 0; i < k.stage_count; ++i)
    if (k.stages[i].has_texture) s += "uniform sampler2D vel_Texture" + N(i) + ";\n";
  s += "uniform vec4 u_fc[" + N(kFragmentVec4s) + "];\n";
  s += "out vec4 o_color;\n";
  s += "void main() {\n  vec4 cur = vel_Diffuse;\n  vec4 temp = vec4(0.0);\n";
  s += "  vec2 bump = vec2(0.0);\n  float lum = 1.0;\n";
  // These flags track, at generation time, whether the stage just emitted left a bump offset or
  // luminance for the next one.
  bool prev_bump = false, prev_lum = false;
  for (int i = 0; i < k.stage_count; ++i) {
    const StageKey& st = k.stages[i];
    auto cop = static_cast<TextureOp>(st.color_op);
    auto aop = static_cast<TextureOp>(st.alpha_op);
    uint32_t c1 = st.color_arg1, c2 = st.color_arg2, c0 = st.color_arg0;
    uint32_t a1 = st.alpha_arg1, a2 = st.alpha_arg2, a0 = st.alpha_arg0;
    // An operation reading TEXTURE on a stage without texture passes CURRENT on.
    if (!st.has_texture && UsesTexture(st.color_op, c0, c1, c2)) {
      cop = TextureOp::SelectArg1;
      c1 = TextureArg::Current;
    }
    // Alpha is judged apart from colour, so one can fall back to CURRENT while the other keeps its
    // own operation.
    if (!st.has_texture && UsesTexture(st.alpha_op, a0, a1, a2)) {
      aop = TextureOp::SelectArg1;
      a1 = TextureArg::Current;
    }
    const std::string tex = "tex" + N(i);
    s += "  // stage " + N(i) + "\n";
    if (st.has_texture) {
      std::string uv = "vel_TexCoord" + N(i) + ".xy";
      // The divisor is the last transformed component: a count of 3 divides xy by z, and 4 divides
      // by w. The bump offset is added after this divide.
      if (st.projected && st.ttff_count >= 2) {
        static const char* comp[] = {"x", "x", "y", "z", "w"};
        uv = "(" + uv + " / vel_TexCoord" + N(i) + "." + comp[st.ttff_count] + ")";
      }
      if (prev_bump) uv = "(" + uv + " + bump)";
      s += "  vec4 " + tex + " = texture(vel_Texture" + N(i) + ", " + uv + ");\n";
      if (prev_lum) s += "  " + tex + ".rgb *= lum;\n";
    } else {
      s += "  vec4 " + tex + " = vec4(1.0);\n";
    }
    // Cleared once this stage has used them, so an offset reaches only the stage directly after
    // the bump stage.
    prev_bump = prev_lum = false;
    const std::string dst = (st.result_arg & TextureArg::SelectMask) == TextureArg::Temp ? "temp" : "cur";
    if (cop == TextureOp::BumpEnvMap || cop == TextureOp::BumpEnvMapLuminance) {
      // The stage's texture holds du, dv; they offset the next stage's lookup
      // through the bump matrix. The colour passes through unchanged.
      if (st.has_texture) {
        const std::string m = "u_fc[" + N(kFcBump + i) + "]";
        // The matrix is stored as (m00, m01, m10, m11). With (0.1, 0, 0, 0.1) and a texel of (0.5,
        // -0.5), the next lookup moves by (0.05, -0.05).
        s += "  bump = vec2(" + m + ".x * " + tex + ".x + " + m + ".z * " + tex + ".y, " + m +
             ".y * " + tex + ".x + " + m + ".w * " + tex + ".y);\n";
        prev_bump = true;
        if (cop == TextureOp::BumpEnvMapLuminance) {
          const std::string l = "u_fc[" + N(kFcLum + i) + "]";
          s += "  lum = clamp(" + tex + ".z * " + l + ".x + " + l + ".y, 0.0, 1.0);\n";
          prev_lum = true;
        }
      }
      // A bump stage still runs its alpha operation, which writes only the alpha of the
      // destination.
      if (aop != TextureOp::Disable)
        s += "  " + dst + ".a = clamp(" + Op(aop, ".a", Arg(a1, i), Arg(a2, i), Arg(a0, i), i) + ", 0.0, 1.0);\n";
      continue;
    }
    // Subtracting 0.5 and scaling by 4 equals expanding both colours from 0..1 to -1..1. Two
    // texels of (0.5, 0.5, 1.0) give 4 * 0.25 = 1. The result fills all four channels, so the
    // alpha operation is not used.
    if (cop == TextureOp::DotProduct3) {
      s += "  { float d = clamp(4.0 * dot(" + Arg(c1, i) + ".rgb - 0.5, " + Arg(c2, i) +
           ".rgb - 0.5), 0.0, 1.0);\n    " + dst + " = vec4(d); }\n";
      continue;
    }
    // Colour and alpha are both computed into locals before the destination changes; otherwise the
    // alpha expression would read the new cur instead of the previous stage's.
    s += "  {\n";
    s += "    vec3 c = clamp(" + Op(cop, ".rgb", Arg(c1, i), Arg(c2, i), Arg(c0, i), i) + ", 0.0, 1.0);\n";
    if (aop != TextureOp::Disable)
      s += "    float a = clamp(" + Op(aop, ".a", Arg(a1, i), Arg(a2, i), Arg(a0, i), i) + ", 0.0, 1.0);\n";
    else
      s += "    float a = " + dst + ".a;\n";
    s += "    " + dst + " = vec4(c, a);\n  }\n";
  }
  // Specular is added after the last stage and leaves alpha alone, so it cannot affect the alpha
  // test.
  if (k.specular_enable) s += "  cur.rgb = clamp(cur.rgb + vel_Specular.rgb, 0.0, 1.0);\n";
  AlphaTest(s, k.alpha_func, "cur");
  s += "  o_color = cur;\n}\n";
  return s;
}

// The source must define a vec4 PixelMain(). It can read vel_TexCoord0 to 3, all eight samplers,
// u_fc, vel_TargetSize and vel_PixelPos. The vertex stage must write each coordinate that the
// source reads.
std::string PixelStageFragmentShader(const std::string& source, bool flat) {
  std::string s = "#version 330 core\n";
  DeclareVaryings(s, "in", flat, 4);
  for (int i = 0; i < 8; ++i) s += "uniform sampler2D vel_Texture" + N(i) + ";\n";
  s += "uniform vec4 u_fc[" + N(kFragmentVec4s) + "];\n";
  s += "#define vel_TargetSize u_fc[" + N(kFcTarget) + "]\n";
  // A plain global that main fills before calling PixelMain, so the source may read it only inside
  // functions, not in global initialisers.
  s += "vec2 vel_PixelPos;\n";
  s += "out vec4 vel_FragColor_;\n";
  // Restarts the numbering so compiler messages count from the source's own first line; the jump
  // to 100000 after it marks messages that belong to the wrapper.
  s += "#line 1\n";
  s += source;
  s += "\n#line 100000\n";
  // gl_FragCoord has pixel centres at .5, so the subtraction makes the first pixel (0, 0).
  s += "void main() {\n  vel_PixelPos = gl_FragCoord.xy - 0.5;\n  vec4 c = PixelMain();\n";
  // Alpha test with the function in a uniform so the stage compiles once.
  s += "  int a8 = int(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
       "  int ref = int(u_fc[" + N(kFcAlphaRef) + "].x);\n"
       "  int f = int(u_fc[" + N(kFcAlphaRef) + "].y);\n"
       "  bool pass = f == 0 || f == 8 || (f == 2 && a8 < ref) || (f == 3 && a8 == ref) ||\n"
       "              (f == 4 && a8 <= ref) || (f == 5 && a8 > ref) || (f == 6 && a8 != ref) ||\n"
       "              (f == 7 && a8 >= ref);\n"
       "  if (!pass) discard;\n"
       "  vel_FragColor_ = c;\n}\n";
  return s;
}

}  // namespace vel::gfx
