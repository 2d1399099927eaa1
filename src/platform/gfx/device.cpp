#include "platform/gfx/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace vel::gfx {

DeviceImpl* DeviceImpl::current = nullptr;

// ---- small helpers -------------------------------------------------------------

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint32_t FormatBytesPerPixel(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8: return 4;
    case Format::R8G8B8: return 3;
    case Format::V8U8: return 2;
    case Format::A8:
    case Format::L8: return 1;
    default: return 0;
  }
}

bool IsDepthFormat(Format f) {
  return f == Format::D24S8 || f == Format::D24X8 || f == Format::D16;
}

uint32_t FvfVertexSize(uint32_t fvf) { return DecodeFvf(fvf).size; }

VertexLayout DecodeFvf(uint32_t fvf) {
  VertexLayout l;
  l.fvf = fvf;
  uint32_t off = 0;
  switch (fvf & Fvf::PositionMask) {
    case Fvf::XYZ: l.position_floats = 3; break;
    case Fvf::XYZRHW: l.position_floats = 4; l.rhw = true; break;
    case Fvf::XYZW: l.position_floats = 4; break;
    default: {
      // XYZB1..XYZB5: position and blend weights; weights are not used here.
      const uint32_t p = fvf & 0xE;
      if (p >= 6 && p <= 0xE) {
        l.position_floats = 3;
        off += 4 * ((p - 4) / 2);
      } else {
        return l;  // no position: not drawable
      }
    }
  }
  off += 4 * l.position_floats;
  if (fvf & Fvf::Normal) { l.normal = static_cast<int>(off); off += 12; }
  if (fvf & Fvf::PointSize) off += 4;
  if (fvf & Fvf::Diffuse) { l.diffuse = static_cast<int>(off); off += 4; }
  if (fvf & Fvf::Specular) { l.specular = static_cast<int>(off); off += 4; }
  l.tex_count = std::min<uint32_t>(Fvf::TexCount(fvf), 8);
  for (uint32_t i = 0; i < l.tex_count; ++i) {
    l.tex_offset[i] = static_cast<int>(off);
    l.tex_floats[i] = static_cast<uint8_t>(Fvf::TexCoordFloats(fvf, i));
    off += 4 * l.tex_floats[i];
  }
  l.size = off;
  return l;
}

GlFormat GlFormatFor(Format f) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
      break;
    case Format::X8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true};
      break;
    case Format::V8U8:
      g = {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, true};
      break;
    case Format::A8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, true};
      break;
    case Format::L8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, true};
      break;
    default: break;
  }
  return g;
}

namespace {

ColorValue ToColorValue(Color c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

void PushColor(std::vector<float>& v, const ColorValue& c) {
  v.insert(v.end(), {c.r, c.g, c.b, c.a});
}
void PushVec(std::vector<float>& v, float x, float y, float z, float w) { v.insert(v.end(), {x, y, z, w}); }
void PushRows(std::vector<float>& v, const Matrix& m) {
  for (const auto& row : m.m) v.insert(v.end(), row, row + 4);
}

GLenum GlPrimitive(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

// Vertices (or indices) a draw of `count` primitives reads; 0 for an unknown type.
uint32_t VertexCount(PrimitiveType t, uint32_t count) {
  if (count == 0) return 0;
  switch (t) {
    case PrimitiveType::PointList: return count;
    case PrimitiveType::LineList: return count * 2;
    case PrimitiveType::LineStrip: return count + 1;
    case PrimitiveType::TriangleList: return count * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return count + 2;
  }
  return 0;
}

GLenum GlBlend(uint32_t b) {
  switch (static_cast<Blend>(b)) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::BothSrcAlpha: return GL_SRC_ALPHA;
    case Blend::BothInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

// Resolves the BOTH* factors, which set source and destination at once.
void ResolveBlend(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
  if (src == static_cast<uint32_t>(Blend::BothSrcAlpha)) {
    *s = GL_SRC_ALPHA;
    *d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == static_cast<uint32_t>(Blend::BothInvSrcAlpha)) {
    *s = GL_ONE_MINUS_SRC_ALPHA;
    *d = GL_SRC_ALPHA;
  } else {
    *s = GlBlend(src);
    *d = GlBlend(dst);
  }
}

GLenum GlBlendOp(uint32_t op) {
  switch (static_cast<BlendOp>(op)) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum GlCmp(uint32_t c) {
  switch (static_cast<Cmp>(c)) {
    case Cmp::Never: return GL_NEVER;
    case Cmp::Less: return GL_LESS;
    case Cmp::Equal: return GL_EQUAL;
    case Cmp::LessEqual: return GL_LEQUAL;
    case Cmp::Greater: return GL_GREATER;
    case Cmp::NotEqual: return GL_NOTEQUAL;
    case Cmp::GreaterEqual: return GL_GEQUAL;
    case Cmp::AlwaysPass: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

GLenum GlStencilOp(uint32_t o) {
  switch (static_cast<StencilOp>(o)) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

bool IsProgramRenderState(RenderState s) {
  switch (s) {
    case RenderState::Lighting:
    case RenderState::SpecularEnable:
    case RenderState::ColorVertex:
    case RenderState::LocalViewer:
    case RenderState::NormalizeNormals:
    case RenderState::DiffuseMaterialSource:
    case RenderState::SpecularMaterialSource:
    case RenderState::AmbientMaterialSource:
    case RenderState::EmissiveMaterialSource:
    case RenderState::ClipPlaneEnable:
    case RenderState::ShadeMode:
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaFunc: return true;
    default: return false;
  }
}

}  // namespace

// ---- standalone surfaces -----------------------------------------------------------

// A surface that is a resource of its own: render targets, depth-stencil surfaces,
// the back buffer and offscreen plain surfaces.
class SurfaceResource final : public Resource {
 public:
  SurfaceResource(DeviceImpl* impl, Surface::Kind kind, uint32_t w, uint32_t h, Format f, Pool pool)
      : Resource(impl, pool) {
    surface.kind_ = kind;
    surface.impl_ = impl;
    surface.owner_ = this;
    surface.desc_ = {f, ResourceType::Surface,
                     kind == Surface::Kind::RenderTarget   ? Usage::RenderTarget
                     : kind == Surface::Kind::DepthStencil ? Usage::DepthStencil
                                                           : 0u,
                     pool, w, h};
  }
  ~SurfaceResource() override {
    if (impl_) {
      impl_->EnsureCurrent();
      ReleaseGpu();
      impl_->Unregister(this);
    }
  }
  bool CreateStorage() {
    const SurfaceDesc& d = surface.desc_;
    switch (surface.kind_) {
      case Surface::Kind::OffscreenPlain:
        surface.own_memory_.assign(static_cast<size_t>(d.width) * d.height * FormatBytesPerPixel(d.format), 0);
        surface.memory_ = &surface.own_memory_;
        return true;
      case Surface::Kind::RenderTarget: {
        const GlFormat g = GlFormatFor(d.format);
        if (!g.valid) return false;
        glGenTextures(1, &surface.gl_texture_);
        glActiveTexture(GL_TEXTURE15);
        glBindTexture(GL_TEXTURE_2D, surface.gl_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(g.internal), static_cast<GLsizei>(d.width),
                     static_cast<GLsizei>(d.height), 0, g.format, g.type, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        return glGetError() == GL_NO_ERROR;
      }
      case Surface::Kind::DepthStencil: {
        glGenRenderbuffers(1, &surface.gl_renderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, surface.gl_renderbuffer_);
        const GLenum internal = d.format == Format::D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
        glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(d.width),
                              static_cast<GLsizei>(d.height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return glGetError() == GL_NO_ERROR;
      }
      case Surface::Kind::TextureLevel: break;
    }
    return false;
  }
  void ReleaseGpu() override {
    if (surface.gl_texture_) glDeleteTextures(1, &surface.gl_texture_);
    if (surface.gl_renderbuffer_) glDeleteRenderbuffers(1, &surface.gl_renderbuffer_);
    surface.gl_texture_ = surface.gl_renderbuffer_ = 0;
    if (impl_) impl_->fbo_dirty = true;
  }
  void RecreateGpu() override {
    if (swap_chain) return;  // replaced by Reset, not recreated
    if (surface.kind_ != Surface::Kind::OffscreenPlain) CreateStorage();
  }
  void Orphan() {
    impl_ = nullptr;
    surface.impl_ = nullptr;
  }

  Surface surface;
  bool swap_chain = false;
};

std::shared_ptr<Surface> DeviceImpl::ShareSurface(Surface* s) {
  if (!s || !s->owner_) return nullptr;
  std::shared_ptr<Resource> owner = s->owner_->shared_from_this();
  return std::shared_ptr<Surface>(owner, s);
}

// ---- Resource base --------------------------------------------------------------

Resource::Resource(DeviceImpl* impl, Pool pool) : impl_(impl), pool_(pool) {
  if (impl_) impl_->Register(this);
}

Resource::~Resource() = default;

// ---- DeviceImpl ----------------------------------------------------------------------

void DeviceImpl::MakeCurrent() {
  if (egl && egl->MakeCurrent()) current = this;
}

void DeviceImpl::Unregister(Resource* r) {
  resources.erase(r);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (st.textures[i] == r) {
      st.textures[i] = nullptr;
      program_dirty = true;
    }
    gl.texture[i] = 0xFFFFFFFF;  // the name may be gone: bind again next time
  }
  if (st.stream == r) st.stream = nullptr;
  if (st.indices == r) st.indices = nullptr;
  if (st.pixel_stage == r) {
    st.pixel_stage = nullptr;
    program_dirty = true;
  }
  if (auto* ps = dynamic_cast<PixelStage*>(r)) DropPixelStagePrograms(ps->id_);
  gl.attrib_fvf = 0xFFFFFFFF;
  gl.element_buffer = 0xFFFFFFFF;
  fbo_dirty = true;
}

void DeviceImpl::DropPixelStagePrograms(uint64_t id) {
  for (auto it = programs.begin(); it != programs.end();) {
    if (it->first.pixel_stage_id == id) {
      if (program == it->second.get()) {
        program = nullptr;
        program_dirty = true;
      }
      glDeleteProgram(it->second->id);
      if (gl.program == it->second->id) gl.program = 0;
      it = programs.erase(it);
    } else {
      ++it;
    }
  }
}

void DeviceImpl::SetDefaultStates() {
  StateBlock s;
  auto rs = [&](RenderState k, uint32_t v) { s.rs[static_cast<uint32_t>(k)] = v; };
  rs(RenderState::ZEnable, depth_stencil ? 1u : 0u);
  rs(RenderState::FillMode, static_cast<uint32_t>(FillMode::Solid));
  rs(RenderState::ShadeMode, static_cast<uint32_t>(ShadeMode::Gouraud));
  rs(RenderState::ZWriteEnable, 1);
  rs(RenderState::LastPixel, 1);
  rs(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  rs(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  rs(RenderState::CullMode, static_cast<uint32_t>(Cull::Ccw));
  rs(RenderState::ZFunc, static_cast<uint32_t>(Cmp::LessEqual));
  rs(RenderState::AlphaFunc, static_cast<uint32_t>(Cmp::AlwaysPass));
  rs(RenderState::FogEnd, FloatBits(1.0f));
  rs(RenderState::FogDensity, FloatBits(1.0f));
  rs(RenderState::StencilFail, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilZFail, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilPass, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilFunc, static_cast<uint32_t>(Cmp::AlwaysPass));
  rs(RenderState::StencilMask, 0xFFFFFFFF);
  rs(RenderState::StencilWriteMask, 0xFFFFFFFF);
  rs(RenderState::TextureFactor, 0xFFFFFFFF);
  rs(RenderState::Clipping, 1);
  rs(RenderState::Lighting, 1);
  rs(RenderState::ColorVertex, 1);
  rs(RenderState::LocalViewer, 1);
  rs(RenderState::DiffuseMaterialSource, static_cast<uint32_t>(MaterialSource::Color1));
  rs(RenderState::SpecularMaterialSource, static_cast<uint32_t>(MaterialSource::Color2));
  rs(RenderState::PointSize, FloatBits(1.0f));
  rs(RenderState::MultisampleAntialias, 1);
  rs(RenderState::MultisampleMask, 0xFFFFFFFF);
  rs(RenderState::ColorWriteEnable, 0xF);
  rs(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));
  rs(RenderState::BlendFactor, 0xFFFFFFFF);
  rs(RenderState::SrcBlendAlpha, static_cast<uint32_t>(Blend::One));
  rs(RenderState::DestBlendAlpha, static_cast<uint32_t>(Blend::Zero));
  rs(RenderState::BlendOpAlpha, static_cast<uint32_t>(BlendOp::Add));
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    auto ts = [&](TextureStageState k, uint32_t v) { s.tss[i][static_cast<uint32_t>(k)] = v; };
    ts(TextureStageState::ColorOp, static_cast<uint32_t>(i == 0 ? TextureOp::Modulate : TextureOp::Disable));
    ts(TextureStageState::ColorArg1, TextureArg::Texture);
    ts(TextureStageState::ColorArg2, TextureArg::Current);
    ts(TextureStageState::AlphaOp, static_cast<uint32_t>(i == 0 ? TextureOp::SelectArg1 : TextureOp::Disable));
    ts(TextureStageState::AlphaArg1, TextureArg::Texture);
    ts(TextureStageState::AlphaArg2, TextureArg::Current);
    ts(TextureStageState::TexCoordIndex, i);
    ts(TextureStageState::ColorArg0, TextureArg::Current);
    ts(TextureStageState::AlphaArg0, TextureArg::Current);
    ts(TextureStageState::ResultArg, TextureArg::Current);
    auto ss = [&](SamplerState k, uint32_t v) { s.ss[i][static_cast<uint32_t>(k)] = v; };
    ss(SamplerState::AddressU, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::AddressV, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::AddressW, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::MagFilter, static_cast<uint32_t>(TextureFilter::Point));
    ss(SamplerState::MinFilter, static_cast<uint32_t>(TextureFilter::Point));
    ss(SamplerState::MipFilter, static_cast<uint32_t>(TextureFilter::Off));
    ss(SamplerState::MaxAnisotropy, 1);
  }
  s.viewport = {0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
  s.scissor = {0, 0, static_cast<int32_t>(TargetWidth()), static_cast<int32_t>(TargetHeight())};
  st = s;
  layout = DecodeFvf(st.fvf);
  MarkAllDirty();
}

void DeviceImpl::MarkAllDirty() {
  state_dirty = true;
  program_dirty = true;
  sampler_dirty = 0xFF;
  fbo_dirty = true;
  for (int g = 0; g < kGroupCount; ++g) group_dirty[g] = true;
  gl.attrib_fvf = 0xFFFFFFFF;
  gl.element_buffer = 0xFFFFFFFF;
  for (auto& t : gl.texture) t = 0xFFFFFFFF;
}

bool DeviceImpl::Init(const DeviceTarget& t, const PresentParameters& p, std::string* error) {
  target = t;
  pp = p;
  if (t.kind == DeviceTarget::Kind::X11Window)
    egl = EglContext::CreateX11(t.x11_display, t.x11_window, error);
  else
    egl = EglContext::CreateHeadless(error);
  if (!egl) return false;
  current = this;
  if (epoxy_gl_version() < 33) {
    *error = "OpenGL 3.3 is not available";
    return false;
  }
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  renderer = std::string(r ? r : "?") + "; " + (v ? v : "?");
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
  has_anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (has_anisotropy) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy);
  has_mirror_clamp = epoxy_gl_version() >= 44 ||
                     epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                     epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp");
  if (t.kind == DeviceTarget::Kind::X11Window) {
    egl->SetSwapInterval(static_cast<int>(p.presentation_interval));
    int w = 0, h = 0;
    egl->WindowSize(&w, &h);
    if (pp.back_buffer_width == 0) pp.back_buffer_width = static_cast<uint32_t>(w);
    if (pp.back_buffer_height == 0) pp.back_buffer_height = static_cast<uint32_t>(h);
  }
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenFramebuffers(1, &draw_fbo);
  glGenFramebuffers(1, &read_fbo);
  glGenSamplers(static_cast<GLsizei>(kMaxTextureStages), samplers);
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) glBindSampler(i, samplers[i]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glFrontFace(GL_CCW);
  glEnable(GL_PROGRAM_POINT_SIZE);
  glDisable(GL_DITHER);
  for (StreamRing* ring : {&up_vertices, &up_indices}) {
    glGenBuffers(1, &ring->buffer);
    ring->size = 4u << 20;
    glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, ring->size, nullptr, GL_STREAM_DRAW);
  }
  up_indices.target = GL_ELEMENT_ARRAY_BUFFER;
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (!CreateBackBuffer(error)) return false;
  SetDefaultStates();
  if (glGetError() != GL_NO_ERROR) {
    *error = "OpenGL error while setting up the device";
    return false;
  }
  return true;
}

bool DeviceImpl::CreateBackBuffer(std::string* error) {
  const uint32_t w = pp.back_buffer_width, h = pp.back_buffer_height;
  if (w == 0 || h == 0) {
    *error = "back buffer size is zero";
    return false;
  }
  if (w > static_cast<uint32_t>(max_texture_size) || h > static_cast<uint32_t>(max_texture_size)) {
    *error = "back buffer " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the GPU limit " +
             std::to_string(max_texture_size);
    return false;
  }
  Format f = pp.back_buffer_format;
  if (f != Format::A8R8G8B8) f = Format::X8R8G8B8;
  auto bb = std::make_shared<SurfaceResource>(this, Surface::Kind::RenderTarget, w, h, f, Pool::Default);
  bb->swap_chain = true;
  if (!bb->CreateStorage()) {
    *error = "cannot create the back buffer";
    return false;
  }
  back_buffer = std::shared_ptr<Surface>(bb, &bb->surface);
  auto_depth.reset();
  if (pp.enable_auto_depth_stencil) {
    Format df = IsDepthFormat(pp.auto_depth_stencil_format) ? pp.auto_depth_stencil_format : Format::D24S8;
    auto ds = std::make_shared<SurfaceResource>(this, Surface::Kind::DepthStencil, w, h, df, Pool::Default);
    ds->swap_chain = true;
    if (!ds->CreateStorage()) {
      *error = "cannot create the depth buffer";
      return false;
    }
    auto_depth = std::shared_ptr<Surface>(ds, &ds->surface);
  }
  render_target = back_buffer;
  depth_stencil = auto_depth;
  fbo_dirty = true;
  return true;
}

void DeviceImpl::Shutdown() {
  if (!egl) return;
  EnsureCurrent();
  render_target.reset();
  depth_stencil.reset();
  back_buffer.reset();
  auto_depth.reset();
  // Resources still held by callers lose their GPU objects and their device.
  std::vector<Resource*> live(resources.begin(), resources.end());
  for (Resource* r : live) {
    r->ReleaseGpu();
    r->impl_ = nullptr;
    if (auto* s = dynamic_cast<SurfaceResource*>(r)) s->Orphan();
    if (auto* t = dynamic_cast<Texture*>(r)) {
      for (auto& lv : t->levels_) lv->impl_ = nullptr;
    }
  }
  resources.clear();
  for (auto& [key, prog] : programs) glDeleteProgram(prog->id);
  programs.clear();
  glDeleteSamplers(static_cast<GLsizei>(kMaxTextureStages), samplers);
  glDeleteFramebuffers(1, &draw_fbo);
  glDeleteFramebuffers(1, &read_fbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &up_vertices.buffer);
  glDeleteBuffers(1, &up_indices.buffer);
  if (current == this) current = nullptr;
  egl.reset();
}

// ---- draw preparation ----------------------------------------------------------------

void DeviceImpl::ApplyFramebuffer() {
  if (gl.draw_fbo != draw_fbo) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    gl.draw_fbo = draw_fbo;
  }
  if (!fbo_dirty) return;
  fbo_dirty = false;
  Surface* rt = render_target.get();
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         rt ? rt->gl_texture_ : 0, rt ? static_cast<GLint>(rt->level_) : 0);
  Surface* ds = depth_stencil.get();
  const GLuint rb = ds ? ds->gl_renderbuffer_ : 0;
  const bool has_stencil = ds && ds->desc_.format == Format::D24S8;
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            has_stencil ? rb : 0);
}

void DeviceImpl::ApplyFixedState() {
  if (!state_dirty) return;
  state_dirty = false;
  const uint32_t* rs = st.rs;
  auto R = [&](RenderState s) { return rs[static_cast<uint32_t>(s)]; };

  const bool blend = R(RenderState::AlphaBlendEnable) != 0;
  if (blend != gl.blend) {
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    gl.blend = blend;
  }
  if (blend) {
    GLenum s, d, sa, da;
    ResolveBlend(R(RenderState::SrcBlend), R(RenderState::DestBlend), &s, &d);
    GLenum eq = GlBlendOp(R(RenderState::BlendOp)), eqa = eq;
    if (R(RenderState::SeparateAlphaBlendEnable)) {
      ResolveBlend(R(RenderState::SrcBlendAlpha), R(RenderState::DestBlendAlpha), &sa, &da);
      eqa = GlBlendOp(R(RenderState::BlendOpAlpha));
    } else {
      sa = s;
      da = d;
    }
    if (s != gl.blend_src || d != gl.blend_dst || sa != gl.blend_src_a || da != gl.blend_dst_a) {
      glBlendFuncSeparate(s, d, sa, da);
      gl.blend_src = s;
      gl.blend_dst = d;
      gl.blend_src_a = sa;
      gl.blend_dst_a = da;
    }
    if (eq != gl.blend_eq || eqa != gl.blend_eq_a) {
      glBlendEquationSeparate(eq, eqa);
      gl.blend_eq = eq;
      gl.blend_eq_a = eqa;
    }
    const uint32_t bf = R(RenderState::BlendFactor);
    if (bf != gl.blend_color) {
      const ColorValue c = ToColorValue(bf);
      glBlendColor(c.r, c.g, c.b, c.a);
      gl.blend_color = bf;
    }
  }

  // An X8 target keeps alpha at 255: its alpha channel is never written.
  uint8_t mask = static_cast<uint8_t>(R(RenderState::ColorWriteEnable) & 0xF);
  if (render_target && render_target->desc_.format == Format::X8R8G8B8) mask &= 7;
  if (mask != gl.color_mask) {
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    gl.color_mask = mask;
  }

  const bool depth = R(RenderState::ZEnable) != 0 && depth_stencil != nullptr;
  if (depth != gl.depth_test) {
    depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    gl.depth_test = depth;
  }
  const bool zwrite = R(RenderState::ZWriteEnable) != 0;
  if (zwrite != gl.depth_write) {
    glDepthMask(zwrite ? GL_TRUE : GL_FALSE);
    gl.depth_write = zwrite;
  }
  const GLenum zf = GlCmp(R(RenderState::ZFunc));
  if (zf != gl.depth_func) {
    glDepthFunc(zf);
    gl.depth_func = zf;
  }

  // The target's rows run top-down, so GL's counter-clockwise is Direct3D's
  // clockwise on screen: CULLMODE CCW removes GL's clockwise (back) faces.
  const uint32_t cull = R(RenderState::CullMode);
  const bool cull_on = cull == static_cast<uint32_t>(Cull::Cw) || cull == static_cast<uint32_t>(Cull::Ccw);
  if (cull_on != gl.cull) {
    cull_on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    gl.cull = cull_on;
  }
  if (cull_on) {
    const GLenum face = cull == static_cast<uint32_t>(Cull::Cw) ? GL_FRONT : GL_BACK;
    if (face != gl.cull_face) {
      glCullFace(face);
      gl.cull_face = face;
    }
  }

  const uint32_t fill = R(RenderState::FillMode);
  const GLenum pm = fill == static_cast<uint32_t>(FillMode::Point)       ? GL_POINT
                    : fill == static_cast<uint32_t>(FillMode::Wireframe) ? GL_LINE
                                                                         : GL_FILL;
  if (pm != gl.polygon_mode) {
    glPolygonMode(GL_FRONT_AND_BACK, pm);
    gl.polygon_mode = pm;
  }

  const bool stencil = R(RenderState::StencilEnable) != 0 && depth_stencil &&
                       depth_stencil->desc_.format == Format::D24S8;
  if (stencil != gl.stencil) {
    stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    gl.stencil = stencil;
  }
  if (stencil) {
    const GLenum f = GlCmp(R(RenderState::StencilFunc));
    const GLint ref = static_cast<GLint>(R(RenderState::StencilRef));
    const GLuint m = R(RenderState::StencilMask), wm = R(RenderState::StencilWriteMask);
    if (f != gl.stencil_func || ref != gl.stencil_ref || m != gl.stencil_mask) {
      glStencilFunc(f, ref, m);
      gl.stencil_func = f;
      gl.stencil_ref = ref;
      gl.stencil_mask = m;
    }
    if (wm != gl.stencil_write) {
      glStencilMask(wm);
      gl.stencil_write = wm;
    }
    const GLenum sf = GlStencilOp(R(RenderState::StencilFail)), zfl = GlStencilOp(R(RenderState::StencilZFail)),
                 sp = GlStencilOp(R(RenderState::StencilPass));
    if (sf != gl.stencil_fail || zfl != gl.stencil_zfail || sp != gl.stencil_pass) {
      glStencilOp(sf, zfl, sp);
      gl.stencil_fail = sf;
      gl.stencil_zfail = zfl;
      gl.stencil_pass = sp;
    }
  }

  const bool scissor = R(RenderState::ScissorTestEnable) != 0;
  if (scissor != gl.scissor) {
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl.scissor = scissor;
  }
  if (scissor && !(st.scissor == gl.scissor_rect)) {
    const Rect& r = st.scissor;
    glScissor(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    gl.scissor_rect = r;
  }

  const Viewport& vp = st.viewport;
  if (!(vp == gl.viewport)) {
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    glDepthRange(vp.min_z, vp.max_z);
    gl.viewport = vp;
  }

  const float bias = BitsFloat(R(RenderState::DepthBias));
  const float slope = BitsFloat(R(RenderState::SlopeScaleDepthBias));
  if (bias != gl.depth_bias || slope != gl.slope_bias) {
    if (bias != 0.0f || slope != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(slope, bias * 16777216.0f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    gl.depth_bias = bias;
    gl.slope_bias = slope;
  }
}

void DeviceImpl::ApplySamplers() {
  if (!sampler_dirty) return;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (!(sampler_dirty & (1u << i))) continue;
    const uint32_t* ss = st.ss[i];
    auto S = [&](SamplerState s) { return ss[static_cast<uint32_t>(s)]; };
    const GLuint so = samplers[i];
    const uint32_t minf = S(SamplerState::MinFilter), magf = S(SamplerState::MagFilter),
                   mipf = S(SamplerState::MipFilter);
    const bool min_lin = minf >= static_cast<uint32_t>(TextureFilter::Linear);
    GLenum gmin;
    if (mipf == static_cast<uint32_t>(TextureFilter::Off))
      gmin = min_lin ? GL_LINEAR : GL_NEAREST;
    else if (mipf == static_cast<uint32_t>(TextureFilter::Point))
      gmin = min_lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
      gmin = min_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gmin));
    glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER,
                        magf >= static_cast<uint32_t>(TextureFilter::Linear) ? GL_LINEAR : GL_NEAREST);
    if (has_anisotropy) {
      float a = 1.0f;
      if (minf == static_cast<uint32_t>(TextureFilter::Anisotropic))
        a = std::clamp(static_cast<float>(S(SamplerState::MaxAnisotropy)), 1.0f, max_anisotropy);
      glSamplerParameterf(so, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    auto wrap = [&](uint32_t a) -> GLint {
      switch (static_cast<TextureAddress>(a)) {
        case TextureAddress::Mirror: return GL_MIRRORED_REPEAT;
        case TextureAddress::Clamp: return GL_CLAMP_TO_EDGE;
        case TextureAddress::Border: return GL_CLAMP_TO_BORDER;
        case TextureAddress::MirrorOnce: return has_mirror_clamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
      }
    };
    glSamplerParameteri(so, GL_TEXTURE_WRAP_S, wrap(S(SamplerState::AddressU)));
    glSamplerParameteri(so, GL_TEXTURE_WRAP_T, wrap(S(SamplerState::AddressV)));
    glSamplerParameteri(so, GL_TEXTURE_WRAP_R, wrap(S(SamplerState::AddressW)));
    const ColorValue bc = ToColorValue(S(SamplerState::BorderColor));
    const float border[4] = {bc.r, bc.g, bc.b, bc.a};
    glSamplerParameterfv(so, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(so, GL_TEXTURE_LOD_BIAS, BitsFloat(S(SamplerState::MipMapLodBias)));
  }
  sampler_dirty = 0;
}

ProgramKey DeviceImpl::CurrentKey(const VertexLayout& l) const {
  ProgramKey k;
  auto R = [&](RenderState s) { return st.rs[static_cast<uint32_t>(s)]; };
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
    for (uint32_t i = 0; i < kMaxLights && n < kMaxActiveLights; ++i) {
      if (!st.light_enabled[i]) continue;
      k.light_types[n++] = st.lights[i].type == LightType::Directional ? 3 : 1;
    }
  } else {
    k.specular_enable = k.specular_enable && k.has_specular;
  }
  if (!l.rhw) k.clip_mask = static_cast<uint8_t>(R(RenderState::ClipPlaneEnable) & 0x3F);

  auto coords = [&](uint32_t i, StageKey& sk) {
    const uint32_t* t = st.tss[i];
    const uint32_t set = t[static_cast<uint32_t>(TextureStageState::TexCoordIndex)] & 0xFFFF;
    sk.texcoord_set = set < l.tex_count ? static_cast<uint8_t>(set) : 8;
    sk.set_floats = set < l.tex_count ? l.tex_floats[set] : 2;
    const uint32_t ttff = t[static_cast<uint32_t>(TextureStageState::TextureTransformFlags)];
    sk.ttff_count = static_cast<uint8_t>(std::min<uint32_t>(ttff & 0xFF, 4));
    sk.projected = (ttff & TextureTransform::Projected) ? 1 : 0;
  };

  if (st.pixel_stage) {
    k.pixel_stage_id = st.pixel_stage->id_;
    k.stage_count = 4;
    k.specular_enable = 0;
    for (uint32_t i = 0; i < 4; ++i) coords(i, k.stages[i]);
    return k;
  }
  uint32_t n = 0;
  for (; n < kMaxTextureStages; ++n) {
    const uint32_t* t = st.tss[n];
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
    sk.has_texture = st.textures[n] != nullptr;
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
    std::string l(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetShaderInfoLog(sh, len, nullptr, l.data());
    if (log) *log = l;
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}
}  // namespace

Program* DeviceImpl::BuildProgram(const ProgramKey& key) {
  std::string log;
  const std::string vs_src = GenerateVertexShader(key);
  const std::string fs_src = key.pixel_stage_id
                                 ? PixelStageFragmentShader(st.pixel_stage->source_, key.flat != 0)
                                 : GenerateFragmentShader(key);
  GLuint vs = Compile(GL_VERTEX_SHADER, vs_src, &log);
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
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!prog->id) {
    std::fprintf(stderr, "vellumine gfx: generated program failed:\n%s\n", log.c_str());
    return nullptr;
  }
  stats.programs_built++;
  glUseProgram(prog->id);
  gl.program = prog->id;
  prog->loc_xf = glGetUniformLocation(prog->id, "u_xf");
  prog->loc_tm = glGetUniformLocation(prog->id, "u_tm");
  prog->loc_lt = glGetUniformLocation(prog->id, "u_lt");
  prog->loc_cp = glGetUniformLocation(prog->id, "u_cp");
  prog->loc_fc = glGetUniformLocation(prog->id, "u_fc");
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
      if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
      prog->uniform_types[n] = type;
    }
    prog->pixel_stage = st.pixel_stage;
    prog->pixel_stage_id = key.pixel_stage_id;
    // A pixel stage may sample any stage through its own sampler names.
    prog->texture_mask = 0xFF;
  }
  Program* p = prog.get();
  programs.emplace(key, std::move(prog));
  return p;
}

void DeviceImpl::ComputeGroup(int g) {
  std::vector<float>& v = group_data[static_cast<size_t>(g)];
  v.clear();
  switch (g) {
    case kGroupTransform: {
      const Matrix wv = st.world * st.view;
      const Matrix wvp = wv * st.projection;
      PushRows(v, wvp);
      PushRows(v, st.world);
      PushRows(v, wv);
      // Normals go through the inverse transpose of the world-view matrix.
      Matrix inv;
      Matrix m3 = wv;
      m3.m[3][0] = m3.m[3][1] = m3.m[3][2] = 0.0f;
      if (!MatrixInverse(m3, &inv)) inv = Matrix{};
      const Matrix nm = MatrixTranspose(inv);
      for (int r = 0; r < 3; ++r) PushVec(v, nm.m[r][0], nm.m[r][1], nm.m[r][2], 0.0f);
      const Viewport& vp = st.viewport;
      PushVec(v, vp.width ? 2.0f / static_cast<float>(vp.width) : 0.0f,
              vp.height ? 2.0f / static_cast<float>(vp.height) : 0.0f, static_cast<float>(vp.x),
              static_cast<float>(vp.y));
      const float range = vp.max_z - vp.min_z;
      PushVec(v, vp.min_z, range != 0.0f ? 1.0f / range : 1.0f, 0.0f, 0.0f);
      break;
    }
    case kGroupTexMatrix:
      for (const Matrix& m : st.texture_matrix) PushRows(v, m);
      break;
    case kGroupLight: {
      const Material& m = st.material;
      PushColor(v, m.diffuse);
      PushColor(v, m.ambient);
      PushColor(v, m.specular);
      PushColor(v, m.emissive);
      PushVec(v, m.power, 0, 0, 0);
      PushColor(v, ToColorValue(st.rs[static_cast<uint32_t>(RenderState::Ambient)]));
      uint32_t n = 0;
      for (uint32_t i = 0; i < kMaxLights && n < kMaxActiveLights; ++i) {
        if (!st.light_enabled[i]) continue;
        const Light& l = st.lights[i];
        PushColor(v, l.diffuse);
        PushColor(v, l.specular);
        PushColor(v, l.ambient);
        if (l.type == LightType::Directional) {
          const Vec3 d = Vec3Normalize(Vec3TransformNormal(l.direction, st.view));
          PushVec(v, -d.x, -d.y, -d.z, 0);
        } else {
          const Vec3 p = Vec3TransformCoord(l.position, st.view);
          PushVec(v, p.x, p.y, p.z, 1);
        }
        PushVec(v, l.attenuation0, l.attenuation1, l.attenuation2, l.range);
        ++n;
      }
      v.resize(static_cast<size_t>(kLightVec4s) * 4, 0.0f);
      break;
    }
    case kGroupClip:
      for (const auto& p : st.clip) v.insert(v.end(), p, p + 4);
      break;
    case kGroupFragment: {
      PushColor(v, ToColorValue(st.rs[static_cast<uint32_t>(RenderState::TextureFactor)]));
      const uint32_t at = st.rs[static_cast<uint32_t>(RenderState::AlphaTestEnable)];
      PushVec(v, static_cast<float>(st.rs[static_cast<uint32_t>(RenderState::AlphaRef)] & 0xFF),
              at ? static_cast<float>(st.rs[static_cast<uint32_t>(RenderState::AlphaFunc)]) : 0.0f, 0, 0);
      for (const auto& t : st.tss)
        PushVec(v, BitsFloat(t[7]), BitsFloat(t[8]), BitsFloat(t[9]), BitsFloat(t[10]));
      for (const auto& t : st.tss)
        PushVec(v, BitsFloat(t[static_cast<uint32_t>(TextureStageState::BumpEnvLScale)]),
                BitsFloat(t[static_cast<uint32_t>(TextureStageState::BumpEnvLOffset)]), 0, 0);
      for (const auto& t : st.tss)
        PushColor(v, ToColorValue(t[static_cast<uint32_t>(TextureStageState::Constant)]));
      const Viewport& vp = st.viewport;
      PushVec(v, static_cast<float>(vp.width), static_cast<float>(vp.height),
              vp.width ? 1.0f / static_cast<float>(vp.width) : 0.0f,
              vp.height ? 1.0f / static_cast<float>(vp.height) : 0.0f);
      break;
    }
    default: break;
  }
}

void DeviceImpl::UploadGroups() {
  Program* p = program;
  const GLint locs[kGroupCount] = {p->loc_xf, p->loc_tm, p->loc_lt, p->loc_cp, p->loc_fc};
  for (int g = 0; g < kGroupCount; ++g) {
    if (group_dirty[g]) {
      ComputeGroup(g);
      group_dirty[g] = false;
      group_version[g]++;
    }
    if (p->seen[g] != group_version[g]) {
      p->seen[g] = group_version[g];
      if (locs[g] >= 0) {
        const auto& d = group_data[static_cast<size_t>(g)];
        glUniform4fv(locs[g], static_cast<GLsizei>(d.size() / 4), d.data());
      }
    }
  }
  if (p->pixel_stage && p->seen_pixel_version != p->pixel_stage->version_) {
    const PixelStage* ps = p->pixel_stage;
    p->seen_pixel_version = ps->version_;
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
          glUniform1i(loc, val.type == PixelStage::Value::Type::Float || val.type == PixelStage::Value::Type::Matrix
                               ? static_cast<GLint>(n ? f[0] : 0.0f)
                               : val.integer);
          break;
        default: break;
      }
    }
  }
}

void DeviceImpl::ApplyProgram() {
  if (program_dirty || !program) {
    const ProgramKey key = CurrentKey(layout);
    auto it = programs.find(key);
    Program* p = it != programs.end() ? it->second.get() : BuildProgram(key);
    program = p;
    program_dirty = p == nullptr;
    const uint8_t clip = key.clip_mask;
    if (clip != gl.clip_enabled) {
      for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
        const bool on = clip & (1u << i);
        if (on != static_cast<bool>(gl.clip_enabled & (1u << i)))
          on ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
      }
      gl.clip_enabled = clip;
    }
  }
  if (program && gl.program != program->id) {
    glUseProgram(program->id);
    gl.program = program->id;
    stats.program_switches++;
  }
}

void DeviceImpl::ApplyVertexInput(GLuint buffer, uint32_t offset, uint32_t stride) {
  if (gl.attrib_buffer == buffer && gl.attrib_fvf == st.fvf && gl.attrib_offset == offset &&
      gl.attrib_stride == stride)
    return;
  const VertexLayout& l = layout;
  if (gl.array_buffer != buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.array_buffer = buffer;
  }
  uint32_t enabled = 0;
  auto attrib = [&](GLuint loc, GLint comps, GLenum type, GLboolean norm, int at, uint32_t bytes) {
    // Attributes that would run past the vertex stride are not read.
    if (at < 0 || static_cast<uint32_t>(at) + bytes > stride) return;
    glVertexAttribPointer(loc, comps, type, norm, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + static_cast<uint32_t>(at))));
    enabled |= 1u << loc;
  };
  attrib(kAttrPosition, static_cast<GLint>(l.position_floats), GL_FLOAT, GL_FALSE, 0, 4 * l.position_floats);
  attrib(kAttrNormal, 3, GL_FLOAT, GL_FALSE, l.normal, 12);
  attrib(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse, 4);
  attrib(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.specular, 4);
  for (uint32_t i = 0; i < l.tex_count; ++i)
    attrib(kAttrTexCoord0 + i, l.tex_floats[i], GL_FLOAT, GL_FALSE, l.tex_offset[i], 4u * l.tex_floats[i]);
  const uint32_t changed = enabled ^ gl.attrib_enabled;
  for (GLuint i = 0; i < 12; ++i) {
    if (!(changed & (1u << i))) continue;
    if (enabled & (1u << i))
      glEnableVertexAttribArray(i);
    else
      glDisableVertexAttribArray(i);
  }
  gl.attrib_enabled = enabled;
  gl.attrib_buffer = buffer;
  gl.attrib_fvf = st.fvf;
  gl.attrib_offset = offset;
  gl.attrib_stride = stride;
}

Result DeviceImpl::PrepareDraw() {
  if (!render_target || !render_target->gl_texture_) return Result::InvalidCall;
  if ((st.fvf & Fvf::PositionMask) == 0) return Result::InvalidCall;
  ApplyFramebuffer();
  ApplyFixedState();
  ApplySamplers();
  ApplyProgram();
  if (!program) return Result::InvalidCall;
  UploadGroups();
  const uint8_t mask = program->texture_mask;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (!(mask & (1u << i))) continue;
    const GLuint name = st.textures[i] ? st.textures[i]->gl_texture_ : 0;
    if (gl.texture[i] != name) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, name);
      gl.texture[i] = name;
    }
  }
  stats.draws++;
  return Result::Ok;
}

uint32_t DeviceImpl::StreamUpload(StreamRing& ring, const void* data, uint32_t size, uint32_t align) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, ring.buffer);
  uint32_t head = (ring.head + align - 1) / align * align;
  if (size > ring.size) {
    ring.size = std::max(size, ring.size * 2);
    glBufferData(GL_COPY_WRITE_BUFFER, ring.size, nullptr, GL_STREAM_DRAW);
    head = 0;
  } else if (head + size > ring.size) {
    glBufferData(GL_COPY_WRITE_BUFFER, ring.size, nullptr, GL_STREAM_DRAW);  // fresh storage
    head = 0;
  }
  void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, head, size,
                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (p) {
    std::memcpy(p, data, size);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, head, size, data);
  }
  ring.head = head + size;
  return head;
}

bool DeviceImpl::BindReadSurface(Surface* s) {
  if (!s || !s->gl_texture_) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->gl_texture_,
                         static_cast<GLint>(s->level_));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  return glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// ---- Device ---------------------------------------------------------------------------

Device::Device(std::unique_ptr<DeviceImpl> impl) : impl_(std::move(impl)) {}

Device::~Device() {
  if (impl_) impl_->Shutdown();
}

std::unique_ptr<Device> Device::Create(const DeviceTarget& target, const PresentParameters& pp,
                                       std::string* error) {
  std::string err;
  auto impl = std::make_unique<DeviceImpl>();
  if (!impl->Init(target, pp, &err)) {
    impl->Shutdown();
    if (error) *error = err;
    return nullptr;
  }
  return std::unique_ptr<Device>(new Device(std::move(impl)));
}

std::unique_ptr<Device> Device::CreateHeadless(uint32_t width, uint32_t height, std::string* error) {
  PresentParameters pp;
  pp.back_buffer_width = width;
  pp.back_buffer_height = height;
  pp.presentation_interval = 0;
  return Create(DeviceTarget{}, pp, error);
}

Result Device::BeginScene() {
  if (impl_->in_scene) return Result::InvalidCall;
  impl_->in_scene = true;
  return Result::Ok;
}

Result Device::EndScene() {
  if (!impl_->in_scene) return Result::InvalidCall;
  impl_->in_scene = false;
  return Result::Ok;
}

Result Device::Clear(uint32_t rect_count, const Rect* rects, uint32_t flags, Color color, float z,
                     uint32_t stencil) {
  DeviceImpl& d = *impl_;
  d.EnsureCurrent();
  if (!d.render_target) return Result::InvalidCall;
  d.ApplyFramebuffer();
  GLbitfield bits = 0;
  if (flags & Clear::Target) {
    const ColorValue c = ToColorValue(color);
    const bool x8 = d.render_target->desc_.format == Format::X8R8G8B8;
    glClearColor(c.r, c.g, c.b, x8 ? 1.0f : c.a);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d.gl.color_mask = 0xF;
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (d.depth_stencil) {
    if (flags & Clear::ZBuffer) {
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      glDepthMask(GL_TRUE);
      d.gl.depth_write = true;
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & Clear::Stencil) && d.depth_stencil->desc_.format == Format::D24S8) {
      glClearStencil(static_cast<GLint>(stencil & 0xFF));
      glStencilMask(0xFFFFFFFF);
      d.gl.stencil_write = 0xFFFFFFFF;
      bits |= GL_STENCIL_BUFFER_BIT;
    }
  }
  d.state_dirty = true;
  if (!bits) return Result::Ok;
  // Clears cover the viewport, or the given rectangles clipped to it.
  const Viewport& vp = d.st.viewport;
  const Rect vr{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                static_cast<int32_t>(vp.y + vp.height)};
  glEnable(GL_SCISSOR_TEST);
  d.gl.scissor = true;
  d.gl.scissor_rect = {-1, -1, -1, -1};
  auto clear_rect = [&](const Rect& r) {
    const Rect c{std::max(r.left, vr.left), std::max(r.top, vr.top), std::min(r.right, vr.right),
                 std::min(r.bottom, vr.bottom)};
    if (c.right <= c.left || c.bottom <= c.top) return;
    glScissor(c.left, c.top, c.Width(), c.Height());
    glClear(bits);
  };
  if (rect_count && rects) {
    for (uint32_t i = 0; i < rect_count; ++i) clear_rect(rects[i]);
  } else {
    clear_rect(vr);
  }
  return Result::Ok;
}

Result Device::Present() {
  DeviceImpl& d = *impl_;
  d.EnsureCurrent();
  if (d.in_scene) return Result::InvalidCall;
  if (!d.egl->HasWindow()) {
    glFinish();
    return Result::Ok;
  }
  int ww = 0, wh = 0;
  d.egl->WindowSize(&ww, &wh);
  if (ww > 0 && wh > 0 && d.BindReadSurface(d.back_buffer.get())) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    d.gl.draw_fbo = 0;
    glDisable(GL_SCISSOR_TEST);
    d.gl.scissor = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d.gl.color_mask = 0xF;
    d.state_dirty = true;
    const auto bw = static_cast<GLint>(d.pp.back_buffer_width), bh = static_cast<GLint>(d.pp.back_buffer_height);
    // Rows of the back buffer run top-down; the window's run bottom-up.
    glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT,
                      (bw == ww && bh == wh) ? GL_NEAREST : GL_LINEAR);
  }
  return d.egl->SwapBuffers() ? Result::Ok : Result::DeviceLost;
}

Result Device::TestCooperativeLevel() const { return impl_->egl ? Result::Ok : Result::DeviceLost; }

void Device::SetDeviceCallbacks(std::function<void()> on_lost, std::function<void()> on_reset) {
  impl_->on_lost = std::move(on_lost);
  impl_->on_reset = std::move(on_reset);
}

const PresentParameters& Device::GetPresentParameters() const { return impl_->pp; }

Result Device::Reset(const PresentParameters& pp) {
  DeviceImpl& d = *impl_;
  if (d.on_lost) d.on_lost();
  d.EnsureCurrent();
  PresentParameters np = pp;
  if (d.egl->HasWindow()) {
    int w = 0, h = 0;
    d.egl->WindowSize(&w, &h);
    if (np.back_buffer_width == 0) np.back_buffer_width = static_cast<uint32_t>(w);
    if (np.back_buffer_height == 0) np.back_buffer_height = static_cast<uint32_t>(h);
    d.egl->SetSwapInterval(static_cast<int>(np.presentation_interval));
  }
  if (np.back_buffer_width == 0 || np.back_buffer_height == 0 ||
      np.back_buffer_width > static_cast<uint32_t>(d.max_texture_size) ||
      np.back_buffer_height > static_cast<uint32_t>(d.max_texture_size))
    return Result::InvalidCall;
  d.render_target.reset();
  d.depth_stencil.reset();
  // The old swap chain surfaces die with their last holder; drop their storage now.
  for (auto* s : {d.back_buffer.get(), d.auto_depth.get()})
    if (s) static_cast<SurfaceResource*>(s->owner_)->ReleaseGpu();
  std::vector<Resource*> live(d.resources.begin(), d.resources.end());
  for (Resource* r : live) {
    if (r->pool_ != Pool::Default) continue;
    r->ReleaseGpu();
    r->RecreateGpu();
  }
  d.pp = np;
  std::string err;
  if (!d.CreateBackBuffer(&err)) return Result::OutOfMemory;
  d.in_scene = false;
  d.SetDefaultStates();
  if (d.on_reset) d.on_reset();
  return Result::Ok;
}

// ---- states ---------------------------------------------------------------------------

Result Device::SetRenderState(RenderState state, uint32_t value) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  if (i >= kRenderStateCount) return Result::InvalidCall;
  if (d.st.rs[i] == value) return Result::Ok;
  d.st.rs[i] = value;
  switch (state) {
    case RenderState::TextureFactor: d.group_dirty[kGroupFragment] = true; break;
    case RenderState::AlphaRef: d.group_dirty[kGroupFragment] = true; break;
    case RenderState::AlphaFunc:
    case RenderState::AlphaTestEnable:
      d.group_dirty[kGroupFragment] = true;
      d.program_dirty = true;
      break;
    case RenderState::Ambient: d.group_dirty[kGroupLight] = true; break;
    default:
      if (IsProgramRenderState(state))
        d.program_dirty = true;
      else
        d.state_dirty = true;
  }
  return Result::Ok;
}

Result Device::SetDrawState(const DrawState& s) {
  auto rs = [this](RenderState state, uint32_t value) { SetRenderState(state, value); };
  rs(RenderState::AlphaBlendEnable, s.BlendEnabled());
  rs(RenderState::SrcBlend, static_cast<uint32_t>(s.SrcBlend()));
  rs(RenderState::DestBlend, static_cast<uint32_t>(s.DestBlend()));
  rs(RenderState::BlendOp, static_cast<uint32_t>(s.Op()));
  rs(RenderState::SeparateAlphaBlendEnable, 0);
  rs(RenderState::CullMode, static_cast<uint32_t>(s.CullMode()));
  rs(RenderState::ZEnable, s.DepthTest());
  rs(RenderState::ZWriteEnable, s.DepthWrite());
  rs(RenderState::ZFunc, static_cast<uint32_t>(s.DepthFunc()));
  rs(RenderState::ColorWriteEnable, s.ColourWriteMask());
  rs(RenderState::AlphaTestEnable, s.AlphaTestEnabled());
  rs(RenderState::AlphaFunc, static_cast<uint32_t>(s.AlphaFunc()));
  rs(RenderState::AlphaRef, s.AlphaRef());
  rs(RenderState::Lighting, s.LightingEnabled());
  const Combiner c = s.StagePreset();
  if (c == Combiner::Keep) return Result::Ok;
  auto ts = [this](TextureStageState state, uint32_t value) { SetTextureStageState(0, state, value); };
  uint32_t colourOp = static_cast<uint32_t>(TextureOp::Modulate), colourArg = TextureArg::Texture;
  uint32_t alphaOp = colourOp, alphaArg = TextureArg::Texture;
  switch (c) {
    case Combiner::Texture:
      colourOp = alphaOp = static_cast<uint32_t>(TextureOp::SelectArg1);
      break;
    case Combiner::Diffuse:
      colourOp = alphaOp = static_cast<uint32_t>(TextureOp::SelectArg1);
      colourArg = alphaArg = TextureArg::Diffuse;
      break;
    case Combiner::TextureColour: colourOp = static_cast<uint32_t>(TextureOp::SelectArg1); break;
    default: break;
  }
  ts(TextureStageState::ColorOp, colourOp);
  ts(TextureStageState::ColorArg1, colourArg);
  ts(TextureStageState::ColorArg2, TextureArg::Diffuse);
  ts(TextureStageState::AlphaOp, alphaOp);
  ts(TextureStageState::AlphaArg1, alphaArg);
  ts(TextureStageState::AlphaArg2, TextureArg::Diffuse);
  ts(TextureStageState::TexCoordIndex, 0);
  ts(TextureStageState::TextureTransformFlags, TextureTransform::Disable);
  SetTextureStageState(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  SetTextureStageState(1, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
  return Result::Ok;
}

uint32_t Device::GetRenderState(RenderState state) const {
  const auto i = static_cast<uint32_t>(state);
  return i < kRenderStateCount ? impl_->st.rs[i] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  if (stage >= kMaxTextureStages || i >= kStageStateCount) return Result::InvalidCall;
  if (d.st.tss[stage][i] == value) return Result::Ok;
  d.st.tss[stage][i] = value;
  switch (state) {
    case TextureStageState::BumpEnvMat00:
    case TextureStageState::BumpEnvMat01:
    case TextureStageState::BumpEnvMat10:
    case TextureStageState::BumpEnvMat11:
    case TextureStageState::BumpEnvLScale:
    case TextureStageState::BumpEnvLOffset:
    case TextureStageState::Constant: d.group_dirty[kGroupFragment] = true; break;
    default: d.program_dirty = true;
  }
  return Result::Ok;
}

uint32_t Device::GetTextureStageState(uint32_t stage, TextureStageState state) const {
  const auto i = static_cast<uint32_t>(state);
  return stage < kMaxTextureStages && i < kStageStateCount ? impl_->st.tss[stage][i] : 0;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  if (sampler >= kMaxTextureStages || i >= kSamplerStateCount) return Result::InvalidCall;
  if (d.st.ss[sampler][i] == value) return Result::Ok;
  d.st.ss[sampler][i] = value;
  d.sampler_dirty = static_cast<uint8_t>(d.sampler_dirty | (1u << sampler));
  return Result::Ok;
}

uint32_t Device::GetSamplerState(uint32_t sampler, SamplerState state) const {
  const auto i = static_cast<uint32_t>(state);
  return sampler < kMaxTextureStages && i < kSamplerStateCount ? impl_->st.ss[sampler][i] : 0;
}

Result Device::SetTransform(TransformState state, const Matrix& m) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  switch (state) {
    case TransformState::World: d.st.world = m; d.group_dirty[kGroupTransform] = true; return Result::Ok;
    case TransformState::View:
      d.st.view = m;
      d.group_dirty[kGroupTransform] = true;
      d.group_dirty[kGroupLight] = true;
      return Result::Ok;
    case TransformState::Projection: d.st.projection = m; d.group_dirty[kGroupTransform] = true; return Result::Ok;
    default: break;
  }
  if (i >= 16 && i < 16 + kMaxTextureStages) {
    d.st.texture_matrix[i - 16] = m;
    d.group_dirty[kGroupTexMatrix] = true;
    return Result::Ok;
  }
  return Result::InvalidCall;
}

Matrix Device::GetTransform(TransformState state) const {
  const StateBlock& s = impl_->st;
  const auto i = static_cast<uint32_t>(state);
  switch (state) {
    case TransformState::World: return s.world;
    case TransformState::View: return s.view;
    case TransformState::Projection: return s.projection;
    default: break;
  }
  if (i >= 16 && i < 16 + kMaxTextureStages) return s.texture_matrix[i - 16];
  return Matrix{};
}

Result Device::SetViewport(const Viewport& vp) {
  DeviceImpl& d = *impl_;
  if (vp.width == 0 || vp.height == 0 || vp.x + vp.width > d.TargetWidth() ||
      vp.y + vp.height > d.TargetHeight() || vp.min_z < 0.0f || vp.max_z > 1.0f)
    return Result::InvalidCall;
  d.st.viewport = vp;
  d.state_dirty = true;
  d.group_dirty[kGroupTransform] = true;
  d.group_dirty[kGroupFragment] = true;
  return Result::Ok;
}

Viewport Device::GetViewport() const { return impl_->st.viewport; }

Result Device::SetScissorRect(const Rect& r) {
  impl_->st.scissor = r;
  impl_->state_dirty = true;
  return Result::Ok;
}

Rect Device::GetScissorRect() const { return impl_->st.scissor; }

Result Device::SetClipPlane(uint32_t index, const float plane[4]) {
  if (index >= kMaxClipPlanes || !plane) return Result::InvalidCall;
  std::memcpy(impl_->st.clip[index], plane, sizeof(float) * 4);
  impl_->group_dirty[kGroupClip] = true;
  return Result::Ok;
}

Result Device::GetClipPlane(uint32_t index, float plane[4]) const {
  if (index >= kMaxClipPlanes || !plane) return Result::InvalidCall;
  std::memcpy(plane, impl_->st.clip[index], sizeof(float) * 4);
  return Result::Ok;
}

Result Device::SetMaterial(const Material& m) {
  impl_->st.material = m;
  impl_->group_dirty[kGroupLight] = true;
  return Result::Ok;
}

Material Device::GetMaterial() const { return impl_->st.material; }

Result Device::SetLight(uint32_t index, const Light& light) {
  DeviceImpl& d = *impl_;
  if (index >= kMaxLights) return Result::InvalidCall;
  if (d.st.lights[index].type != light.type) d.program_dirty = true;
  d.st.lights[index] = light;
  d.group_dirty[kGroupLight] = true;
  return Result::Ok;
}

Result Device::GetLight(uint32_t index, Light* out) const {
  if (index >= kMaxLights || !out) return Result::InvalidCall;
  *out = impl_->st.lights[index];
  return Result::Ok;
}

Result Device::LightEnable(uint32_t index, bool enable) {
  DeviceImpl& d = *impl_;
  if (index >= kMaxLights) return Result::InvalidCall;
  if (d.st.light_enabled[index] == enable) return Result::Ok;
  d.st.light_enabled[index] = enable;
  d.program_dirty = true;
  d.group_dirty[kGroupLight] = true;
  return Result::Ok;
}

bool Device::GetLightEnable(uint32_t index) const {
  return index < kMaxLights && impl_->st.light_enabled[index];
}

Result Device::SetTexture(uint32_t stage, Texture* texture) {
  DeviceImpl& d = *impl_;
  if (stage >= kMaxTextureStages) return Result::InvalidCall;
  if (texture && texture->impl_ != impl_.get()) return Result::InvalidCall;
  Texture*& slot = d.st.textures[stage];
  if ((slot == nullptr) != (texture == nullptr)) d.program_dirty = true;
  slot = texture;
  return Result::Ok;
}

Texture* Device::GetTexture(uint32_t stage) const {
  return stage < kMaxTextureStages ? impl_->st.textures[stage] : nullptr;
}

Result Device::SetPixelStage(PixelStage* stage) {
  DeviceImpl& d = *impl_;
  if (stage && stage->impl_ != impl_.get()) return Result::InvalidCall;
  if (d.st.pixel_stage == stage) return Result::Ok;
  d.st.pixel_stage = stage;
  d.program_dirty = true;
  return Result::Ok;
}

PixelStage* Device::GetPixelStage() const { return impl_->st.pixel_stage; }

Result Device::CreatePixelStage(std::string_view glsl, std::shared_ptr<PixelStage>* out,
                                std::string* error) {
  DeviceImpl& d = *impl_;
  if (!out) return Result::InvalidCall;
  d.EnsureCurrent();
  std::string src(glsl);
  std::string log;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, PixelStageFragmentShader(src, false), &log);
  if (!fs) {
    if (error) *error = log;
    return Result::InvalidCall;
  }
  glDeleteShader(fs);
  std::shared_ptr<PixelStage> ps(new PixelStage(&d, std::move(src)));
  ps->id_ = d.next_pixel_stage_id++;
  *out = std::move(ps);
  return Result::Ok;
}

// ---- resources ----------------------------------------------------------------------

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             Format format, Pool pool, std::shared_ptr<Texture>* out) {
  DeviceImpl& d = *impl_;
  if (!out || width == 0 || height == 0) return Result::InvalidCall;
  if (!GlFormatFor(format).valid) return Result::NotAvailable;
  if (width > static_cast<uint32_t>(d.max_texture_size) || height > static_cast<uint32_t>(d.max_texture_size))
    return Result::InvalidCall;
  if ((usage & Usage::RenderTarget) &&
      (pool != Pool::Default || (format != Format::A8R8G8B8 && format != Format::X8R8G8B8)))
    return Result::InvalidCall;
  if (usage & Usage::DepthStencil) return Result::InvalidCall;
  uint32_t full = 1;
  while ((std::max(width, height) >> full) > 0) ++full;
  if (levels == 0 || levels > full) levels = (usage & Usage::AutoGenMipmap) || levels == 0 ? full : std::min(levels, full);
  d.EnsureCurrent();
  std::shared_ptr<Texture> t(new Texture(&d, width, height, levels, usage, format, pool));
  if (!t->CreateStorage()) return Result::OutOfMemory;
  *out = std::move(t);
  return Result::Ok;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                  std::shared_ptr<Surface>* out) {
  DeviceImpl& d = *impl_;
  if (!out || width == 0 || height == 0) return Result::InvalidCall;
  if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8) return Result::NotAvailable;
  if (width > static_cast<uint32_t>(d.max_texture_size) || height > static_cast<uint32_t>(d.max_texture_size))
    return Result::InvalidCall;
  d.EnsureCurrent();
  auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::RenderTarget, width, height, format, Pool::Default);
  if (!r->CreateStorage()) return Result::OutOfMemory;
  *out = std::shared_ptr<Surface>(r, &r->surface);
  return Result::Ok;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         std::shared_ptr<Surface>* out) {
  DeviceImpl& d = *impl_;
  if (!out || width == 0 || height == 0) return Result::InvalidCall;
  if (!IsDepthFormat(format)) return Result::NotAvailable;
  d.EnsureCurrent();
  auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::DepthStencil, width, height, format, Pool::Default);
  if (!r->CreateStorage()) return Result::OutOfMemory;
  *out = std::shared_ptr<Surface>(r, &r->surface);
  return Result::Ok;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                          std::shared_ptr<Surface>* out) {
  DeviceImpl& d = *impl_;
  if (!out || width == 0 || height == 0) return Result::InvalidCall;
  if (FormatBytesPerPixel(format) == 0) return Result::NotAvailable;
  auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::OffscreenPlain, width, height, format,
                                             pool == Pool::Default ? Pool::SystemMem : pool);
  r->CreateStorage();
  *out = std::shared_ptr<Surface>(r, &r->surface);
  return Result::Ok;
}

Result Device::GetBackBuffer(std::shared_ptr<Surface>* out) {
  if (!out || !impl_->back_buffer) return Result::InvalidCall;
  *out = impl_->back_buffer;
  return Result::Ok;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
  DeviceImpl& d = *impl_;
  if (index != 0 || !surface || surface->impl_ != impl_.get() || !surface->gl_texture_ ||
      !(surface->desc_.usage & Usage::RenderTarget))
    return Result::InvalidCall;
  if (d.render_target.get() != surface) {
    d.render_target = DeviceImpl::ShareSurface(surface);
    d.fbo_dirty = true;
  }
  d.st.viewport = {0, 0, surface->desc_.width, surface->desc_.height, 0.0f, 1.0f};
  d.st.scissor = {0, 0, static_cast<int32_t>(surface->desc_.width), static_cast<int32_t>(surface->desc_.height)};
  d.state_dirty = true;
  d.group_dirty[kGroupTransform] = true;
  d.group_dirty[kGroupFragment] = true;
  return Result::Ok;
}

Result Device::GetRenderTarget(uint32_t index, std::shared_ptr<Surface>* out) {
  if (index != 0 || !out) return Result::InvalidCall;
  *out = impl_->render_target;
  return *out ? Result::Ok : Result::NotAvailable;
}

Result Device::SetDepthStencilSurface(Surface* surface) {
  DeviceImpl& d = *impl_;
  if (surface && (surface->impl_ != impl_.get() || surface->kind_ != Surface::Kind::DepthStencil))
    return Result::InvalidCall;
  if (d.depth_stencil.get() != surface) {
    d.depth_stencil = surface ? DeviceImpl::ShareSurface(surface) : nullptr;
    d.fbo_dirty = true;
    d.state_dirty = true;
  }
  return Result::Ok;
}

Result Device::GetDepthStencilSurface(std::shared_ptr<Surface>* out) {
  if (!out) return Result::InvalidCall;
  *out = impl_->depth_stencil;
  return *out ? Result::Ok : Result::NotAvailable;
}

Result Device::ReadSurface(Surface* surface, Bitmap* out) {
  DeviceImpl& d = *impl_;
  if (!surface || !out || surface->impl_ != impl_.get()) return Result::InvalidCall;
  const SurfaceDesc desc = surface->desc_;
  const bool x8 = desc.format == Format::X8R8G8B8;
  if (desc.format != Format::A8R8G8B8 && !x8) return Result::NotAvailable;
  out->width = desc.width;
  out->height = desc.height;
  out->bgra.resize(static_cast<size_t>(desc.width) * desc.height * 4);
  if (surface->memory_) {
    std::memcpy(out->bgra.data(), surface->memory_->data(), out->bgra.size());
  } else {
    d.EnsureCurrent();
    if (!d.BindReadSurface(surface)) return Result::InvalidCall;
    glReadPixels(0, 0, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), GL_BGRA,
                 GL_UNSIGNED_BYTE, out->bgra.data());
  }
  if (x8)
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 0xFF;
  return Result::Ok;
}

Result Device::ReadBackBuffer(Bitmap* out) { return ReadSurface(impl_->back_buffer.get(), out); }

Result Device::GetRenderTargetData(Surface* render_target, Surface* dest) {
  if (!render_target || !dest || !render_target->gl_texture_ || !dest->memory_) return Result::InvalidCall;
  const SurfaceDesc& s = render_target->desc_;
  const SurfaceDesc& t = dest->desc_;
  if (s.width != t.width || s.height != t.height || FormatBytesPerPixel(t.format) != 4) return Result::InvalidCall;
  Bitmap img;
  const Result r = ReadSurface(render_target, &img);
  if (Failed(r)) return r;
  std::memcpy(dest->memory_->data(), img.bgra.data(), img.bgra.size());
  if (dest->container_) dest->container_->UploadRect(dest->level_, {0, 0, static_cast<int32_t>(t.width), static_cast<int32_t>(t.height)});
  return Result::Ok;
}

Result Device::StretchRect(Surface* src, const Rect* src_rect, Surface* dst, const Rect* dst_rect,
                           TextureFilter filter) {
  DeviceImpl& d = *impl_;
  if (!src || !dst || !src->gl_texture_ || !dst->gl_texture_) return Result::InvalidCall;
  const Rect sr = src_rect ? *src_rect
                           : Rect{0, 0, static_cast<int32_t>(src->desc_.width), static_cast<int32_t>(src->desc_.height)};
  const Rect dr = dst_rect ? *dst_rect
                           : Rect{0, 0, static_cast<int32_t>(dst->desc_.width), static_cast<int32_t>(dst->desc_.height)};
  d.EnsureCurrent();
  if (!d.BindReadSurface(src)) return Result::InvalidCall;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst->gl_texture_,
                         static_cast<GLint>(dst->level_));
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  d.gl.scissor = false;
  d.gl.color_mask = 0xF;
  d.state_dirty = true;
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                    GL_COLOR_BUFFER_BIT, filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR);
  glDeleteFramebuffers(1, &fbo);
  d.gl.draw_fbo = 0xFFFFFFFF;
  if (dst->memory_) {
    // Keep the CPU copy of a lockable destination in step.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst->gl_texture_,
                           static_cast<GLint>(dst->level_));
    const GlFormat g = GlFormatFor(dst->desc_.format);
    glReadPixels(0, 0, static_cast<GLsizei>(dst->desc_.width), static_cast<GLsizei>(dst->desc_.height), g.format,
                 g.type, dst->memory_->data());
  }
  return Result::Ok;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  std::shared_ptr<VertexBuffer>* out) {
  if (!out || length == 0) return Result::InvalidCall;
  impl_->EnsureCurrent();
  std::shared_ptr<VertexBuffer> b(
      new VertexBuffer(impl_.get(), BufferDesc{Format::Unknown, ResourceType::VertexBuffer, usage, pool, length, fvf}));
  if (!b->CreateStorage()) return Result::OutOfMemory;
  *out = std::move(b);
  return Result::Ok;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 std::shared_ptr<IndexBuffer>* out) {
  if (!out || length == 0 || (format != Format::Index16 && format != Format::Index32)) return Result::InvalidCall;
  impl_->EnsureCurrent();
  std::shared_ptr<IndexBuffer> b(
      new IndexBuffer(impl_.get(), BufferDesc{format, ResourceType::IndexBuffer, usage, pool, length, 0}));
  if (!b->CreateStorage()) return Result::OutOfMemory;
  *out = std::move(b);
  return Result::Ok;
}

Result Device::SetFVF(uint32_t fvf) {
  DeviceImpl& d = *impl_;
  if (d.st.fvf == fvf) return Result::Ok;
  d.st.fvf = fvf;
  d.layout = DecodeFvf(fvf);
  d.program_dirty = true;
  return Result::Ok;
}

uint32_t Device::GetFVF() const { return impl_->st.fvf; }

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) {
  DeviceImpl& d = *impl_;
  if (stream != 0) return Result::InvalidCall;
  if (vb && vb->impl_ != impl_.get()) return Result::InvalidCall;
  d.st.stream = vb;
  d.st.stream_offset = offset;
  d.st.stream_stride = stride;
  return Result::Ok;
}

Result Device::SetIndices(IndexBuffer* ib) {
  if (ib && ib->impl_ != impl_.get()) return Result::InvalidCall;
  impl_->st.indices = ib;
  return Result::Ok;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count) {
  DeviceImpl& d = *impl_;
  VertexBuffer* vb = d.st.stream;
  if (!vb || !vb->gl_buffer_ || vb->locked_) return Result::InvalidCall;
  const uint32_t count = VertexCount(type, primitive_count);
  if (count == 0) return primitive_count ? Result::InvalidCall : Result::Ok;
  const uint32_t vsize = d.layout.size;
  const uint32_t stride = d.st.stream_stride ? d.st.stream_stride : vsize;
  if (stride == 0) return Result::InvalidCall;
  const uint64_t end = uint64_t{d.st.stream_offset} + uint64_t{start_vertex + count - 1} * stride + std::min(stride, vsize);
  if (end > vb->GetSize()) return Result::InvalidCall;
  d.EnsureCurrent();
  const Result r = d.PrepareDraw();
  if (Failed(r)) return r;
  d.ApplyVertexInput(vb->gl_buffer_, d.st.stream_offset, stride);
  glDrawArrays(GlPrimitive(type), static_cast<GLint>(start_vertex), static_cast<GLsizei>(count));
  return Result::Ok;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t min_index,
                                    uint32_t num_vertices, uint32_t start_index, uint32_t primitive_count) {
  DeviceImpl& d = *impl_;
  VertexBuffer* vb = d.st.stream;
  IndexBuffer* ib = d.st.indices;
  if (!vb || !ib || !vb->gl_buffer_ || !ib->gl_buffer_ || vb->locked_ || ib->locked_) return Result::InvalidCall;
  const uint32_t count = VertexCount(type, primitive_count);
  if (count == 0) return primitive_count ? Result::InvalidCall : Result::Ok;
  const uint32_t isz = ib->GetFormat() == Format::Index32 ? 4 : 2;
  if (uint64_t{start_index} + count > ib->GetSize() / isz) return Result::InvalidCall;
  const uint32_t vsize = d.layout.size;
  const uint32_t stride = d.st.stream_stride ? d.st.stream_stride : vsize;
  if (stride == 0) return Result::InvalidCall;
  if (num_vertices) {
    const int64_t last = int64_t{base_vertex} + min_index + num_vertices - 1;
    if (last < 0 || uint64_t{d.st.stream_offset} + uint64_t(last) * stride + std::min(stride, vsize) > vb->GetSize())
      return Result::InvalidCall;
  }
  d.EnsureCurrent();
  const Result r = d.PrepareDraw();
  if (Failed(r)) return r;
  d.ApplyVertexInput(vb->gl_buffer_, d.st.stream_offset, stride);
  if (d.gl.element_buffer != ib->gl_buffer_) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->gl_buffer_);
    d.gl.element_buffer = ib->gl_buffer_;
  }
  glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count),
                           isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(start_index) * isz), base_vertex);
  return Result::Ok;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitive_count, const void* vertices,
                               uint32_t stride) {
  DeviceImpl& d = *impl_;
  const uint32_t count = VertexCount(type, primitive_count);
  if (!vertices || stride == 0 || (count == 0 && primitive_count)) return Result::InvalidCall;
  d.st.stream = nullptr;
  d.st.stream_offset = d.st.stream_stride = 0;
  if (count == 0) return Result::Ok;
  d.EnsureCurrent();
  const Result r = d.PrepareDraw();
  if (Failed(r)) return r;
  const uint32_t bytes = count * stride;
  const uint32_t off = d.StreamUpload(d.up_vertices, vertices, bytes, stride);
  // The ring's offset is a multiple of the stride, so the draw can start at a vertex.
  d.ApplyVertexInput(d.up_vertices.buffer, 0, stride);
  glDrawArrays(GlPrimitive(type), static_cast<GLint>(off / stride), static_cast<GLsizei>(count));
  return Result::Ok;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t min_index, uint32_t num_vertices,
                                      uint32_t primitive_count, const void* indices, Format index_format,
                                      const void* vertices, uint32_t stride) {
  DeviceImpl& d = *impl_;
  const uint32_t count = VertexCount(type, primitive_count);
  if (!vertices || !indices || stride == 0 || num_vertices == 0 || (count == 0 && primitive_count) ||
      (index_format != Format::Index16 && index_format != Format::Index32))
    return Result::InvalidCall;
  d.st.stream = nullptr;
  d.st.stream_offset = d.st.stream_stride = 0;
  d.st.indices = nullptr;
  if (count == 0) return Result::Ok;
  d.EnsureCurrent();
  const Result r = d.PrepareDraw();
  if (Failed(r)) return r;
  const uint32_t isz = index_format == Format::Index32 ? 4 : 2;
  const uint32_t voff = d.StreamUpload(d.up_vertices, vertices, (min_index + num_vertices) * stride, stride);
  const uint32_t ioff = d.StreamUpload(d.up_indices, indices, count * isz, 4);
  d.ApplyVertexInput(d.up_vertices.buffer, 0, stride);
  if (d.gl.element_buffer != d.up_indices.buffer) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.up_indices.buffer);
    d.gl.element_buffer = d.up_indices.buffer;
  }
  glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count),
                           isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(ioff)),
                           static_cast<GLint>(voff / stride));
  return Result::Ok;
}

// ---- checks ---------------------------------------------------------------------------

Caps Device::GetDeviceCaps() const {
  Caps c;
  const auto max = static_cast<uint32_t>(impl_->max_texture_size);
  c.max_texture_width = c.max_texture_height = max;
  c.max_texture_aspect_ratio = max;
  c.max_anisotropy = static_cast<uint32_t>(impl_->max_anisotropy);
  for (uint32_t op = 1; op <= static_cast<uint32_t>(TextureOp::Lerp); ++op)
    if (op != static_cast<uint32_t>(TextureOp::PreModulate)) c.texture_op_caps |= 1u << (op - 1);
  for (uint32_t b = 1; b <= static_cast<uint32_t>(Blend::InvBlendFactor); ++b) c.src_blend_caps |= 1u << (b - 1);
  c.dest_blend_caps = c.src_blend_caps;
  c.texture_filter_caps = 0x100 | 0x200 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000;
  if (impl_->has_anisotropy) c.texture_filter_caps |= 0x400 | 0x4000000;
  c.texture_address_caps = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
  return c;
}

Result Device::CheckDeviceFormat(Format adapter_format, uint32_t usage, ResourceType type, Format format) const {
  if (adapter_format != Format::X8R8G8B8 && adapter_format != Format::A8R8G8B8) return Result::NotAvailable;
  if (usage & Usage::DepthStencil) return IsDepthFormat(format) ? Result::Ok : Result::NotAvailable;
  if (usage & Usage::RenderTarget)
    return (format == Format::A8R8G8B8 || format == Format::X8R8G8B8) ? Result::Ok : Result::NotAvailable;
  switch (type) {
    case ResourceType::Texture:
    case ResourceType::Surface: return GlFormatFor(format).valid ? Result::Ok : Result::NotAvailable;
    default: return Result::NotAvailable;
  }
}

std::string Device::GetRendererName() const { return impl_->renderer; }

Device::Stats Device::GetStats() const { return impl_->stats; }

}  // namespace vel::gfx
