#pragma once
// Resources of the graphics device: textures, surfaces, vertex and index buffers
// and pixel stages.
//
// Ownership: the device creates every resource and hands it out as a shared_ptr;
// the holders share it (as Direct3D interfaces are shared by reference count). A
// resource may outlive its device: it then holds no GPU object and every call on it
// fails with Result::InvalidCall. Destroying a resource that is bound to the device
// (a texture on a stage, a buffer as stream source, a pixel stage) unbinds it; the
// current render target and depth-stencil surface are held by the device and stay
// alive while they are set.
//
// Threads: one. All calls happen on the thread that owns the device.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gfx/types.h"

namespace vel::gfx {

class Device;
struct DeviceImpl;
class Texture;
class GlBackend;
class NullBackend;

// The classes below let the device front end and its backends (backend.h) at
// their records: the front end keeps the records, a backend their storage.
#define VEL_GFX_RESOURCE_FRIENDS \
  friend struct DeviceImpl;      \
  friend class Device;           \
  friend class GlBackend;        \
  friend class NullBackend

class Resource : public std::enable_shared_from_this<Resource> {
 public:
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource();

  Pool GetPool() const { return pool_; }
  // False once the device is gone.
  bool IsAlive() const { return impl_ != nullptr; }

 protected:
  Resource(DeviceImpl* impl, Pool pool);
  // Drops the GPU objects (device destroyed, or a default-pool resource on Reset).
  virtual void ReleaseGpu() = 0;
  // Creates the GPU objects again after Reset (default-pool resources only).
  virtual void RecreateGpu() = 0;

  DeviceImpl* impl_;
  Pool pool_;
  VEL_GFX_RESOURCE_FRIENDS;
};

// A 2D image: a texture level, a render target, a depth-stencil surface, the back
// buffer or an offscreen plain surface in system memory.
class Surface {
 public:
  enum class Kind { TextureLevel, RenderTarget, DepthStencil, OffscreenPlain };

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  SurfaceDesc GetDesc() const { return desc_; }
  Kind GetKind() const { return kind_; }
  // The texture this surface is a level of (null for other kinds).
  Texture* GetContainer() const { return container_; }
  uint32_t GetLevel() const { return level_; }

  // Locks the whole surface (rect == nullptr) or a rectangle of it. Texture levels
  // of lockable textures and offscreen plain surfaces can be locked; render targets
  // and depth buffers cannot (read them back with Device::GetRenderTargetData).
  // Pixels are in the format's memory layout: A8R8G8B8 is B, G, R, A bytes, rows
  // top first. Only one lock at a time.
  Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags, CallSite loc = CallSite::current());
  Result UnlockRect(CallSite loc = CallSite::current());

  // Copies 32-bit B, G, R, A pixels (with their alpha byte) into the surface at
  // (x, y): the stand-in for drawing into a surface's device context. Works on
  // lockable 32-bit surfaces and on render targets. src_pitch is in bytes.
  Result WritePixels(int32_t x, int32_t y, uint32_t width, uint32_t height, const void* src,
                     uint32_t src_pitch, CallSite loc = CallSite::current());

 private:
  VEL_GFX_RESOURCE_FRIENDS;
  friend class Texture;
  friend class SurfaceResource;
  Surface() = default;

  Kind kind_ = Kind::OffscreenPlain;
  SurfaceDesc desc_{};
  DeviceImpl* impl_ = nullptr;
  Resource* owner_ = nullptr;  // resource keeping this surface alive
  Texture* container_ = nullptr;
  uint32_t level_ = 0;
  uint32_t gpu_texture_ = 0;       // colour surfaces on the GPU
  uint32_t gpu_renderbuffer_ = 0;  // depth-stencil surfaces
  std::vector<uint8_t>* memory_ = nullptr;  // CPU copy (lockable surfaces)
  std::vector<uint8_t> own_memory_;         // offscreen plain surfaces
  bool locked_ = false;
  Rect lock_rect_{};
  uint32_t lock_flags_ = 0;
};

// A texture with a chain of levels.
class Texture final : public Resource {
 public:
  ~Texture() override;

  uint32_t GetLevelCount() const { return static_cast<uint32_t>(levels_.size()); }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* out) const;
  // The surface of a level; it keeps the texture alive.
  Result GetSurfaceLevel(uint32_t level, std::shared_ptr<Surface>* out);
  Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags,
                  CallSite loc = CallSite::current());
  Result UnlockRect(uint32_t level, CallSite loc = CallSite::current());
  // Rebuilds levels 1.. from level 0 (also done on unlock of level 0 for
  // Usage::AutoGenMipmap textures).
  void GenerateMipSubLevels();

  // Whoever filled the texture may say that every texel's alpha is 255 (the
  // picture loader does, having seen the picture's pixels); any later write
  // into the texture, and a device reset, forget it. Draws of a known-opaque
  // texture may skip blending: the result is the same.
  void MarkOpaque() { known_opaque_ = true; }
  bool KnownOpaque() const { return known_opaque_; }

  Format GetFormat() const { return format_; }
  uint32_t GetUsage() const { return usage_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }

 private:
  VEL_GFX_RESOURCE_FRIENDS;
  friend class Surface;
  Texture(DeviceImpl* impl, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f,
          Pool pool);
  void ReleaseGpu() override;
  void RecreateGpu() override;
  bool CreateStorage();
  void UploadRect(uint32_t level, const Rect& r);

  uint32_t width_, height_, usage_;
  Format format_;
  bool known_opaque_ = false;
  uint32_t gpu_texture_ = 0;
  std::vector<std::unique_ptr<Surface>> levels_;
  std::vector<std::vector<uint8_t>> shadow_;  // CPU copy per level (not for render targets)
};

// Vertex and index buffers share their storage scheme: a CPU copy that Lock hands
// out and Unlock sends to the GPU.
class Buffer : public Resource {
 public:
  ~Buffer() override;
  // Locks size bytes from offset (size 0: to the end). Flags Lock::Discard and
  // Lock::NoOverwrite are the usual dynamic-buffer hints.
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags,
              CallSite loc = CallSite::current());
  Result Unlock(CallSite loc = CallSite::current());
  uint32_t GetSize() const { return static_cast<uint32_t>(data_.size()); }
  BufferDesc GetDesc() const { return desc_; }

 protected:
  Buffer(DeviceImpl* impl, const BufferDesc& desc);
  void ReleaseGpu() override;
  void RecreateGpu() override;
  bool CreateStorage();

  BufferDesc desc_;
  std::vector<uint8_t> data_;
  uint32_t gpu_buffer_ = 0;
  bool locked_ = false;
  uint32_t lock_flags_ = 0;
  uint32_t lock_offset_ = 0, lock_size_ = 0;
  VEL_GFX_RESOURCE_FRIENDS;
};

class VertexBuffer final : public Buffer {
 public:
  ~VertexBuffer() override;

 private:
  VEL_GFX_RESOURCE_FRIENDS;
  using Buffer::Buffer;
};

class IndexBuffer final : public Buffer {
 public:
  ~IndexBuffer() override;
  Format GetFormat() const { return desc_.format; }

 private:
  VEL_GFX_RESOURCE_FRIENDS;
  using Buffer::Buffer;
};

// A custom fragment stage that replaces the fixed-function texture stages while the
// vertex stage stays fixed-function (transforms, lighting, texture coordinates).
// Created by Device::CreatePixelStage and put in force with Device::SetPixelStage.
//
// The source is GLSL 330 declarations plus one function
//
//     vec4 PixelMain();
//
// whose result is the pixel's colour (alpha test, blending and the colour write mask
// still apply; the fixed-function specular add does not). The device puts these in
// front of the source:
//
//   in vec4 vel_Diffuse;     diffuse colour of the vertex stage (lit when LIGHTING is on)
//   in vec4 vel_Specular;    specular colour of the vertex stage
//   in vec4 vel_TexCoord0;   texture coordinates of stages 0..3: each stage's
//   in vec4 vel_TexCoord1;   TexCoordIndex set, through its texture transform when
//   in vec4 vel_TexCoord2;   TextureTransformFlags says so (unused components 0,
//   in vec4 vel_TexCoord3;   w 1 unless the transform produced it)
//   vec2 vel_PixelPos;       the pixel's position on the render target, Direct3D
//                            style: integers at pixel centres, y down from the top
//   uniform vec4 vel_TargetSize;   (width, height, 1 / width, 1 / height) of the viewport
//   uniform sampler2D vel_Texture0 .. vel_Texture7;   the textures of stages 0..7,
//                            sampled with those stages' sampler states
//
// The source may declare its own uniforms (float, int, vec2..4, mat4, and arrays of
// them) and set them by name below; a matrix set with SetMatrix is seen in GLSL as
// `M * v` for the row-vector product v x M. Its own `uniform sampler2D` names are
// tied to a stage with SetSampler. Names beginning with vel_ are reserved.
class PixelStage final : public Resource {
 public:
  ~PixelStage() override;

  // Values persist until changed and apply to every draw made with this stage.
  // Setting a name the source does not use is not an error (the value is kept).
  void SetFloat(std::string_view name, float v);
  void SetInt(std::string_view name, int32_t v);
  void SetVector(std::string_view name, const Vec4& v);
  void SetFloatArray(std::string_view name, const float* v, uint32_t count);
  void SetMatrix(std::string_view name, const Matrix& m);
  // Binds a sampler uniform declared in the source to texture stage `stage`.
  void SetSampler(std::string_view name, uint32_t stage);
  const std::string& GetSource() const { return source_; }

 private:
  VEL_GFX_RESOURCE_FRIENDS;
  PixelStage(DeviceImpl* impl, std::string source);
  void ReleaseGpu() override {}
  void RecreateGpu() override {}

  struct Value {
    enum class Type { Float, Matrix, Int, Sampler } type = Type::Float;
    std::vector<float> floats;
    int32_t integer = 0;
  };
  Value& Slot(std::string_view name);

  std::string source_;
  uint64_t id_;
  uint64_t version_ = 1;
  std::vector<std::string> names_;
  std::vector<Value> values_;
  std::unordered_map<std::string, uint32_t> index_;
};

}  // namespace vel::gfx
