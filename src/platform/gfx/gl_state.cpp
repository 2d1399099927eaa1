// Applying the recorded fixed state to the GL context: framebuffer attachments,
// blend, depth, cull, fill, stencil, scissor, viewport, depth bias, samplers and
// the vertex input. Each compares with the shadow of what the context holds and
// sends only what differs.
#include <algorithm>

#include "platform/gfx/gl_backend.h"

namespace vel::gfx {

// Binds the draw framebuffer before touching attachments, because glFramebufferTexture2D and
// glFramebufferRenderbuffer act on whatever is bound to GL_DRAW_FRAMEBUFFER. Attachments are
// stored in the framebuffer object and survive a rebind, so they are redone only when
// dirty.targets is set.
void GlBackend::ApplyFramebuffer() {
  if (gl_.draw_fbo != draw_fbo_) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo_);
    gl_.draw_fbo = draw_fbo_;
  }
  if (!s_.dirty.targets) return;
  s_.dirty.targets = false;
  Surface* rt = s_.render_target.get();
  // Without a render target, texture 0 detaches the old colour surface instead of leaving it
  // attached. The level picks which mip of the texture is drawn into.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         rt ? rt->gpu_texture_ : 0, rt ? static_cast<GLint>(rt->level_) : 0);
  Surface* ds = s_.depth_stencil.get();
  const GLuint rb = ds ? ds->gpu_renderbuffer_ : 0;
  // Only D24S8 carries stencil bits. Any other depth format gets 0 here, because a renderbuffer
  // without stencil on the stencil attachment would make the framebuffer incomplete.
  const bool has_stencil = ds && ds->desc_.format == Format::D24S8;
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            has_stencil ? rb : 0);
}

// Sends the render states that differ from the shadow in gl_. The outcome also depends on the
// bound surfaces (alpha mask, depth test, stencil test), so a change of target has to set
// dirty.fixed as well as dirty.targets.
void GlBackend::ApplyFixedState() {
  if (!s_.dirty.fixed) return;
  s_.dirty.fixed = false;
  const uint32_t* rs = s_.st.rs;
  auto R = [&](RenderState s) { return rs[static_cast<uint32_t>(s)]; };

  const bool blend = R(RenderState::AlphaBlendEnable) != 0;
  if (blend != gl_.blend) {
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    gl_.blend = blend;
  }
  // Factors, equations and blend colour are compared only while blending is on. The shadow keeps
  // what was last sent, so changes made while blending was off are picked up here once it is
  // enabled again.
  if (blend) {
    GLenum s, d, sa, da;
    GlResolveBlend(R(RenderState::SrcBlend), R(RenderState::DestBlend), &s, &d);
    GLenum eq = GlBlendOp(R(RenderState::BlendOp)), eqa = eq;
    if (R(RenderState::SeparateAlphaBlendEnable)) {
      GlResolveBlend(R(RenderState::SrcBlendAlpha), R(RenderState::DestBlendAlpha), &sa, &da);
      eqa = GlBlendOp(R(RenderState::BlendOpAlpha));
    } else {
      // Without separate alpha blending the alpha channel follows the colour factors, and eqa
      // keeps the value of eq it started with.
      sa = s;
      da = d;
    }
    if (s != gl_.blend_src || d != gl_.blend_dst || sa != gl_.blend_src_a || da != gl_.blend_dst_a) {
      glBlendFuncSeparate(s, d, sa, da);
      gl_.blend_src = s;
      gl_.blend_dst = d;
      gl_.blend_src_a = sa;
      gl_.blend_dst_a = da;
    }
    if (eq != gl_.blend_eq || eqa != gl_.blend_eq_a) {
      glBlendEquationSeparate(eq, eqa);
      gl_.blend_eq = eq;
      gl_.blend_eq_a = eqa;
    }
    const uint32_t bf = R(RenderState::BlendFactor);
    // The shadow holds the packed colour, so the conversion to floats runs only when the state
    // really changed.
    if (bf != gl_.blend_color) {
      const ColorValue c = ToColorValue(bf);
      glBlendColor(c.r, c.g, c.b, c.a);
      gl_.blend_color = bf;
    }
  }

  // An X8 target keeps alpha at 255: its alpha channel is never written.
  uint8_t mask = static_cast<uint8_t>(R(RenderState::ColorWriteEnable) & 0xF);
  // Bits 0 to 3 stand for red, green, blue and alpha in the glColorMask call below. A full mask of
  // 15 becomes 7 on an X8 target, which passes 0 for alpha.
  if (s_.render_target && s_.render_target->desc_.format == Format::X8R8G8B8) mask &= 7;
  if (mask != gl_.color_mask) {
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    gl_.color_mask = mask;
  }

  // Any non-zero ZEnable turns the test on, but only with a depth surface bound. The write mask
  // and compare function below are tracked regardless of the test, so they are already right when
  // it comes back on.
  const bool depth = R(RenderState::ZEnable) != 0 && s_.depth_stencil != nullptr;
  if (depth != gl_.depth_test) {
    depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    gl_.depth_test = depth;
  }
  const bool zwrite = R(RenderState::ZWriteEnable) != 0;
  if (zwrite != gl_.depth_write) {
    glDepthMask(zwrite ? GL_TRUE : GL_FALSE);
    gl_.depth_write = zwrite;
  }
  const GLenum zf = GlCmp(R(RenderState::ZFunc));
  if (zf != gl_.depth_func) {
    glDepthFunc(zf);
    gl_.depth_func = zf;
  }

  // The target's rows run top-down, so GL's counter-clockwise is Direct3D's
  // clockwise on screen: CULLMODE CCW removes GL's clockwise (back) faces.
  const uint32_t cull = R(RenderState::CullMode);
  const bool cull_on = cull == static_cast<uint32_t>(Cull::Cw) || cull == static_cast<uint32_t>(Cull::Ccw);
  if (cull_on != gl_.cull) {
    cull_on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    gl_.cull = cull_on;
  }
  if (cull_on) {
    // Mirror image of the case above: Cw removes GL's front faces. The mapping holds only while
    // counter-clockwise is GL's front face.
    const GLenum face = cull == static_cast<uint32_t>(Cull::Cw) ? GL_FRONT : GL_BACK;
    if (face != gl_.cull_face) {
      glCullFace(face);
      gl_.cull_face = face;
    }
  }

  const uint32_t fill = R(RenderState::FillMode);
  // Any value other than Point or Wireframe, including 0, draws filled polygons.
  const GLenum pm = fill == static_cast<uint32_t>(FillMode::Point)       ? GL_POINT
                    : fill == static_cast<uint32_t>(FillMode::Wireframe) ? GL_LINE
                                                                         : GL_FILL;
  if (pm != gl_.polygon_mode) {
    glPolygonMode(GL_FRONT_AND_BACK, pm);
    gl_.polygon_mode = pm;
  }

  // The same format test decides in ApplyFramebuffer whether a stencil buffer is attached, so a
  // new format with stencil has to be added in both places.
  const bool stencil = R(RenderState::StencilEnable) != 0 && s_.depth_stencil &&
                       s_.depth_stencil->desc_.format == Format::D24S8;
  if (stencil != gl_.stencil) {
    stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    gl_.stencil = stencil;
  }
  if (stencil) {
    const GLenum f = GlCmp(R(RenderState::StencilFunc));
    const GLint ref = static_cast<GLint>(R(RenderState::StencilRef));
    const GLuint m = R(RenderState::StencilMask), wm = R(RenderState::StencilWriteMask);
    if (f != gl_.stencil_func || ref != gl_.stencil_ref || m != gl_.stencil_mask) {
      glStencilFunc(f, ref, m);
      gl_.stencil_func = f;
      gl_.stencil_ref = ref;
      gl_.stencil_mask = m;
    }
    if (wm != gl_.stencil_write) {
      // The stencil write mask also limits what glClear does to the stencil buffer, and the shadow
      // tells which mask is in force.
      glStencilMask(wm);
      gl_.stencil_write = wm;
    }
    const GLenum sf = GlStencilOp(R(RenderState::StencilFail)), zfl = GlStencilOp(R(RenderState::StencilZFail)),
                 sp = GlStencilOp(R(RenderState::StencilPass));
    if (sf != gl_.stencil_fail || zfl != gl_.stencil_zfail || sp != gl_.stencil_pass) {
      // GL takes the operations in the order stencil fail, depth fail, pass.
      glStencilOp(sf, zfl, sp);
      gl_.stencil_fail = sf;
      gl_.stencil_zfail = zfl;
      gl_.stencil_pass = sp;
    }
  }

  const bool scissor = R(RenderState::ScissorTestEnable) != 0;
  if (scissor != gl_.scissor) {
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl_.scissor = scissor;
  }
  if (scissor && !(s_.st.scissor == gl_.scissor_rect)) {
    const Rect& r = s_.st.scissor;
    // glScissor rejects negative sizes with an error, so an inverted rectangle is cut to zero and
    // lets no pixel through: a width of -6 becomes 0. The top goes in unflipped because the
    // target's rows run top-down.
    glScissor(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    gl_.scissor_rect = r;
  }

  const Viewport& vp = s_.st.viewport;
  // One comparison guards both glViewport and glDepthRange, so Viewport's equality has to cover
  // min_z and max_z too.
  if (!(vp == gl_.viewport)) {
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    glDepthRange(vp.min_z, vp.max_z);
    gl_.viewport = vp;
  }

  // Both biases are floats stored as raw bits in the 32-bit state array.
  const float bias = BitsFloat(R(RenderState::DepthBias));
  const float slope = BitsFloat(R(RenderState::SlopeScaleDepthBias));
  if (bias != gl_.depth_bias || slope != gl_.slope_bias) {
    if (bias != 0.0f || slope != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // The state gives the bias in depth values, while GL counts it in smallest depth steps.
      // Multiplying by 16777216, which is 2^24, converts for a 24-bit buffer: a bias of 1/16777216
      // becomes one unit.
      glPolygonOffset(slope, bias * 16777216.0f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    gl_.depth_bias = bias;
    gl_.slope_bias = slope;
  }
}

// Works from a bit mask with one bit per stage instead of comparing values: a mask of 5 updates
// stages 0 and 2. A marked stage has its whole sampler object sent again.
void GlBackend::ApplySamplers() {
  if (!s_.dirty.samplers) return;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    if (!(s_.dirty.samplers & (1u << i))) continue;
    const uint32_t* ss = s_.st.ss[i];
    auto S = [&](SamplerState s) { return ss[static_cast<uint32_t>(s)]; };
    const GLuint so = samplers_[i];
    const uint32_t minf = S(SamplerState::MinFilter), magf = S(SamplerState::MagFilter),
                   mipf = S(SamplerState::MipFilter);
    // Relies on the enum order: everything from Linear upwards, Anisotropic included, counts as
    // linear.
    const bool min_lin = minf >= static_cast<uint32_t>(TextureFilter::Linear);
    GLenum gmin;
    // GL folds the minification and mip filters into one value. Linear with mip filter Point gives
    // GL_LINEAR_MIPMAP_NEAREST, and mip filter Off picks a value that ignores the mip chain.
    if (mipf == static_cast<uint32_t>(TextureFilter::Off))
      gmin = min_lin ? GL_LINEAR : GL_NEAREST;
    else if (mipf == static_cast<uint32_t>(TextureFilter::Point))
      gmin = min_lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
      gmin = min_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gmin));
    glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER,
                        magf >= static_cast<uint32_t>(TextureFilter::Linear) ? GL_LINEAR : GL_NEAREST);
    if (has_anisotropy_) {
      // The sampler object remembers its last setting, so 1 is sent when the filter is not
      // anisotropic. A request of 16 on a device limited to 8 gives 8, and 0 is raised to 1, the
      // lowest value GL accepts. The clamp needs max_anisotropy_ to be at least 1.
      float a = 1.0f;
      if (minf == static_cast<uint32_t>(TextureFilter::Anisotropic))
        a = std::clamp(static_cast<float>(S(SamplerState::MaxAnisotropy)), 1.0f, max_anisotropy_);
      glSamplerParameterf(so, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    auto wrap = [&](uint32_t a) -> GLint {
      switch (static_cast<TextureAddress>(a)) {
        case TextureAddress::Mirror: return GL_MIRRORED_REPEAT;
        case TextureAddress::Clamp: return GL_CLAMP_TO_EDGE;
        case TextureAddress::Border: return GL_CLAMP_TO_BORDER;
        // Plain mirroring gives the same result for coordinates from -1 to 1 and differs only
        // beyond that.
        case TextureAddress::MirrorOnce: return has_mirror_clamp_ ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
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
  s_.dirty.samplers = 0;
}

// Points the attributes at one vertex buffer, and returns early if buffer, FVF, offset and stride
// all match the last call. The layout itself is not compared, so s_.layout may change only
// together with the FVF.
void GlBackend::ApplyVertexInput(GLuint buffer, uint32_t offset, uint32_t stride) {
  if (gl_.attrib_buffer == buffer && gl_.attrib_fvf == s_.st.fvf && gl_.attrib_offset == offset &&
      gl_.attrib_stride == stride)
    return;
  const VertexLayout& l = s_.layout;
  // The buffer must be bound before the attrib calls, since glVertexAttribPointer records the
  // GL_ARRAY_BUFFER binding of that moment.
  if (gl_.array_buffer != buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.array_buffer = buffer;
  }
  uint32_t enabled = 0;
  // A negative offset marks an element the layout lacks. With a stride of 16, an element of 8
  // bytes at offset 12 would end at 20 and is skipped; its bit stays clear, so the array gets
  // disabled below.
  auto attrib = [&](GLuint loc, GLint comps, GLenum type, GLboolean norm, int at, uint32_t bytes) {
    // Attributes that would run past the vertex stride are not read.
    if (at < 0 || static_cast<uint32_t>(at) + bytes > stride) return;
    glVertexAttribPointer(loc, comps, type, norm, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + static_cast<uint32_t>(at))));
    enabled |= 1u << loc;
  };
  attrib(kAttrPosition, static_cast<GLint>(l.position_floats), GL_FLOAT, GL_FALSE, 0, 4 * l.position_floats);
  attrib(kAttrNormal, 3, GL_FLOAT, GL_FALSE, l.normal, 12);
  // GL_BGRA matches the byte order of a packed ARGB colour in little-endian memory, and GL accepts
  // it only with normalised components.
  attrib(kAttrDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse, 4);
  attrib(kAttrSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, l.specular, 4);
  for (uint32_t i = 0; i < l.tex_count; ++i)
    attrib(kAttrTexCoord0 + i, l.tex_floats[i], GL_FLOAT, GL_FALSE, l.tex_offset[i], 4u * l.tex_floats[i]);
  // XOR leaves the arrays whose state flips. With 0101 wanted and 0011 set, 0110 remains: location
  // 2 is enabled and location 1 disabled.
  const uint32_t changed = enabled ^ gl_.attrib_enabled;
  // The bound has to stay above the highest attribute location in use, as a location of 12 or more
  // would not be switched here.
  for (GLuint i = 0; i < 12; ++i) {
    if (!(changed & (1u << i))) continue;
    if (enabled & (1u << i))
      glEnableVertexAttribArray(i);
    else
      glDisableVertexAttribArray(i);
  }
  gl_.attrib_enabled = enabled;
  gl_.attrib_buffer = buffer;
  gl_.attrib_fvf = s_.st.fvf;
  gl_.attrib_offset = offset;
  gl_.attrib_stride = stride;
}

}  // namespace vel::gfx
