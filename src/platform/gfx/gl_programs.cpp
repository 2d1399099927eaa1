// The generated fixed-function pipeline on GL: the program key from the recorded
// state, building and caching programs by key (GLSL from ffp.cpp), the uniform
// groups and a pixel stage's own uniforms.
#include <algorithm>
#include <cstdio>

#include "platform/gfx/gl_backend.h"

namespace vel::gfx {

namespace {

// These helpers append whole groups of four floats, which keeps a group's data a multiple of four
// as the vec4 count in UploadGroups expects.
void PushColor(std::vector<float>& v, const ColorValue& c) {
  v.insert(v.end(), {c.r, c.g, c.b, c.a});
}
void PushVec(std::vector<float>& v, float x, float y, float z, float w) { v.insert(v.end(), {x, y, z, w}); }
void PushRows(std::vector<float>& v, const Matrix& m) {
  for (const auto& row : m.m) v.insert(v.end(), row, row + 4);
}

}  // namespace

// Reduces the recorded state to what selects a program. Settings that have no effect in the
// current mode, such as material sources without lighting, are not copied in, so states differing
// only there share one cached program.
ProgramKey GlBackend::CurrentKey(const VertexLayout& l) const {
  ProgramKey k;
  auto R = [&](RenderState s) { return s_.st.rs[static_cast<uint32_t>(s)]; };
  k.rhw = l.rhw;
  k.has_normal = l.normal >= 0;
  k.has_diffuse = l.diffuse >= 0;
  k.has_specular = l.specular >= 0;
  k.lighting = !l.rhw && R(RenderState::Lighting) != 0;
  k.specular_enable = R(RenderState::SpecularEnable) != 0;
  k.flat = R(RenderState::ShadeMode) == static_cast<uint32_t>(ShadeMode::Flat);
  k.alpha_func = R(RenderState::AlphaTestEnable) ? static_cast<uint8_t>(R(RenderState::AlphaFunc)) : 0;
  if (k.lighting) {
    k.local_viewer = R(RenderState::LocalViewer) != 0;
    k.normalize = R(RenderState::NormalizeNormals) != 0;
    // A vertex colour is chosen only if ColorVertex is on and the layout carries that colour. A
    // source of 2 on vertices without a specular colour therefore yields 0 instead of reading an
    // absent attribute.
    auto src = [&](RenderState s) -> uint8_t {
      if (!R(RenderState::ColorVertex)) return 0;
      const uint32_t v = R(s);
      if (v == 1 && k.has_diffuse) return 1;
      if (v == 2 && k.has_specular) return 2;
      return 0;
    };
    k.diffuse_src = src(RenderState::DiffuseMaterialSource);
    k.ambient_src = src(RenderState::AmbientMaterialSource);
    k.specular_src = src(RenderState::SpecularMaterialSource);
    k.emissive_src = src(RenderState::EmissiveMaterialSource);
    uint32_t n = 0;
    // Enabled lights are packed into consecutive slots: with lights 0 and 3 on, they take slots 0
    // and 1. ComputeGroup walks the lights the same way, and the two loops must stay in step or a
    // slot's type would be paired with another light's data. Enabled lights beyond
    // kMaxActiveLights are ignored.
    for (uint32_t i = 0; i < kMaxLights && n < kMaxActiveLights; ++i) {
      if (!s_.st.light_enabled[i]) continue;
      k.light_types[n++] = s_.st.lights[i].type == LightType::Directional ? 3 : 1;
    }
  } else {
    // Without lighting the specular colour can only come from the vertex, so the flag is dropped
    // when the layout has none.
    k.specular_enable = k.specular_enable && k.has_specular;
  }
  if (!l.rhw) k.clip_mask = static_cast<uint8_t>(R(RenderState::ClipPlaneEnable) & 0x3F);

  auto coords = [&](uint32_t i, StageKey& sk) {
    const uint32_t* t = s_.st.tss[i];
    // Only the low 16 bits are the set index; 0x00020001 selects set 1.
    const uint32_t set = t[static_cast<uint32_t>(TextureStageState::TexCoordIndex)] & 0xFFFF;
    // 8 marks a stage without coordinates, one past the last possible set, 7.
    sk.texcoord_set = set < l.tex_count ? static_cast<uint8_t>(set) : 8;
    sk.set_floats = set < l.tex_count ? l.tex_floats[set] : 2;
    const uint32_t ttff = t[static_cast<uint32_t>(TextureStageState::TextureTransformFlags)];
    // The component count sits in the low byte, apart from the projected flag, and is capped at 4.
    sk.ttff_count = static_cast<uint8_t>(std::min<uint32_t>(ttff & 0xFF, 4));
    sk.projected = (ttff & TextureTransform::Projected) ? 1 : 0;
  };

  // A pixel stage replaces the texture stage cascade, so the key takes its id and the coordinate
  // setup of four stages and returns before any combiner settings could split the cache.
  if (s_.st.pixel_stage) {
    k.pixel_stage_id = s_.st.pixel_stage->id_;
    k.stage_count = 4;
    k.specular_enable = 0;
    for (uint32_t i = 0; i < 4; ++i) coords(i, k.stages[i]);
    return k;
  }
  uint32_t n = 0;
  // The cascade ends at the first disabled stage: with stage 1 disabled, stage_count is 1 even if
  // stage 2 is set up.
  for (; n < kMaxTextureStages; ++n) {
    const uint32_t* t = s_.st.tss[n];
    auto T = [&](TextureStageState s) { return static_cast<uint8_t>(t[static_cast<uint32_t>(s)]); };
    if (T(TextureStageState::ColorOp) == static_cast<uint8_t>(TextureOp::Disable)) break;
    StageKey& sk = k.stages[n];
    sk.color_op = T(TextureStageState::ColorOp);
    sk.color_arg0 = T(TextureStageState::ColorArg0);
    sk.color_arg1 = T(TextureStageState::ColorArg1);
    sk.color_arg2 = T(TextureStageState::ColorArg2);
    sk.alpha_op = T(TextureStageState::AlphaOp);
    sk.alpha_arg0 = T(TextureStageState::AlphaArg0);
    sk.alpha_arg1 = T(TextureStageState::AlphaArg1);
    sk.alpha_arg2 = T(TextureStageState::AlphaArg2);
    sk.result_arg = T(TextureStageState::ResultArg);
    sk.has_texture = s_.st.textures[n] != nullptr;
    if (sk.has_texture) {
      coords(n, sk);
    } else {
      sk.texcoord_set = 8;
    }
  }
  k.stage_count = static_cast<uint8_t>(n);
  return k;
}

namespace {
// Returns a shader the caller must delete, or 0 after writing the driver's message to log. On
// success log is left alone.
GLuint Compile(GLenum type, const std::string& src, std::string* log) {
  GLuint sh = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(sh, 1, &p, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
    // At least one character is allocated, since the driver may report a log length of 0.
    std::string l(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetShaderInfoLog(sh, len, nullptr, l.data());
    if (log) *log = l;
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}
}  // namespace

// The key must come from the current state, because the pixel stage source is read from s_ and not
// from the key. The result is owned by programs_, and its address stays valid as the map grows
// because the map holds pointers. On failure nothing is cached and null is returned.
Program* GlBackend::BuildProgram(const ProgramKey& key) {
  std::string log;
  const std::string vs_src = GenerateVertexShader(key);
  const std::string fs_src = key.pixel_stage_id
                                 ? PixelStageFragmentShader(s_.st.pixel_stage->source_, key.flat != 0)
                                 : GenerateFragmentShader(key);
  GLuint vs = Compile(GL_VERTEX_SHADER, vs_src, &log);
  // The fragment stage is skipped after a vertex failure, so log still holds the first error.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fs_src, &log) : 0;
  auto prog = std::make_unique<Program>();
  if (vs && fs) {
    prog->id = glCreateProgram();
    glAttachShader(prog->id, vs);
    glAttachShader(prog->id, fs);
    glLinkProgram(prog->id);
    GLint ok = 0;
    glGetProgramiv(prog->id, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint len = 0;
      glGetProgramiv(prog->id, GL_INFO_LOG_LENGTH, &len);
      log.assign(static_cast<size_t>(std::max(len, 1)), '\0');
      glGetProgramInfoLog(prog->id, len, nullptr, log.data());
      glDeleteProgram(prog->id);
      prog->id = 0;
    }
  }
  // A linked program keeps working without its shader objects; GL holds attached shaders until the
  // program itself is deleted.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!prog->id) {
    std::fprintf(stderr, "vellumine gfx: generated program_ failed:\n%s\n", log.c_str());
    return nullptr;
  }
  s_.stats.programs_built++;
  // glUniform1i below writes to the bound program, so it must be bound first. Recording it in gl_
  // keeps the shadow true and lets ApplyProgram skip a second bind.
  glUseProgram(prog->id);
  gl_.program = prog->id;
  prog->loc_xf = glGetUniformLocation(prog->id, "u_xf");
  prog->loc_tm = glGetUniformLocation(prog->id, "u_tm");
  prog->loc_lt = glGetUniformLocation(prog->id, "u_lt");
  prog->loc_cp = glGetUniformLocation(prog->id, "u_cp");
  prog->loc_fc = glGetUniformLocation(prog->id, "u_fc");
  // Sampler i reads texture unit i for the program's whole life. A location of -1 means the linked
  // program does not use that sampler, so its bit stays clear.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "vel_Texture" + std::to_string(i);
    const GLint loc = glGetUniformLocation(prog->id, name.c_str());
    if (loc >= 0) {
      glUniform1i(loc, i);
      prog->texture_mask = static_cast<uint8_t>(prog->texture_mask | (1u << i));
    }
  }
  if (key.pixel_stage_id) {
    GLint count = 0;
    glGetProgramiv(prog->id, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
      char name[256];
      GLsizei len = 0;
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(prog->id, static_cast<GLuint>(i), sizeof name, &len, &size, &type, name);
      std::string n(name, static_cast<size_t>(len));
      // GL reports an array uniform by its first element, so "weights[0]" is stored as "weights"
      // to match lookups by plain name.
      if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
      prog->uniform_types[n] = type;
    }
    // This is a bare pointer that UploadGroups follows, so the stage's programs have to be dropped
    // before the stage is destroyed.
    prog->pixel_stage = s_.st.pixel_stage;
    prog->pixel_stage_id = key.pixel_stage_id;
    // A pixel stage may sample any stage through its own sampler names.
    prog->texture_mask = 0xFF;
  }
  Program* p = prog.get();
  programs_.emplace(key, std::move(prog));
  return p;
}

// Rebuilds one group's floats from the recorded state without touching GL. The order of the pushes
// is the layout of the uniform array, so any change here needs the same change in the generated
// GLSL.
void GlBackend::ComputeGroup(int g) {
  std::vector<float>& v = group_data_[static_cast<size_t>(g)];
  v.clear();
  switch (g) {
    case kGroupTransform: {
      const Matrix wv = s_.st.world * s_.st.view;
      const Matrix wvp = wv * s_.st.projection;
      PushRows(v, wvp);
      PushRows(v, s_.st.world);
      PushRows(v, wv);
      // Normals go through the inverse transpose of the world-view matrix.
      Matrix inv;
      Matrix m3 = wv;
      m3.m[3][0] = m3.m[3][1] = m3.m[3][2] = 0.0f;
      // A singular matrix, for example one with a zero scale on an axis, has no inverse and falls
      // back to a default Matrix. For a scale of 2 along x, the first normal row becomes 0.5, 0,
      // 0.
      if (!MatrixInverse(m3, &inv)) inv = Matrix{};
      const Matrix nm = MatrixTranspose(inv);
      for (int r = 0; r < 3; ++r) PushVec(v, nm.m[r][0], nm.m[r][1], nm.m[r][2], 0.0f);
      const Viewport& vp = s_.st.viewport;
      // Holds the factors from pixels to clip space, 2/800 = 0.0025 for a width of 800. An empty
      // viewport or depth range gets a fixed value instead of a division by zero.
      PushVec(v, vp.width ? 2.0f / static_cast<float>(vp.width) : 0.0f,
              vp.height ? 2.0f / static_cast<float>(vp.height) : 0.0f, static_cast<float>(vp.x),
              static_cast<float>(vp.y));
      const float range = vp.max_z - vp.min_z;
      PushVec(v, vp.min_z, range != 0.0f ? 1.0f / range : 1.0f, 0.0f, 0.0f);
      break;
    }
    case kGroupTexMatrix:
      for (const Matrix& m : s_.st.texture_matrix) PushRows(v, m);
      break;
    case kGroupLight: {
      const Material& m = s_.st.material;
      PushColor(v, m.diffuse);
      PushColor(v, m.ambient);
      PushColor(v, m.specular);
      PushColor(v, m.emissive);
      PushVec(v, m.power, 0, 0, 0);
      PushColor(v, ToColorValue(s_.st.rs[static_cast<uint32_t>(RenderState::Ambient)]));
      uint32_t n = 0;
      for (uint32_t i = 0; i < kMaxLights && n < kMaxActiveLights; ++i) {
        if (!s_.st.light_enabled[i]) continue;
        const Light& l = s_.st.lights[i];
        PushColor(v, l.diffuse);
        PushColor(v, l.specular);
        PushColor(v, l.ambient);
        // Lights are stored in view space. A directional light stores the reversed direction,
        // pointing towards the light, with w 0; other types store a position with w 1.
        if (l.type == LightType::Directional) {
          const Vec3 d = Vec3Normalize(Vec3TransformNormal(l.direction, s_.st.view));
          PushVec(v, -d.x, -d.y, -d.z, 0);
        } else {
          const Vec3 p = Vec3TransformCoord(l.position, s_.st.view);
          PushVec(v, p.x, p.y, p.z, 1);
        }
        PushVec(v, l.attenuation0, l.attenuation1, l.attenuation2, l.range);
        ++n;
      }
      // Padding to the full array size overwrites the slots of lights that have since been
      // switched off; a shorter upload would leave their old values in the program.
      v.resize(static_cast<size_t>(kLightVec4s) * 4, 0.0f);
      break;
    }
    case kGroupClip:
      for (const auto& p : s_.st.clip) v.insert(v.end(), p, p + 4);
      break;
    case kGroupFragment: {
      PushColor(v, ToColorValue(s_.st.rs[static_cast<uint32_t>(RenderState::TextureFactor)]));
      const uint32_t at = s_.st.rs[static_cast<uint32_t>(RenderState::AlphaTestEnable)];
      // The reference stays on the 0 to 255 scale. Function 0 means the test is off, as in
      // CurrentKey.
      PushVec(v, static_cast<float>(s_.st.rs[static_cast<uint32_t>(RenderState::AlphaRef)] & 0xFF),
              at ? static_cast<float>(s_.st.rs[static_cast<uint32_t>(RenderState::AlphaFunc)]) : 0.0f, 0, 0);
      // Stage states are 32-bit words, and these hold the bit patterns of floats. The three loops
      // lay the data out by kind, not by stage: with N stages, stage i's entries are at vec4 2 +
      // i, 2 + N + i and 2 + 2N + i.
      for (const auto& t : s_.st.tss)
        PushVec(v, BitsFloat(t[7]), BitsFloat(t[8]), BitsFloat(t[9]), BitsFloat(t[10]));
      for (const auto& t : s_.st.tss)
        PushVec(v, BitsFloat(t[static_cast<uint32_t>(TextureStageState::BumpEnvLScale)]),
                BitsFloat(t[static_cast<uint32_t>(TextureStageState::BumpEnvLOffset)]), 0, 0);
      for (const auto& t : s_.st.tss)
        PushColor(v, ToColorValue(t[static_cast<uint32_t>(TextureStageState::Constant)]));
      const Viewport& vp = s_.st.viewport;
      PushVec(v, static_cast<float>(vp.width), static_cast<float>(vp.height),
              vp.width ? 1.0f / static_cast<float>(vp.width) : 0.0f,
              vp.height ? 1.0f / static_cast<float>(vp.height) : 0.0f);
      break;
    }
    default: break;
  }
}

// Needs a non-null program_ that is already bound, since the glUniform calls go to the bound
// program. A dirty group is computed once and its version raised; each program then compares its
// own seen number. If a group moves from version 4 to 5 while program A is in use, program B still
// has 4 and uploads the kept data when it is next drawn with.
void GlBackend::UploadGroups() {
  Program* p = program_;
  const GLint locs[kGroupCount] = {p->loc_xf, p->loc_tm, p->loc_lt, p->loc_cp, p->loc_fc};
  for (int g = 0; g < kGroupCount; ++g) {
    if (s_.dirty.groups[g]) {
      ComputeGroup(g);
      s_.dirty.groups[g] = false;
      group_version_[g]++;
    }
    if (p->seen[g] != group_version_[g]) {
      // Recorded even when the program has no such uniform, so the group is not considered again
      // until it changes.
      p->seen[g] = group_version_[g];
      if (locs[g] >= 0) {
        const auto& d = group_data_[static_cast<size_t>(g)];
        glUniform4fv(locs[g], static_cast<GLsizei>(d.size() / 4), d.data());
      }
    }
  }
  if (p->pixel_stage && p->seen_pixel_version != p->pixel_stage->version_) {
    const PixelStage* ps = p->pixel_stage;
    p->seen_pixel_version = ps->version_;
    // Resizing keeps locations already found and marks new values -2. A failed lookup leaves -1,
    // so a name the program does not use is looked up only once.
    p->user_locations.resize(ps->values_.size(), -2);
    p->user_types.resize(ps->values_.size(), 0);
    for (size_t i = 0; i < ps->values_.size(); ++i) {
      GLint& loc = p->user_locations[i];
      if (loc == -2) {
        loc = glGetUniformLocation(p->id, ps->names_[i].c_str());
        auto t = p->uniform_types.find(ps->names_[i]);
        p->user_types[i] = t != p->uniform_types.end() ? t->second : 0;
      }
      if (loc < 0) continue;
      const auto& val = ps->values_[i];
      const auto& f = val.floats;
      const auto n = static_cast<GLsizei>(f.size());
      // Upload in the form the GLSL declaration has; a mismatch of sizes sends
      // what fits.
      switch (p->user_types[i]) {
        case GL_FLOAT: if (n) glUniform1fv(loc, n, f.data()); break;
        case GL_FLOAT_VEC2: if (n >= 2) glUniform2fv(loc, n / 2, f.data()); break;
        case GL_FLOAT_VEC3: if (n >= 3) glUniform3fv(loc, n / 3, f.data()); break;
        case GL_FLOAT_VEC4: if (n >= 4) glUniform4fv(loc, n / 4, f.data()); break;
        case GL_FLOAT_MAT4: if (n >= 16) glUniformMatrix4fv(loc, n / 16, GL_FALSE, f.data()); break;
        case GL_INT:
        case GL_BOOL:
        case GL_SAMPLER_2D:
          // Float and matrix values carry no integer, so their first float is truncated, or 0 is
          // sent if there is none.
          glUniform1i(loc, val.type == PixelStage::Value::Type::Float || val.type == PixelStage::Value::Type::Matrix
                               ? static_cast<GLint>(n ? f[0] : 0.0f)
                               : val.integer);
          break;
        default: break;
      }
    }
  }
}

// Looks up or builds the program for the current state and binds it. After a failed build program_
// is null and the dirty flag stays set, so the next call tries again; callers must check program_
// before uploading uniforms.
void GlBackend::ApplyProgram() {
  if (s_.dirty.program || !program_) {
    const ProgramKey key = CurrentKey(s_.layout);
    auto it = programs_.find(key);
    Program* p = it != programs_.end() ? it->second.get() : BuildProgram(key);
    program_ = p;
    s_.dirty.program = p == nullptr;
    const uint8_t clip = key.clip_mask;
    if (clip != gl_.clip_enabled) {
      for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
        const bool on = clip & (1u << i);
        // Only planes whose bit changed are switched: going from mask 3 to mask 5 disables plane
        // 1, enables plane 2 and leaves plane 0 alone.
        if (on != static_cast<bool>(gl_.clip_enabled & (1u << i)))
          on ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
      }
      gl_.clip_enabled = clip;
    }
  }
  // A program just built is already bound by BuildProgram, so it is not counted as a switch.
  if (program_ && gl_.program != program_->id) {
    glUseProgram(program_->id);
    gl_.program = program_->id;
    s_.stats.program_switches++;
  }
}

// A trial compile to report errors early. The shader is thrown away, and BuildProgram compiles the
// source again with the key's shading mode and links it.
bool GlBackend::CompilePixelStage(const std::string& source, std::string* log) {
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, PixelStageFragmentShader(source, false), log);
  if (!fs) return false;
  glDeleteShader(fs);
  return true;
}

void GlBackend::DropPixelStagePrograms(uint64_t id) {
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.pixel_stage_id == id) {
      // The map owns the program, so program_ must be cleared before the erase or it would dangle;
      // the dirty flag makes ApplyProgram choose again.
      if (program_ == it->second.get()) {
        program_ = nullptr;
        s_.dirty.program = true;
      }
      glDeleteProgram(it->second->id);
      // GL may hand a deleted name out again. Resetting the shadow ensures a new program with the
      // same number is still bound.
      if (gl_.program == it->second->id) gl_.program = 0;
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

// Needs the GL context to be current. Clearing program_ is enough to make the next ApplyProgram
// rebuild, since it tests for null as well as the dirty flag.
void GlBackend::DeletePrograms() {
  for (auto& [key, prog] : programs_) glDeleteProgram(prog->id);
  programs_.clear();
  program_ = nullptr;
  gl_.program = 0;
}

}  // namespace vel::gfx
