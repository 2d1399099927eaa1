#pragma once
// The table of operations under the graphics device. Internal to the graphics
// library.
//
// The device (device.cpp) is a front end: it owns the recorded state
// (DeviceState), checks every call, keeps the resource records and decides
// what a call means. A backend turns that into work on a GPU API, or into
// counts and CPU memory. Two exist:
//   - GlBackend (gl_backend.cpp, gl_state.cpp, gl_programs.cpp, gl_formats.cpp):
//     OpenGL 3.3 core through EGL, with the fixed-function pipeline generated
//     as GLSL (ffp.cpp);
//   - NullBackend (null_backend.cpp): no GPU and no EGL. Resources are their CPU
//     records; colour targets are CPU pixels that Clear, WritePixels and
//     StretchRect write and ReadPixels returns; draws change no pixel (the
//     front end counts them).
//
// Common rules for every operation below:
//   - Called by the device front end only, on the device's one thread, with
//     this backend's context current (the front end calls MakeCurrent when
//     several devices exist). Never called re-entrantly.
//   - Arguments were checked by the front end: resources belong to this device,
//     sizes and formats are ones the front end accepted, ranges lie inside
//     their buffers. A backend does not check again and does not report misuse.
//   - Resource records (Surface, Texture, Buffer) are owned by the front end and
//     outlive every call that names them. The backend owns only the GPU objects
//     it creates and records their handles in the record's gpu_* fields; a
//     handle of 0 means "no storage". Handles are the backend's to interpret.
//   - The backend reads DeviceState (given at construction, outliving the
//     backend) and clears the DirtyFlags it has applied. It writes nothing
//     else there except the program counters in DeviceState::stats.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/device_state.h"

namespace vel::gfx {

// What a backend reports about itself once Init has succeeded.
struct BackendInfo {
  std::string renderer;          // e.g. "llvmpipe (LLVM 15.0.6, 256 bits); 4.5 (Core Profile) Mesa"
  uint32_t max_texture_size = 0;
  bool has_anisotropy = false;
  float max_anisotropy = 1.0f;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- lifetime ----------------------------------------------------------------
  // Called once, first, by Device::Create. Opens the context (and the window
  // surface for DeviceTarget::Kind::X11Window) and makes it current. A window
  // target fills zero back-buffer sizes in *pp from the window. Returns false
  // with *error set on any failure, never aborts; the front end then destroys
  // the backend without calling anything else.
  virtual bool Init(const DeviceTarget& target, PresentParameters* pp, BackendInfo* info,
                    std::string* error) = 0;
  // Called by the front end after it released every resource's storage, just
  // before destroying the backend: drop all remaining GPU objects.
  virtual void Shutdown() = 0;
  // Makes this backend's context current on the calling thread; false when it
  // could not. The front end calls it only when another device was current.
  virtual bool MakeCurrent() = 0;
  // True when Present shows something in a window. WindowSize gives the window
  // surface's size (0 x 0 without one). SetSwapInterval: 0 immediate, 1 vsync.
  virtual bool HasWindow() const = 0;
  virtual void WindowSize(int* width, int* height) const = 0;
  virtual void SetSwapInterval(int interval) = 0;

  // ---- storage -------------------------------------------------------------------
  // Creates the storage of a render target (colour) or depth-stencil surface, by
  // its kind and desc. Contents are undefined until cleared. False when out of
  // memory (the record then has no storage and the front end drops it).
  virtual bool CreateSurfaceStorage(Surface& surface) = 0;
  // Drops a surface's storage (device going, Reset, or the record dying). Safe
  // on a surface without storage.
  virtual void ReleaseSurfaceStorage(Surface& surface) = 0;
  // Creates a texture's storage with all its levels. Lockable textures have a CPU
  // copy per level (Surface::memory_) that gives the initial contents.
  virtual bool CreateTextureStorage(Texture& texture) = 0;
  virtual void ReleaseTextureStorage(Texture& texture) = 0;
  // Sends rectangle r of a lockable texture level's CPU copy to the storage.
  // Called after an unlock that may have written, and after CPU-side writes.
  virtual void UploadTextureRect(Texture& texture, uint32_t level, const Rect& r) = 0;
  // Rebuilds levels 1.. from level 0 and brings the levels' CPU copies up to
  // date. (NullBackend: the sub-levels keep their contents.)
  virtual void GenerateMips(Texture& texture) = 0;
  // Creates a buffer's storage from its CPU copy (Buffer::data_).
  virtual bool CreateBufferStorage(Buffer& buffer) = 0;
  virtual void ReleaseBufferStorage(Buffer& buffer) = 0;
  // Sends size bytes from offset of the CPU copy after an unlock; lock_flags are
  // the Lock flags the caller gave (Discard, NoOverwrite hint how).
  virtual void UploadBuffer(Buffer& buffer, uint32_t offset, uint32_t size, uint32_t lock_flags) = 0;
  // Compiles a pixel stage's source as the device would use it. False with the
  // compiler's log in *log on an error.
  virtual bool CompilePixelStage(const std::string& source, std::string* log) = 0;
  // A resource record is going away (or lost its storage): forget anything that
  // refers to it (bindings believed current, programs of a pixel stage).
  virtual void ForgetResource(Resource& resource) = 0;
  // Every belief about the context may be stale (Reset, defaults restored): bind
  // and send everything again on the next draw.
  virtual void Invalidate() = 0;

  // ---- pixels ----------------------------------------------------------------------
  // Writes BGRA rows into a render-target surface (colour storage, not lockable)
  // at rectangle r; src points at r's top-left pixel, rows pitch bytes apart.
  virtual void WritePixels(Surface& surface, const Rect& r, const uint8_t* src, uint32_t pitch) = 0;
  // Reads a colour surface with storage (render target, back buffer or texture
  // level) as B, G, R, A bytes, rows top first, width * height * 4 bytes into out.
  // False when it cannot be read.
  virtual bool ReadPixels(Surface& surface, uint8_t* out) = 0;
  // Copies src_rect of src to dst_rect of dst (both colour surfaces with storage),
  // scaling with point or linear filtering. When dst has a CPU copy, it is
  // brought up to date too.
  virtual bool StretchRect(Surface& src, const Rect& src_rect, Surface& dst, const Rect& dst_rect,
                           TextureFilter filter) = 0;

  // ---- frame ------------------------------------------------------------------------
  // Clears the current render target (Clear::Target), depth and stencil buffers
  // (when the current depth-stencil surface has them) inside each rectangle,
  // already clipped to the viewport by the front end (count > 0, none empty).
  // Not affected by the colour write mask or the scissor rectangle.
  virtual void Clear(const Rect* rects, uint32_t count, uint32_t flags, Color color, float z,
                     uint32_t stencil) = 0;
  // Shows the back buffer in the window, scaled to the window's size; headless,
  // waits until the frame's work is done. DeviceLost when the window is gone.
  // back_buffer is null after a Reset that could not create one: nothing to show.
  virtual Result Present(Surface* back_buffer) = 0;
  // Draws with the recorded state. The front end has checked the call and that
  // a render target and a drawable FVF are set. InvalidCall when the state
  // cannot be drawn with (a generated program failed to build); nothing drawn.
  virtual Result Draw(const DrawCall& call) = 0;
};

std::unique_ptr<Backend> CreateGlBackend(DeviceState& state);
std::unique_ptr<Backend> CreateNullBackend(DeviceState& state);

}  // namespace vel::gfx
