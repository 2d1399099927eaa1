/*
 * Keeps the CPU side of the device's textures, surfaces, buffers and pixel stages, and passes
 * their storage work to the backend. A lock hands out a pointer straight into a CPU copy and
 * remembers the range and flags; the unlock uses these to decide what to upload. Constructors
 * register the resource with the device but create no GPU storage, which is the job of a separate
 * CreateStorage call. Destructors release the storage first and unregister afterwards. A null
 * impl_ means that the device is gone, so entry points test it before they reach the backend.
 */
#include "platform/gfx/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace vel::gfx {

// ---- Resource base --------------------------------------------------------------

Resource::Resource(DeviceImpl* impl, Pool pool) : impl_(impl), pool_(pool) {
  if (impl_) impl_->Register(this);
}

// A derived resource unregisters itself in its own destructor, after giving
// back its GPU objects. When its constructor throws (an allocation that
// fails while it is half built) that destructor never runs: the registration
// made above is then dropped here, so the device never calls through a
// pointer to a resource that is gone.
Resource::~Resource() {
  // The count test keeps a resource that its derived destructor has already unregistered from
  // being unregistered twice.
  if (impl_ && impl_->resources.count(this) != 0) impl_->Unregister(this);
}

// ---- standalone surfaces -----------------------------------------------------------

SurfaceResource::SurfaceResource(DeviceImpl* impl, Surface::Kind kind, uint32_t w, uint32_t h, Format f, Pool pool)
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

SurfaceResource::~SurfaceResource() {
  if (impl_) {
    // The release has to happen here and not in ~Resource, where ReleaseGpu is pure virtual and
    // this object's surface no longer exists.
    impl_->EnsureCurrent();
    ReleaseGpu();
    impl_->Unregister(this);
  }
}

// Offscreen plain surfaces get zeroed system memory, while targets and depth buffers get backend
// storage. A texture level gives false, because its texture creates storage for the whole chain.
bool SurfaceResource::CreateStorage() {
  const SurfaceDesc& d = surface.desc_;
  switch (surface.kind_) {
    case Surface::Kind::OffscreenPlain:
      // A 64x32 surface with 4 bytes per pixel takes 8192 bytes.
      surface.own_memory_.assign(static_cast<size_t>(d.width) * d.height * FormatBytesPerPixel(d.format), 0);
      surface.memory_ = &surface.own_memory_;
      return true;
    case Surface::Kind::RenderTarget:
    case Surface::Kind::DepthStencil: return impl_->backend->CreateSurfaceStorage(surface);
    case Surface::Kind::TextureLevel: break;
  }
  return false;
}

void SurfaceResource::ReleaseGpu() {
  if (!impl_) return;
  impl_->backend->ReleaseSurfaceStorage(surface);
  // The released storage may be part of the current targets, so they are marked as not yet
  // applied.
  impl_->state.dirty.targets = true;
}

void SurfaceResource::RecreateGpu() {
  if (swap_chain) return;  // replaced by Reset, not recreated
  // An offscreen plain surface has no GPU storage to bring back, and calling CreateStorage for it
  // would wipe its pixels.
  if (surface.kind_ != Surface::Kind::OffscreenPlain) CreateStorage();
}

// ---- Surface --------------------------------------------------------------------

Surface::~Surface() = default;

Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags, CallSite loc) {
  if (!impl_) return Result::InvalidCall;
  const char* call = "LockRect";
  if (!out) return impl_->Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (!memory_)
    return impl_->Misuse(loc, call, Result::InvalidCall,
                         "the surface cannot be locked (a render target or depth buffer: read it with "
                         "GetRenderTargetData)");
  // lock_rect_ and lock_flags_ describe a single lock, so a second one would overwrite what
  // UnlockRect needs for the first.
  if (locked_) return impl_->Misuse(loc, call, Result::InvalidCall, "the surface is locked already");
  const int32_t w = static_cast<int32_t>(desc_.width), h = static_cast<int32_t>(desc_.height);
  const Rect r = rect ? *rect : Rect{0, 0, w, h};
  // Right and bottom are exclusive, so they may equal the width and height. An empty rectangle is
  // refused as well.
  if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom)
    return impl_->Misuse(loc, call, Result::InvalidCall, "rectangle (%d, %d)..(%d, %d) is not inside the %dx%d surface",
                         r.left, r.top, r.right, r.bottom, w, h);
  const uint32_t bpp = FormatBytesPerPixel(desc_.format);
  // The pitch is that of the full surface row, even when only a rectangle is locked. On a surface
  // 64 pixels wide with 4 bytes per pixel the pitch is 256, and a rectangle starting at (2, 3)
  // begins at byte 3 * 256 + 2 * 4 = 776.
  out->pitch = static_cast<int32_t>(desc_.width * bpp);
  out->bits = memory_->data() + static_cast<size_t>(r.top) * out->pitch + static_cast<size_t>(r.left) * bpp;
  locked_ = true;
  lock_rect_ = r;
  lock_flags_ = flags;
  return Result::Ok;
}

Result Surface::UnlockRect(CallSite loc) {
  if (!locked_) return impl_ ? impl_->Misuse(loc, "UnlockRect", Result::InvalidCall, "the surface is not locked")
                             : Result::InvalidCall;
  // Cleared before the device check, so the lock ends even when the device went away in the
  // meantime.
  locked_ = false;
  if (!impl_) return Result::InvalidCall;
  // Only texture levels have a container. An offscreen plain surface is its own storage and needs
  // no upload. A read-only lock skips UploadRect, so it also leaves the texture's known-opaque
  // mark in place.
  if (container_ && !(lock_flags_ & Lock::ReadOnly)) {
    container_->UploadRect(level_, lock_rect_);
    if (level_ == 0 && (container_->usage_ & Usage::AutoGenMipmap)) container_->GenerateMipSubLevels();
  }
  return Result::Ok;
}

Result Surface::WritePixels(int32_t x, int32_t y, uint32_t width, uint32_t height, const void* src,
                            uint32_t src_pitch, CallSite loc) {
  if (!impl_) return Result::InvalidCall;
  const char* call = "WritePixels";
  if (!src) return impl_->Misuse(loc, call, Result::InvalidCall, "no pixels given");
  if (FormatBytesPerPixel(desc_.format) != 4)
    return impl_->Misuse(loc, call, Result::InvalidCall, "the surface is not a 32-bit colour surface");
  if (locked_) return impl_->Misuse(loc, call, Result::InvalidCall, "the surface is locked");
  // Clip to the surface; the source moves with the clipped corner.
  const auto* in = static_cast<const uint8_t*>(src);
  int32_t x0 = x, y0 = y;
  int32_t x1 = x + static_cast<int32_t>(width), y1 = y + static_cast<int32_t>(height);
  // With x = -2 and width 5, x1 is 3: the source skips 2 pixels (8 bytes) and columns 0 to 2 are
  // written. Rows above the top are skipped in the same way, by src_pitch each.
  if (x0 < 0) { in += static_cast<size_t>(-x0) * 4; x0 = 0; }
  if (y0 < 0) { in += static_cast<size_t>(-y0) * src_pitch; y0 = 0; }
  x1 = std::min(x1, static_cast<int32_t>(desc_.width));
  y1 = std::min(y1, static_cast<int32_t>(desc_.height));
  // A rectangle wholly outside the surface, or one of zero size, counts as success with nothing
  // written.
  if (x1 <= x0 || y1 <= y0) return Result::Ok;
  const Rect r{x0, y0, x1, y1};
  const size_t row = static_cast<size_t>(x1 - x0) * 4;
  // The CPU copy is written first, because the upload call names only a level and a rectangle and
  // carries no pixels.
  if (memory_) {
    const size_t pitch = static_cast<size_t>(desc_.width) * 4;
    for (int32_t j = y0; j < y1; ++j)
      std::memcpy(memory_->data() + static_cast<size_t>(j) * pitch + static_cast<size_t>(x0) * 4,
                  in + static_cast<size_t>(j - y0) * src_pitch, row);
    if (container_) container_->UploadRect(level_, r);
    return Result::Ok;
  }
  // A depth-stencil surface ends here, as its storage is a renderbuffer and gpu_texture_ stays 0.
  if (!gpu_texture_) return impl_->Misuse(loc, call, Result::InvalidCall, "the surface has no colour storage");
  // Only the backend path asks for a pitch in whole pixels; the row-by-row copy above takes any
  // pitch.
  if (src_pitch % 4) return impl_->Misuse(loc, call, Result::InvalidCall, "pitch %u is not a whole pixel", src_pitch);
  impl_->EnsureCurrent();
  impl_->backend->WritePixels(*this, r, in, src_pitch);
  return Result::Ok;
}

// ---- Texture -------------------------------------------------------------------------

Texture::Texture(DeviceImpl* impl, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool)
    : Resource(impl, pool), width_(w), height_(h), usage_(usage), format_(f) {
  const bool lockable = !(usage & Usage::RenderTarget);
  const uint32_t bpp = FormatBytesPerPixel(f);
  // Sized once before the loop, because each surface keeps a pointer to its element of shadow_,
  // and growing the vector later would leave those pointers dangling.
  if (lockable) shadow_.resize(levels);
  for (uint32_t i = 0; i < levels; ++i) {
    // std::make_unique cannot reach Surface's private constructor, so the object is made with new.
    auto s = std::unique_ptr<Surface>(new Surface);
    s->kind_ = Surface::Kind::TextureLevel;
    s->impl_ = impl;
    s->owner_ = this;
    s->container_ = this;
    s->level_ = i;
    // Each side halves per level and stops at 1: an 8x2 texture with 4 levels gives 8x2, 4x1, 2x1
    // and 1x1.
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
  impl_->EnsureCurrent();
  return impl_->backend->CreateTextureStorage(*this);
}

void Texture::ReleaseGpu() {
  if (!impl_) return;
  impl_->backend->ReleaseTextureStorage(*this);
  impl_->state.dirty.targets = true;
}

void Texture::RecreateGpu() {
  // The contents do not survive a reset: the CPU copies are zeroed and the opaque mark is dropped,
  // so the holder has to fill the texture again. For a render target shadow_ is empty and the loop
  // does nothing.
  known_opaque_ = false;
  for (auto& lv : shadow_) std::fill(lv.begin(), lv.end(), uint8_t{0});
  CreateStorage();
}

void Texture::UploadRect(uint32_t level, const Rect& r) {
  known_opaque_ = false;  // every CPU write comes through here
  // The mark above is cleared before this test, so it is forgotten even when nothing can be
  // uploaded. A render target has no shadow levels and always returns here.
  if (!impl_ || !gpu_texture_ || level >= shadow_.size()) return;
  impl_->EnsureCurrent();
  impl_->backend->UploadTextureRect(*this, level, r);
}

void Texture::GenerateMipSubLevels() {
  // With a single level there is nothing to build from level 0.
  if (!impl_ || !gpu_texture_ || levels_.size() < 2) return;
  impl_->EnsureCurrent();
  impl_->backend->GenerateMips(*this);
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const {
  if (level >= levels_.size() || !out) return Result::InvalidCall;
  *out = levels_[level]->desc_;
  out->type = ResourceType::Surface;
  return Result::Ok;
}

// The returned pointer addresses the level but shares the texture's reference count, since the
// level itself is owned by levels_. The texture must already be held by a shared_ptr, or
// shared_from_this throws.
Result Texture::GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out) {
  if (level >= levels_.size() || !out) return Result::InvalidCall;
  *out = std::shared_ptr<Surface>(shared_from_this(), levels_[level].get());
  return Result::Ok;
}

Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags, CallSite loc) {
  if (level >= levels_.size())
    return impl_ ? impl_->Misuse(loc, "LockRect", Result::InvalidCall, "level %u is past the texture's %zu levels",
                                 level, levels_.size())
                 : Result::InvalidCall;
  return levels_[level]->LockRect(out, rect, flags, loc);
}

Result Texture::UnlockRect(uint32_t level, CallSite loc) {
  if (level >= levels_.size())
    return impl_ ? impl_->Misuse(loc, "UnlockRect", Result::InvalidCall, "level %u is past the texture's %zu levels",
                                 level, levels_.size())
                 : Result::InvalidCall;
  return levels_[level]->UnlockRect(loc);
}

// ---- buffers ---------------------------------------------------------------------------

Buffer::Buffer(DeviceImpl* impl, const BufferDesc& desc) : Resource(impl, desc.pool), desc_(desc) {
  data_.assign(desc.size, 0);
}

// Releases nothing itself: the vertex and index buffer destructors run first and have done it by
// now.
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
  return impl_->backend->CreateBufferStorage(*this);
}

void Buffer::ReleaseGpu() {
  if (impl_) impl_->backend->ReleaseBufferStorage(*this);
}

void Buffer::RecreateGpu() {
  // Like a texture, a buffer comes back from a reset zeroed and must be filled again by its
  // holder.
  std::fill(data_.begin(), data_.end(), uint8_t{0});
  CreateStorage();
}

Result Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags, CallSite loc) {
  if (!impl_) return Result::InvalidCall;
  if (!data) return impl_->Misuse(loc, "Lock", Result::InvalidCall, "no output pointer");
  if (locked_) return impl_->Misuse(loc, "Lock", Result::InvalidCall, "the buffer is locked already");
  // Size 0 means up to the end: offset 32 in a 96-byte buffer locks 64 bytes. An offset past the
  // end gives length 0 here and is refused by the next test.
  const uint64_t len = size ? size : (offset <= data_.size() ? data_.size() - offset : 0);
  // The sum is made in 64 bits. Offset 16 with size 4294967288 would wrap to 8 in 32 bits and
  // pass; here it stays large and is refused.
  if (offset > data_.size() || offset + len > data_.size())
    return impl_->Misuse(loc, "Lock", Result::InvalidCall, "range %u..%llu is past the buffer (%zu bytes)", offset,
                         static_cast<unsigned long long>(offset + len), data_.size());
  *data = data_.data() + offset;
  locked_ = true;
  lock_flags_ = flags;
  lock_offset_ = offset;
  lock_size_ = static_cast<uint32_t>(len);
  return Result::Ok;
}

Result Buffer::Unlock(CallSite loc) {
  if (!locked_)
    return impl_ ? impl_->Misuse(loc, "Unlock", Result::InvalidCall, "the buffer is not locked") : Result::InvalidCall;
  locked_ = false;
  // The lock is over by this point, but without GPU storage the written bytes go nowhere, and the
  // caller is told so.
  if (!impl_ || !gpu_buffer_) return Result::InvalidCall;
  // A lock at the very end of the buffer with size 0 covers no bytes, so it has nothing to send.
  if ((lock_flags_ & Lock::ReadOnly) || lock_size_ == 0) return Result::Ok;
  impl_->EnsureCurrent();
  impl_->backend->UploadBuffer(*this, lock_offset_, lock_size_, lock_flags_);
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

// Finds the value for a name or appends an empty one. The version rises on every call, even if the
// same value is set again. The reference holds only until another new name makes values_ grow, so
// the setters use it at once.
PixelStage::Value& PixelStage::Slot(std::string_view name) {
  ++version_;
  auto it = index_.find(std::string(name));
  if (it != index_.end()) return values_[it->second];
  // The index is taken before the two appends, so it is the position the new entry gets in both
  // names_ and values_. The three containers must grow together.
  index_.emplace(std::string(name), static_cast<uint32_t>(values_.size()));
  names_.emplace_back(name);
  values_.emplace_back();
  return values_.back();
}

void PixelStage::SetFloat(std::string_view name, float v) {
  Value& s = Slot(name);
  // A slot may change type between calls, and fields that a setter does not write keep their old
  // contents, so type decides which of them count.
  s.type = Value::Type::Float;
  s.floats.assign(1, v);
}

void PixelStage::SetInt(std::string_view name, int32_t v) {
  Value& s = Slot(name);
  s.type = Value::Type::Int;
  s.integer = v;
  // The float copy is exact only up to 2^24: 16777217 is stored as 16777216, while integer keeps
  // the full value.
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
  // A null pointer is treated as a count of zero and leaves an empty array.
  s.floats.assign(v, v + (v ? count : 0));
}

void PixelStage::SetMatrix(std::string_view name, const Matrix& m) {
  Value& s = Slot(name);
  s.type = Value::Type::Matrix;
  // Copies the 16 floats in memory order, the second index running fastest, without transposing.
  s.floats.assign(&m.m[0][0], &m.m[0][0] + 16);
}

void PixelStage::SetSampler(std::string_view name, uint32_t stage) {
  Value& s = Slot(name);
  s.type = Value::Type::Sampler;
  // A stage past the last one is clamped to the last and not reported.
  s.integer = static_cast<int32_t>(std::min(stage, kMaxTextureStages - 1));
}

}  // namespace vel::gfx
