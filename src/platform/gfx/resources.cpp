#include "platform/gfx/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace vel::gfx {

// ---- Surface --------------------------------------------------------------------

Surface::~Surface() = default;

Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  if (!impl_ || !out || !memory_ || locked_) return Result::InvalidCall;
  const int32_t w = static_cast<int32_t>(desc_.width), h = static_cast<int32_t>(desc_.height);
  const Rect r = rect ? *rect : Rect{0, 0, w, h};
  if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom)
    return Result::InvalidCall;
  const uint32_t bpp = FormatBytesPerPixel(desc_.format);
  out->pitch = static_cast<int32_t>(desc_.width * bpp);
  out->bits = memory_->data() + static_cast<size_t>(r.top) * out->pitch + static_cast<size_t>(r.left) * bpp;
  locked_ = true;
  lock_rect_ = r;
  lock_flags_ = flags;
  return Result::Ok;
}

Result Surface::UnlockRect() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  if (!impl_) return Result::InvalidCall;
  if (container_ && !(lock_flags_ & Lock::ReadOnly)) {
    container_->UploadRect(level_, lock_rect_);
    if (level_ == 0 && (container_->usage_ & Usage::AutoGenMipmap)) container_->GenerateMipSubLevels();
  }
  return Result::Ok;
}

Result Surface::WritePixels(int32_t x, int32_t y, uint32_t width, uint32_t height, const void* src,
                            uint32_t src_pitch) {
  if (!impl_ || !src || FormatBytesPerPixel(desc_.format) != 4 || locked_) return Result::InvalidCall;
  // Clip to the surface; the source moves with the clipped corner.
  const auto* in = static_cast<const uint8_t*>(src);
  int32_t x0 = x, y0 = y;
  int32_t x1 = x + static_cast<int32_t>(width), y1 = y + static_cast<int32_t>(height);
  if (x0 < 0) { in += static_cast<size_t>(-x0) * 4; x0 = 0; }
  if (y0 < 0) { in += static_cast<size_t>(-y0) * src_pitch; y0 = 0; }
  x1 = std::min(x1, static_cast<int32_t>(desc_.width));
  y1 = std::min(y1, static_cast<int32_t>(desc_.height));
  if (x1 <= x0 || y1 <= y0) return Result::Ok;
  const Rect r{x0, y0, x1, y1};
  const size_t row = static_cast<size_t>(x1 - x0) * 4;
  if (memory_) {
    const size_t pitch = static_cast<size_t>(desc_.width) * 4;
    for (int32_t j = y0; j < y1; ++j)
      std::memcpy(memory_->data() + static_cast<size_t>(j) * pitch + static_cast<size_t>(x0) * 4,
                  in + static_cast<size_t>(j - y0) * src_pitch, row);
    if (container_) container_->UploadRect(level_, r);
    return Result::Ok;
  }
  if (!gl_texture_ || src_pitch % 4) return Result::InvalidCall;
  impl_->EnsureCurrent();
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, gl_texture_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(src_pitch / 4));
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level_), x0, y0, x1 - x0, y1 - y0, GL_BGRA,
                  GL_UNSIGNED_BYTE, in);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return Result::Ok;
}

// ---- Texture -------------------------------------------------------------------------

Texture::Texture(DeviceImpl* impl, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool)
    : Resource(impl, pool), width_(w), height_(h), usage_(usage), format_(f) {
  const bool lockable = !(usage & Usage::RenderTarget);
  const uint32_t bpp = FormatBytesPerPixel(f);
  if (lockable) shadow_.resize(levels);
  for (uint32_t i = 0; i < levels; ++i) {
    auto s = std::unique_ptr<Surface>(new Surface);
    s->kind_ = Surface::Kind::TextureLevel;
    s->impl_ = impl;
    s->owner_ = this;
    s->container_ = this;
    s->level_ = i;
    s->desc_ = {f, ResourceType::Surface, usage, pool, std::max(1u, w >> i), std::max(1u, h >> i)};
    if (lockable) {
      shadow_[i].assign(static_cast<size_t>(s->desc_.width) * s->desc_.height * bpp, 0);
      s->memory_ = &shadow_[i];
    }
    levels_.push_back(std::move(s));
  }
}

Texture::~Texture() {
  if (impl_) {
    impl_->EnsureCurrent();
    ReleaseGpu();
    impl_->Unregister(this);
  }
}

bool Texture::CreateStorage() {
  const GlFormat g = GlFormatFor(format_);
  if (!g.valid) return false;
  impl_->EnsureCurrent();
  glGenTextures(1, &gl_texture_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, gl_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  for (auto& s : levels_) {
    s->gl_texture_ = gl_texture_;
    const void* data = s->memory_ ? s->memory_->data() : nullptr;
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->level_), static_cast<GLint>(g.internal),
                 static_cast<GLsizei>(s->desc_.width), static_cast<GLsizei>(s->desc_.height), 0, g.format,
                 g.type, data);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return glGetError() == GL_NO_ERROR;
}

void Texture::ReleaseGpu() {
  if (gl_texture_) glDeleteTextures(1, &gl_texture_);
  gl_texture_ = 0;
  for (auto& s : levels_) s->gl_texture_ = 0;
  if (impl_) impl_->fbo_dirty = true;
}

void Texture::RecreateGpu() {
  for (auto& lv : shadow_) std::fill(lv.begin(), lv.end(), uint8_t{0});
  CreateStorage();
}

void Texture::UploadRect(uint32_t level, const Rect& r) {
  if (!impl_ || !gl_texture_ || level >= shadow_.size()) return;
  impl_->EnsureCurrent();
  const GlFormat g = GlFormatFor(format_);
  const Surface& s = *levels_[level];
  const uint32_t bpp = FormatBytesPerPixel(format_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, gl_texture_);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(s.desc_.width));
  const uint8_t* p = shadow_[level].data() + (static_cast<size_t>(r.top) * s.desc_.width + static_cast<size_t>(r.left)) * bpp;
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.Width(), r.Height(), g.format, g.type, p);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::GenerateMipSubLevels() {
  if (!impl_ || !gl_texture_ || levels_.size() < 2) return;
  impl_->EnsureCurrent();
  const GlFormat g = GlFormatFor(format_);
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, gl_texture_);
  glGenerateMipmap(GL_TEXTURE_2D);
  for (uint32_t i = 1; i < shadow_.size(); ++i)
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(i), g.format, g.type, shadow_[i].data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
  if (level >= levels_.size() || !out) return Result::InvalidCall;
  *out = levels_[level]->desc_;
  out->type = ResourceType::Surface;
  return Result::Ok;
}

Result Texture::GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out) {
  if (level >= levels_.size() || !out) return Result::InvalidCall;
  *out = std::shared_ptr<Surface>(shared_from_this(), levels_[level].get());
  return Result::Ok;
}

Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
  if (level >= levels_.size()) return Result::InvalidCall;
  return levels_[level]->LockRect(out, rect, flags);
}

Result Texture::UnlockRect(uint32_t level) {
  if (level >= levels_.size()) return Result::InvalidCall;
  return levels_[level]->UnlockRect();
}

// ---- buffers ---------------------------------------------------------------------------

Buffer::Buffer(DeviceImpl* impl, const BufferDesc& desc) : Resource(impl, desc.pool), desc_(desc) {
  data_.assign(desc.size, 0);
}

Buffer::~Buffer() = default;

VertexBuffer::~VertexBuffer() {
  if (impl_) {
    impl_->EnsureCurrent();
    ReleaseGpu();
    impl_->Unregister(this);
  }
}

IndexBuffer::~IndexBuffer() {
  if (impl_) {
    impl_->EnsureCurrent();
    ReleaseGpu();
    impl_->Unregister(this);
  }
}

bool Buffer::CreateStorage() {
  impl_->EnsureCurrent();
  glGenBuffers(1, &gl_buffer_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, gl_buffer_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(),
               (desc_.usage & Usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void Buffer::ReleaseGpu() {
  if (gl_buffer_) glDeleteBuffers(1, &gl_buffer_);
  gl_buffer_ = 0;
}

void Buffer::RecreateGpu() {
  std::fill(data_.begin(), data_.end(), uint8_t{0});
  CreateStorage();
}

Result Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (!impl_ || !data || locked_ || offset > data_.size()) return Result::InvalidCall;
  const uint32_t len = size ? size : static_cast<uint32_t>(data_.size()) - offset;
  if (uint64_t{offset} + len > data_.size()) return Result::InvalidCall;
  *data = data_.data() + offset;
  locked_ = true;
  lock_flags_ = flags;
  lock_offset_ = offset;
  lock_size_ = len;
  return Result::Ok;
}

Result Buffer::Unlock() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  if (!impl_ || !gl_buffer_) return Result::InvalidCall;
  if ((lock_flags_ & Lock::ReadOnly) || lock_size_ == 0) return Result::Ok;
  impl_->EnsureCurrent();
  glBindBuffer(GL_COPY_WRITE_BUFFER, gl_buffer_);
  if ((lock_flags_ & Lock::Discard) || uint64_t{lock_size_} * 2 >= data_.size()) {
    // Fresh storage with the whole CPU copy: never waits for draws still using
    // the old contents.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(),
                 (desc_.usage & Usage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  } else if (lock_flags_ & Lock::NoOverwrite) {
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, lock_offset_, lock_size_,
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p) {
      std::memcpy(p, data_.data() + lock_offset_, lock_size_);
      glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, lock_offset_, lock_size_, data_.data() + lock_offset_);
    }
  } else {
    glBufferSubData(GL_COPY_WRITE_BUFFER, lock_offset_, lock_size_, data_.data() + lock_offset_);
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return Result::Ok;
}

// ---- PixelStage -----------------------------------------------------------------------

PixelStage::PixelStage(DeviceImpl* impl, std::string source)
    : Resource(impl, Pool::Managed), source_(std::move(source)), id_(0) {}

PixelStage::~PixelStage() {
  if (impl_) {
    impl_->EnsureCurrent();
    impl_->Unregister(this);
  }
}

PixelStage::Value& PixelStage::Slot(std::string_view name) {
  ++version_;
  auto it = index_.find(std::string(name));
  if (it != index_.end()) return values_[it->second];
  index_.emplace(std::string(name), static_cast<uint32_t>(values_.size()));
  names_.emplace_back(name);
  values_.emplace_back();
  return values_.back();
}

void PixelStage::SetFloat(std::string_view name, float v) {
  Value& s = Slot(name);
  s.type = Value::Type::Float;
  s.floats.assign(1, v);
}

void PixelStage::SetInt(std::string_view name, int32_t v) {
  Value& s = Slot(name);
  s.type = Value::Type::Int;
  s.integer = v;
  s.floats.assign(1, static_cast<float>(v));
}

void PixelStage::SetVector(std::string_view name, const Vec4& v) {
  Value& s = Slot(name);
  s.type = Value::Type::Float;
  s.floats = {v.x, v.y, v.z, v.w};
}

void PixelStage::SetFloatArray(std::string_view name, const float* v, uint32_t count) {
  Value& s = Slot(name);
  s.type = Value::Type::Float;
  s.floats.assign(v, v + (v ? count : 0));
}

void PixelStage::SetMatrix(std::string_view name, const Matrix& m) {
  Value& s = Slot(name);
  s.type = Value::Type::Matrix;
  s.floats.assign(&m.m[0][0], &m.m[0][0] + 16);
}

void PixelStage::SetSampler(std::string_view name, uint32_t stage) {
  Value& s = Slot(name);
  s.type = Value::Type::Sampler;
  s.integer = static_cast<int32_t>(std::min(stage, kMaxTextureStages - 1));
}

}  // namespace vel::gfx
