// The OpenGL backend: context set-up, storage of resources, pixel transfers,
// clears, present and draw submission.
#include "platform/gfx/gl_backend.h"

#include <algorithm>
#include <cstring>

namespace vel::gfx {

std::unique_ptr<Backend> CreateGlBackend(DeviceState& state) { return std::make_unique<GlBackend>(state); }

// Shutdown returns at once when it has already run, because it clears egl_ at its end.
GlBackend::~GlBackend() { Shutdown(); }

// ---- lifetime ----------------------------------------------------------------------

bool GlBackend::Init(const DeviceTarget& t, PresentParameters* pp, BackendInfo* info, std::string* error) {
  // Either factory leaves the new context current, so the GL calls below can follow directly. On
  // failure it has already filled in *error.
  if (t.kind == DeviceTarget::Kind::X11Window)
    egl_ = EglContext::CreateX11(t.x11_display, t.x11_window, t.x11_visual_id, error);
  else
    egl_ = EglContext::CreateHeadless(error);
  if (!egl_) return false;
  // epoxy reports the version as major * 10 + minor, so 33 means 3.3. On this and later failures
  // egl_ stays set and Shutdown releases it.
  if (epoxy_gl_version() < 33) {
    *error = "OpenGL 3.3 is not available";
    return false;
  }
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  info->renderer = std::string(r ? r : "?") + "; " + (v ? v : "?");
  GLint max_texture_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
  info->max_texture_size = static_cast<uint32_t>(std::max(max_texture_size, 0));
  has_anisotropy_ = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  // Queried only with the extension present; otherwise the unknown enum would raise a GL error and
  // fail the check at the end of Init.
  if (has_anisotropy_) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy_);
  info->has_anisotropy = has_anisotropy_;
  info->max_anisotropy = max_anisotropy_;
  has_mirror_clamp_ = epoxy_gl_version() >= 44 ||
                      epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                      epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp");
  if (t.kind == DeviceTarget::Kind::X11Window) {
    presenter_ = t.presenter;
    egl_->SetSwapInterval(static_cast<int>(pp->presentation_interval));
    int w = 0, h = 0;
    egl_->WindowSize(&w, &h);
    // A zero size means "as large as the window" and is written back through pp. Headless targets
    // skip this step.
    if (pp->back_buffer_width == 0) pp->back_buffer_width = static_cast<uint32_t>(w);
    if (pp->back_buffer_height == 0) pp->back_buffer_height = static_cast<uint32_t>(h);
  }
  // A core profile cannot draw without a vertex array object. This single one stays bound, and the
  // element buffer binding is part of its state.
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenFramebuffers(1, &draw_fbo_);
  glGenFramebuffers(1, &read_fbo_);
  glGenSamplers(static_cast<GLsizei>(kMaxTextureStages), samplers_);
  // A bound sampler object overrides the sampling parameters stored in a texture, so the storage
  // code below sets no filters or wrap modes.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) glBindSampler(i, samplers_[i]);
  // Rows are tightly packed. With GL's default alignment of 4, a 5-pixel row of a one-byte format
  // would be taken as 8 bytes long.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glFrontFace(GL_CCW);
  glEnable(GL_PROGRAM_POINT_SIZE);
  glDisable(GL_DITHER);
  // Each ring starts at 4 MiB. The copy-write target is used because binding there does not
  // disturb the element buffer of the vertex array.
  for (StreamRing* ring : {&up_vertices_, &up_indices_}) {
    glGenBuffers(1, &ring->buffer);
    ring->size = 4u << 20;
    glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, ring->size, nullptr, GL_STREAM_DRAW);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  // GL keeps errors until they are read, so this one check covers the whole set-up above.
  if (glGetError() != GL_NO_ERROR) {
    *error = "OpenGL error while setting up the device";
    return false;
  }
  return true;
}

// Deletes GL objects while their context is current and drops the context last. vao_ is non-zero
// only once Init has reached object creation, so a partly failed Init can be shut down too.
void GlBackend::Shutdown() {
  if (!egl_) return;
  MakeCurrent();
  DeletePrograms();
  if (vao_) {
    glDeleteSamplers(static_cast<GLsizei>(kMaxTextureStages), samplers_);
    glDeleteFramebuffers(1, &draw_fbo_);
    glDeleteFramebuffers(1, &read_fbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &up_vertices_.buffer);
    glDeleteBuffers(1, &up_indices_.buffer);
    vao_ = 0;
  }
  egl_.reset();
}

bool GlBackend::MakeCurrent() { return egl_ && egl_->MakeCurrent(); }

void GlBackend::WindowSize(int* width, int* height) const {
  *width = *height = 0;
  if (egl_) egl_->WindowSize(width, height);
}

void GlBackend::SetSwapInterval(int interval) {
  if (egl_) egl_->SetSwapInterval(interval);
}

// ---- storage ------------------------------------------------------------------------

bool GlBackend::CreateSurfaceStorage(Surface& surface) {
  const SurfaceDesc& d = surface.desc_;
  // Depth surfaces live in renderbuffers and have no texture name, so the transfer code that works
  // through gpu_texture_ does not apply to them.
  if (surface.kind_ == Surface::Kind::DepthStencil) {
    glGenRenderbuffers(1, &surface.gpu_renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, surface.gpu_renderbuffer_);
    // D24X8 also gets storage with stencil bits; Clear checks the format and leaves them alone.
    const GLenum internal = d.format == Format::D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
    glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }
  const GlFormat g = GlFormatFor(d.format);
  if (!g.valid) return false;
  glGenTextures(1, &surface.gpu_texture_);
  // Unit 15 serves as scratch. Draws use only units covered by the 8-bit texture mask, so binding
  // here leaves their remembered textures valid.
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, surface.gpu_texture_);
  // GL's default maximum level of 1000 would make a one-level texture incomplete for mipmapped
  // sampling.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(g.internal), static_cast<GLsizei>(d.width),
               static_cast<GLsizei>(d.height), 0, g.format, g.type, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return glGetError() == GL_NO_ERROR;
}

// Zeroing the names lets this run twice. The bindings remembered for draws are not touched here;
// ForgetResource resets those.
void GlBackend::ReleaseSurfaceStorage(Surface& surface) {
  if (surface.gpu_texture_) glDeleteTextures(1, &surface.gpu_texture_);
  if (surface.gpu_renderbuffer_) glDeleteRenderbuffers(1, &surface.gpu_renderbuffer_);
  surface.gpu_texture_ = surface.gpu_renderbuffer_ = 0;
}

bool GlBackend::CreateTextureStorage(Texture& t) {
  const GlFormat g = GlFormatFor(t.format_);
  if (!g.valid) return false;
  glGenTextures(1, &t.gpu_texture_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, t.gpu_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Limits sampling to the levels that exist, so a chain that stops before 1 x 1 still counts as
  // complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.levels_.size()) - 1);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  for (auto& s : t.levels_) {
    // Level surfaces borrow the texture's name. Only ReleaseTextureStorage deletes it, and it then
    // zeroes these copies.
    s->gpu_texture_ = t.gpu_texture_;
    // A level without memory gets storage with undefined contents.
    const void* data = s->memory_ ? s->memory_->data() : nullptr;
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->level_), static_cast<GLint>(g.internal),
                 static_cast<GLsizei>(s->desc_.width), static_cast<GLsizei>(s->desc_.height), 0, g.format,
                 g.type, data);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return glGetError() == GL_NO_ERROR;
}

void GlBackend::ReleaseTextureStorage(Texture& t) {
  if (t.gpu_texture_) glDeleteTextures(1, &t.gpu_texture_);
  t.gpu_texture_ = 0;
  for (auto& s : t.levels_) s->gpu_texture_ = 0;
}

// Copies a rectangle from the CPU shadow of one level to the GPU. A texture without a shadow, or a
// level beyond it, is ignored.
void GlBackend::UploadTextureRect(Texture& t, uint32_t level, const Rect& r) {
  if (!t.gpu_texture_ || level >= t.shadow_.size()) return;
  const GlFormat g = GlFormatFor(t.format_);
  const Surface& s = *t.levels_[level];
  const uint32_t bpp = FormatBytesPerPixel(t.format_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, t.gpu_texture_);
  // Rows in the shadow are a full level wide, so GL must step by that width rather than by the
  // rectangle's.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(s.desc_.width));
  // For a 16-pixel-wide level at 4 bytes a pixel, left 2 and top 3 start at (3 * 16 + 2) * 4 =
  // 200.
  const uint8_t* p =
      t.shadow_[level].data() + (static_cast<size_t>(r.top) * s.desc_.width + static_cast<size_t>(r.left)) * bpp;
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.Width(), r.Height(), g.format, g.type, p);
  // Other uploads assume tight rows, so the row length goes back to 0.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void GlBackend::GenerateMips(Texture& t) {
  if (!t.gpu_texture_ || t.levels_.size() < 2) return;
  const GlFormat g = GlFormatFor(t.format_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, t.gpu_texture_);
  glGenerateMipmap(GL_TEXTURE_2D);
  // Reads the generated levels back so the shadow matches the GPU; a later partial upload would
  // otherwise mix in old texels. The read waits for the GPU. Without a shadow the loop does
  // nothing.
  for (uint32_t i = 1; i < t.shadow_.size(); ++i)
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(i), g.format, g.type, t.shadow_[i].data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool GlBackend::CreateBufferStorage(Buffer& b) {
  glGenBuffers(1, &b.gpu_buffer_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, b.gpu_buffer_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(b.data_.size()), b.data_.data(),
               (b.desc_.usage & Usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void GlBackend::ReleaseBufferStorage(Buffer& b) {
  if (b.gpu_buffer_) glDeleteBuffers(1, &b.gpu_buffer_);
  b.gpu_buffer_ = 0;
}

// Expects the CPU copy to hold the new bytes already, then picks the transfer by flags and size.
void GlBackend::UploadBuffer(Buffer& b, uint32_t offset, uint32_t size, uint32_t flags) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, b.gpu_buffer_);
  const uint8_t* data = b.data_.data();
  // Half the buffer or more counts as a full update: 500 bytes of 1000 replace everything. The
  // product is taken in 64 bits so that a large size cannot wrap.
  if ((flags & Lock::Discard) || uint64_t{size} * 2 >= b.data_.size()) {
    // Fresh storage with the whole CPU copy: never waits for draws still using
    // the old contents.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(b.data_.size()), data,
                 (b.desc_.usage & Usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  } else if (flags & Lock::NoOverwrite) {
    // Unsynchronised mapping skips GL's wait, so it relies on the NoOverwrite promise that no
    // pending draw reads this range.
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size,
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p) {
      std::memcpy(p, data + offset, size);
      glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data + offset);
    }
  } else {
    // GL orders this write after earlier draws, which may make it wait or copy.
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data + offset);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// Resets the remembered bindings when a resource goes away. GL can give a deleted name to a new
// object, and a remembered match would then skip a bind that is needed. The value 0xFFFFFFFF
// equals no name in use, so the next comparison fails and binds again.
void GlBackend::ForgetResource(Resource& r) {
  // Texture names may be reused: bind again next time.
  for (auto& t : gl_.texture) t = 0xFFFFFFFF;
  if (auto* ps = dynamic_cast<PixelStage*>(&r)) DropPixelStagePrograms(ps->id_);
  gl_.attrib_fvf = 0xFFFFFFFF;
  gl_.element_buffer = 0xFFFFFFFF;
}

// Forgets the same bindings as ForgetResource but keeps all programs.
void GlBackend::Invalidate() {
  gl_.attrib_fvf = 0xFFFFFFFF;
  gl_.element_buffer = 0xFFFFFFFF;
  for (auto& t : gl_.texture) t = 0xFFFFFFFF;
}

// ---- pixels ---------------------------------------------------------------------------

bool GlBackend::BindReadSurface(const Surface& s) {
  // Attaches one level of the surface to the shared read framebuffer. Only the read binding
  // changes, so the draw target stays bound. Depth surfaces have no texture name and give false.
  if (!s.gpu_texture_) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.gpu_texture_,
                         static_cast<GLint>(s.level_));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  return glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Takes 32-bit BGRA whatever the surface's format, and GL converts it. pitch is in bytes while GL
// counts pixels, so it must be a multiple of 4: 256 becomes 64.
void GlBackend::WritePixels(Surface& surface, const Rect& r, const uint8_t* src, uint32_t pitch) {
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, surface.gpu_texture_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(surface.level_), r.left, r.top, r.Width(), r.Height(), GL_BGRA,
                  GL_UNSIGNED_BYTE, src);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Reads the whole surface as tightly packed BGRA, so out must hold width * height * 4 bytes.
bool GlBackend::ReadPixels(Surface& surface, uint8_t* out) {
  if (!BindReadSurface(surface)) return false;
  glReadPixels(0, 0, static_cast<GLsizei>(surface.desc_.width), static_cast<GLsizei>(surface.desc_.height), GL_BGRA,
               GL_UNSIGNED_BYTE, out);
  return true;
}

bool GlBackend::StretchRect(Surface& src, const Rect& sr, Surface& dst, const Rect& dr, TextureFilter filter) {
  if (!BindReadSurface(src)) return false;
  // A temporary framebuffer leaves the attachments of draw_fbo_ as they were.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst.gpu_texture_,
                         static_cast<GLint>(dst.level_));
  // Blits obey the scissor test, so it is switched off. The remembered state follows, and
  // dirty.fixed makes the next draw restore the device's own settings.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_.scissor = false;
  gl_.color_mask = 0xF;
  s_.dirty.fixed = true;
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                    filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR);
  glDeleteFramebuffers(1, &fbo);
  // Deleting a bound framebuffer reverts the binding to 0, so the next ApplyFramebuffer has to
  // bind again.
  gl_.draw_fbo = 0xFFFFFFFF;
  if (dst.memory_) {
    // Keep the CPU copy of a lockable destination in step.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst.gpu_texture_,
                           static_cast<GLint>(dst.level_));
    // Uses the destination's own format rather than BGRA, so the bytes match the layout of its
    // memory.
    const GlFormat g = GlFormatFor(dst.desc_.format);
    glReadPixels(0, 0, static_cast<GLsizei>(dst.desc_.width), static_cast<GLsizei>(dst.desc_.height), g.format,
                 g.type, dst.memory_->data());
  }
  return true;
}

// ---- frame ----------------------------------------------------------------------------

void GlBackend::Clear(const Rect* rects, uint32_t count, uint32_t flags, Color color, float z, uint32_t stencil) {
  // The framebuffer comes first so the clear reaches the current targets, not one left bound by a
  // blit or Present.
  ApplyFramebuffer();
  GLbitfield bits = 0;
  if (flags & Clear::Target) {
    const ColorValue c = ToColorValue(color);
    // The unused channel of an X8 target is cleared to 1, so it reads as opaque whatever alpha the
    // caller gave.
    const bool x8 = s_.render_target->desc_.format == Format::X8R8G8B8;
    glClearColor(c.r, c.g, c.b, x8 ? 1.0f : c.a);
    // glClear respects the write masks, so each mask is opened for the buffers being cleared and
    // its remembered value updated.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.color_mask = 0xF;
    bits |= GL_COLOR_BUFFER_BIT;
  }
  // Without a depth surface the ZBuffer and Stencil flags have no effect.
  if (s_.depth_stencil) {
    if (flags & Clear::ZBuffer) {
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      glDepthMask(GL_TRUE);
      gl_.depth_write = true;
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & Clear::Stencil) && s_.depth_stencil->desc_.format == Format::D24S8) {
      glClearStencil(static_cast<GLint>(stencil & 0xFF));
      glStencilMask(0xFFFFFFFF);
      gl_.stencil_write = 0xFFFFFFFF;
      bits |= GL_STENCIL_BUFFER_BIT;
    }
  }
  // Masks and scissor no longer match the device state, so the next draw must apply them again.
  s_.dirty.fixed = true;
  if (!bits) return;
  glEnable(GL_SCISSOR_TEST);
  gl_.scissor = true;
  // An impossible rectangle, so the next comparison fails and the real scissor is set.
  gl_.scissor_rect = {-1, -1, -1, -1};
  // Each rectangle is cleared through the scissor. Tops need no flip because row 0 of a target is
  // its top. A count of 0 clears nothing, so a full clear needs a rectangle of the full size.
  for (uint32_t i = 0; i < count; ++i) {
    const Rect& c = rects[i];
    glScissor(c.left, c.top, c.Width(), c.Height());
    glClear(bits);
  }
}

Result GlBackend::Present(Surface* back_buffer) {
  // Headless there is nothing to swap, so the call just waits until all rendering is done.
  if (!egl_->HasWindow()) {
    glFinish();
    return Result::Ok;
  }
  int ww = 0, wh = 0;
  egl_->WindowSize(&ww, &wh);
  if (back_buffer && PresentThroughPresenter(*back_buffer, ww, wh)) return Result::Ok;
  // A zero-sized window skips the copy but still swaps.
  if (ww > 0 && wh > 0 && back_buffer && BindReadSurface(*back_buffer)) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_.draw_fbo = 0;
    glDisable(GL_SCISSOR_TEST);
    gl_.scissor = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.color_mask = 0xF;
    s_.dirty.fixed = true;
    // Sending the source's row 0 to wh and its last row to 0 turns the image over. Equal sizes
    // copy texel for texel; a different size is stretched with linear filtering.
    const auto bw = static_cast<GLint>(back_buffer->desc_.width), bh = static_cast<GLint>(back_buffer->desc_.height);
    // Rows of the back buffer run top-down; the window's run bottom-up.
    glBlitFramebuffer(0, 0, bw, bh, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, (bw == ww && bh == wh) ? GL_NEAREST : GL_LINEAR);
  }
  return egl_->SwapBuffers() ? Result::Ok : Result::DeviceLost;
}

// A false result means the frame was not shown and Present must use the window surface.
bool GlBackend::PresentThroughPresenter(Surface& back_buffer, int ww, int wh) {
  if (!presenter_) return false;
  const auto bw = static_cast<GLint>(back_buffer.desc_.width), bh = static_cast<GLint>(back_buffer.desc_.height);
  // Only a frame that maps 1:1 onto the window; a scaled one takes the blit.
  if (bw != ww || bh != wh || bw <= 0 || bh <= 0) return false;
  int stride = 0;
  std::uint8_t* memory = presenter_->Frame(bw, bh, &stride);
  // GL takes the row length in pixels, so the stride must be a multiple of 4 and hold a full row.
  // A width of 800 needs at least 3200 bytes; a stride of 3328 becomes a row length of 832.
  if (!memory || stride < 4 * bw || stride % 4 != 0 || !BindReadSurface(back_buffer)) return false;
  // The back buffer's rows run top-down, as the image's do: a plain read.
  glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
  glReadPixels(0, 0, bw, bh, GL_BGRA, GL_UNSIGNED_BYTE, memory);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (glGetError() != GL_NO_ERROR) return false;
  // Only a failed Show drops the presenter for good. The earlier refusals, such as a size
  // mismatch, are tested afresh on each frame.
  if (presenter_->Show()) return true;
  presenter_ = nullptr;  // the window surface from now on
  return false;
}

// ---- draws ----------------------------------------------------------------------------

Result GlBackend::PrepareDraw() {
  // A target without GPU storage is refused before any state is changed.
  if (!s_.render_target->gpu_texture_) return Result::InvalidCall;
  ApplyFramebuffer();
  ApplyFixedState();
  ApplySamplers();
  ApplyProgram();
  // The program must be settled before the uniform groups are uploaded and before its texture mask
  // is read.
  if (!program_) return Result::InvalidCall;
  UploadGroups();
  const uint8_t mask = program_->texture_mask;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    // Only units that the program samples are touched. A stage without a texture binds name 0, so
    // no earlier texture stays visible there.
    if (!(mask & (1u << i))) continue;
    const GLuint name = s_.st.textures[i] ? s_.st.textures[i]->gpu_texture_ : 0;
    if (gl_.texture[i] != name) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, name);
      gl_.texture[i] = name;
    }
  }
  return Result::Ok;
}

// Covers four cases: indexed or not, each from buffers or from caller memory. count is the number
// of vertices or indices, not of primitives.
Result GlBackend::Draw(const DrawCall& c) {
  const Result r = PrepareDraw();
  if (Failed(r)) return r;
  const GLenum mode = GlPrimitive(c.type);
  const auto count = static_cast<GLsizei>(c.count);
  if (!c.indexed) {
    if (c.vertex_buffer) {
      ApplyVertexInput(c.vertex_buffer->gpu_buffer_, c.vertex_offset, c.stride);
      glDrawArrays(mode, static_cast<GLint>(c.start_vertex), count);
    } else {
      const uint32_t off = StreamUpload(up_vertices_, c.vertex_memory, c.vertex_bytes, c.stride);
      // The ring's offset is a multiple of the stride, so the draw can start at a vertex.
      ApplyVertexInput(up_vertices_.buffer, 0, c.stride);
      // With a stride of 32, an offset of 96 starts at vertex 3, so the attribute offset can stay
      // 0 for every streamed draw.
      glDrawArrays(mode, static_cast<GLint>(off / c.stride), count);
    }
    return Result::Ok;
  }
  const uint32_t isz = c.index_format == Format::Index32 ? 4 : 2;
  const GLenum itype = isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  GLuint element_buffer = 0;
  uintptr_t index_offset = 0;
  GLint base_vertex = c.base_vertex;
  // With a vertex buffer an index buffer must be set too; memory draws stream both.
  if (c.vertex_buffer) {
    ApplyVertexInput(c.vertex_buffer->gpu_buffer_, c.vertex_offset, c.stride);
    element_buffer = c.index_buffer->gpu_buffer_;
    index_offset = static_cast<uintptr_t>(c.start_index) * isz;
  } else {
    const uint32_t voff = StreamUpload(up_vertices_, c.vertex_memory, c.vertex_bytes, c.stride);
    // An alignment of 4 suits both index sizes, since GL wants the offset to be a multiple of the
    // index size.
    const uint32_t ioff = StreamUpload(up_indices_, c.index_memory, c.count * isz, 4);
    ApplyVertexInput(up_vertices_.buffer, 0, c.stride);
    element_buffer = up_indices_.buffer;
    index_offset = ioff;
    // Replaces the caller's base_vertex: the indices count from the first streamed vertex.
    base_vertex = static_cast<GLint>(voff / c.stride);
  }
  if (gl_.element_buffer != element_buffer) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer);
    gl_.element_buffer = element_buffer;
  }
  glDrawElementsBaseVertex(mode, count, itype, reinterpret_cast<const void*>(index_offset), base_vertex);
  return Result::Ok;
}

// Copies data into the ring and returns its byte offset, a multiple of align. align is the divisor
// below, so it must not be 0.
uint32_t GlBackend::StreamUpload(StreamRing& ring, const void* data, uint32_t size, uint32_t align) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, ring.buffer);
  // Works for strides that are not powers of two: head 100 with align 24 gives 123 / 24 * 24 =
  // 120.
  uint32_t head = (ring.head + align - 1) / align * align;
  // Grows to at least double: a 5 MiB upload turns a 4 MiB ring into 8 MiB. Draws already issued
  // keep reading the old storage.
  if (size > ring.size) {
    ring.size = std::max(size, ring.size * 2);
    glBufferData(GL_COPY_WRITE_BUFFER, ring.size, nullptr, GL_STREAM_DRAW);
    head = 0;
  } else if (head + size > ring.size) {
    glBufferData(GL_COPY_WRITE_BUFFER, ring.size, nullptr, GL_STREAM_DRAW);  // fresh storage
    head = 0;
  }
  // No wait is needed because head only moves forward within one storage, so no pending draw reads
  // this range. Starting again at 0 without fresh storage would break that.
  void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, head, size,
                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (p) {
    std::memcpy(p, data, size);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  } else {
    // Takes over when mapping fails, so the data still arrives.
    glBufferSubData(GL_COPY_WRITE_BUFFER, head, size, data);
  }
  ring.head = head + size;
  return head;
}

}  // namespace vel::gfx
