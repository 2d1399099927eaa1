#pragma once
// The graphics device: Direct3D 9 behaviour on OpenGL 3.3 core through EGL.
//
// What callers can rely on:
// - States (render, texture-stage, sampler, transforms, lights, material, clip
//   planes, viewport) take the Direct3D numbers and start at the Direct3D defaults
//   (LIGHTING on, CULLMODE CCW, stage 0 MODULATE / SELECTARG1, stages 1..7 DISABLE,
//   ZENABLE on when the device has a depth buffer, ...). They persist until changed
//   and are reset to the defaults by Reset.
// - Geometry is described by FVF codes (types.h, namespace Fvf). Pre-transformed
//   XYZRHW vertices are in render-target pixels with pixel centres at integer
//   coordinates, y down, z 0..1: a quad from (-0.5, -0.5) to (w - 0.5, h - 0.5)
//   covers exactly w x h pixels. Transformed vertices go through WORLD x VIEW x
//   PROJECTION (row vectors) into Direct3D clip space and land on the same pixels
//   Direct3D puts them on.
// - Without a pixel stage, the fragment colour comes from the fixed-function texture
//   stages generated as GLSL from the current states (programs are cached by state).
//   A texture stage whose operation reads TEXTURE while no texture is set passes the
//   previous stage's result through, as Direct3D does.
// - Clip planes (RenderState::ClipPlaneEnable bits) are given in world space and
//   keep points p with dot(plane, (p, 1)) >= 0; they do not apply to XYZRHW vertices.
// - Texture transforms: with TextureTransformFlags Count2 a 2-float set (u, v) is
//   multiplied as the row (u, v, 1, 0), so a 2D translation goes in row 2 (_31, _32).
// - Textures and render targets keep Direct3D's orientation: row 0 is the top, texture
//   coordinate v = 0 is row 0, and a render target sampled later shows what was drawn
//   with its top at v = 0.
// - Drawing may happen outside BeginScene/EndScene (Direct3D would refuse it).
//
// - Misuse checks: with checks on, a call that misuses the device (a draw with no
//   stream or FVF, a draw past its vertex or index buffer, a resource of another
//   device, a stage, sampler, clip plane or light index out of range, an unknown
//   state number, a lock of a resource that cannot be locked, unbalanced
//   BeginScene / EndScene, ...) writes one line per kind of misuse and call site,
//       vellumine: graphics misuse at canvas.cpp:312 (DrawIndexedPrimitive): index
//       range 0..600 is past the index buffer (400 indices)
//   to stderr (or the sink given to SetMisuseSink). The call site comes from the
//   defaulted trailing std::source_location of each call. A misused call returns
//   what it returns with checks off (InvalidCall mostly). Checks are on in debug
//   builds (NDEBUG undefined) and wherever VELLUMINE_GFX_CHECK=1 is set;
//   VELLUMINE_GFX_CHECK=0 turns them off; SetChecks overrides both per device.
//
// Backends: a device is a front end (this class: records and checks) over a table
// of operations (backend.h). DeviceTarget::Kind::Headless and X11Window use OpenGL
// 3.3 core through EGL; Kind::Null (Device::CreateNull) needs no GPU and no EGL:
// resources are CPU records with their sizes, formats and levels, locks work on
// CPU memory, colour targets hold CPU pixels that Clear (and WritePixels,
// StretchRect) write and ReadSurface returns, draws are checked and counted but
// change no pixel, pixel stages compile without looking at their source, Present
// succeeds.
//
// Contract: one thread; the device makes its GL context current on creation and on
// every call when several devices exist. Creation failure (no EGL, no GL 3.3, no
// display, size too large) returns an error and never aborts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/draw_state.h"
#include "platform/gfx/frame_presenter.h"
#include "platform/gfx/math.h"
#include "platform/gfx/resources.h"
#include "platform/gfx/types.h"

namespace vel::gfx {

// Where the device presents.
struct DeviceTarget {
  enum class Kind { Headless, X11Window, Null };
  Kind kind = Kind::Headless;
  void* x11_display = nullptr;   // Display* (X11Window)
  unsigned long x11_window = 0;  // Window  (X11Window)
  // The window's visual id (XVisualIDFromVisual of its visual), so the device can
  // choose the matching EGL config without asking the X server itself. 0: the
  // first window config.
  unsigned long x11_visual_id = 0;
  // X11Window: shows frames the same size as the window instead of the window
  // surface's present (frame_presenter.h); not owned, outlives the device.
  // Null: the window surface alone.
  FramePresenter* presenter = nullptr;
};

struct PresentParameters {
  // Size of the back buffer. Zero on a window means the window's size; a headless
  // device needs a size. Any size up to the GPU's texture limit works: the back
  // buffer is an offscreen target that Present scales onto the window.
  uint32_t back_buffer_width = 0;
  uint32_t back_buffer_height = 0;
  Format back_buffer_format = Format::X8R8G8B8;
  bool enable_auto_depth_stencil = true;
  Format auto_depth_stencil_format = Format::D24S8;
  // 0 presents immediately, 1 waits for the vertical retrace.
  uint32_t presentation_interval = 1;
};

class Device {
 public:
  // Creates a device. On failure returns null and, when error is given, a reason.
  static std::unique_ptr<Device> Create(const DeviceTarget& target, const PresentParameters& pp,
                                        std::string* error = nullptr);
  // Shorthand for a headless device with a width x height back buffer.
  static std::unique_ptr<Device> CreateHeadless(uint32_t width, uint32_t height,
                                                std::string* error = nullptr);
  // Shorthand for a device on the null backend (no GPU, no EGL) with a width x
  // height back buffer and a D24S8 depth buffer.
  static std::unique_ptr<Device> CreateNull(uint32_t width, uint32_t height,
                                            std::string* error = nullptr);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // ---- frame -------------------------------------------------------------------
  Result BeginScene(CallSite loc = CallSite::current());
  Result EndScene(CallSite loc = CallSite::current());
  // Clears the viewport (or the given rectangles inside it) of the render target,
  // depth and stencil buffers. Not affected by the colour write mask.
  Result Clear(uint32_t rect_count, const Rect* rects, uint32_t flags, Color color, float z,
               uint32_t stencil, CallSite loc = CallSite::current());
  // Shows the back buffer in the window (scaled to the window's size). Headless:
  // waits until the frame's GPU work is done.
  Result Present(CallSite loc = CallSite::current());
  // Ok while the device can draw.
  Result TestCooperativeLevel() const;
  // Re-creates the back buffer (and depth buffer) with new parameters: calls the
  // lost callback, re-creates every default-pool resource (contents lost), resets
  // all states to their defaults, then calls the reset callback.
  Result Reset(const PresentParameters& pp, CallSite loc = CallSite::current());
  void SetDeviceCallbacks(std::function<void()> on_lost, std::function<void()> on_reset);
  const PresentParameters& GetPresentParameters() const;

  // ---- states --------------------------------------------------------------------
  Result SetRenderState(RenderState state, uint32_t value, CallSite loc = CallSite::current());
  uint32_t GetRenderState(RenderState state) const;
  // Sets every state the value names (draw_state.h); states already at their
  // value are not touched. The device keeps the last word it applied: the same
  // word again, with none of its states set on their own since, does nothing; a
  // different word applies the fields that differ.
  Result SetDrawState(const DrawState& state, CallSite loc = CallSite::current());
  Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value,
                              CallSite loc = CallSite::current());
  uint32_t GetTextureStageState(uint32_t stage, TextureStageState state) const;
  Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value,
                         CallSite loc = CallSite::current());
  uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const;
  Result SetTransform(TransformState state, const Matrix& m, CallSite loc = CallSite::current());
  Matrix GetTransform(TransformState state) const;
  Result SetViewport(const Viewport& vp, CallSite loc = CallSite::current());
  Viewport GetViewport() const;
  Result SetScissorRect(const Rect& r, CallSite loc = CallSite::current());
  Rect GetScissorRect() const;
  Result SetClipPlane(uint32_t index, const float plane[4], CallSite loc = CallSite::current());
  Result GetClipPlane(uint32_t index, float plane[4]) const;
  Result SetMaterial(const Material& m, CallSite loc = CallSite::current());
  Material GetMaterial() const;
  Result SetLight(uint32_t index, const Light& light, CallSite loc = CallSite::current());
  Result GetLight(uint32_t index, Light* out) const;
  Result LightEnable(uint32_t index, bool enable, CallSite loc = CallSite::current());
  bool GetLightEnable(uint32_t index) const;

  // ---- textures and render targets ---------------------------------------------
  Result SetTexture(uint32_t stage, Texture* texture, CallSite loc = CallSite::current());
  Texture* GetTexture(uint32_t stage) const;
  // levels 0 means the full chain down to 1 x 1.
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       Format format, Pool pool, std::shared_ptr<Texture>* out,
                       CallSite loc = CallSite::current());
  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                            std::shared_ptr<Surface>* out, CallSite loc = CallSite::current());
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                   std::shared_ptr<Surface>* out,
                                   CallSite loc = CallSite::current());
  Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                     std::shared_ptr<Surface>* out,
                                     CallSite loc = CallSite::current());
  Result GetBackBuffer(std::shared_ptr<Surface>* out, CallSite loc = CallSite::current());
  // Index 0 only. Setting a render target resets the viewport to its full size.
  Result SetRenderTarget(uint32_t index, Surface* surface, CallSite loc = CallSite::current());
  Result GetRenderTarget(uint32_t index, std::shared_ptr<Surface>* out,
                         CallSite loc = CallSite::current());
  // null: no depth buffer (depth test and depth writes then do nothing).
  Result SetDepthStencilSurface(Surface* surface, CallSite loc = CallSite::current());
  Result GetDepthStencilSurface(std::shared_ptr<Surface>* out, CallSite loc = CallSite::current());
  // Copies a render target (or back buffer) into an offscreen plain surface or a
  // lockable texture level of the same size and format family.
  Result GetRenderTargetData(Surface* render_target, Surface* dest,
                             CallSite loc = CallSite::current());
  // Copies a rectangle between GPU colour surfaces, scaling with point or linear
  // filtering. Rects null: the whole surface.
  Result StretchRect(Surface* src, const Rect* src_rect, Surface* dst, const Rect* dst_rect,
                     TextureFilter filter, CallSite loc = CallSite::current());
  // Reads a colour surface (render target, back buffer or texture level) into an
  // image: B, G, R, A bytes, rows top first. X8 formats read with alpha 255.
  Result ReadSurface(Surface* surface, Bitmap* out, CallSite loc = CallSite::current());
  Result ReadBackBuffer(Bitmap* out, CallSite loc = CallSite::current());

  // ---- geometry --------------------------------------------------------------------
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                            std::shared_ptr<VertexBuffer>* out, CallSite loc = CallSite::current());
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           std::shared_ptr<IndexBuffer>* out, CallSite loc = CallSite::current());
  Result SetFVF(uint32_t fvf, CallSite loc = CallSite::current());
  uint32_t GetFVF() const;
  // Stream 0 only; stride 0 means the FVF's vertex size.
  Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride,
                         CallSite loc = CallSite::current());
  Result SetIndices(IndexBuffer* ib, CallSite loc = CallSite::current());
  Result DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count,
                       CallSite loc = CallSite::current());
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t min_index,
                              uint32_t num_vertices, uint32_t start_index, uint32_t primitive_count,
                              CallSite loc = CallSite::current());
  // Draws from caller memory. Afterwards stream 0 (and for the indexed form the
  // index buffer) is unset, as Direct3D does.
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitive_count, const void* vertices,
                         uint32_t stride, CallSite loc = CallSite::current());
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t min_index, uint32_t num_vertices,
                                uint32_t primitive_count, const void* indices, Format index_format,
                                const void* vertices, uint32_t stride,
                                CallSite loc = CallSite::current());

  // ---- pixel stages (see resources.h) ----------------------------------------------
  // Compiles the stage's source against the fixed varyings; on a compile error
  // returns InvalidCall and the compiler's log in *error.
  Result CreatePixelStage(std::string_view glsl, std::shared_ptr<PixelStage>* out,
                          std::string* error = nullptr, CallSite loc = CallSite::current());
  // null: back to the fixed-function texture stages.
  Result SetPixelStage(PixelStage* stage, CallSite loc = CallSite::current());
  PixelStage* GetPixelStage() const;

  // ---- checks --------------------------------------------------------------------
  Caps GetDeviceCaps() const;
  // Ok when a resource of `format` with `usage` can be created (adapter_format is the
  // display format, X8R8G8B8 or A8R8G8B8); NotAvailable otherwise.
  Result CheckDeviceFormat(Format adapter_format, uint32_t usage, ResourceType type,
                           Format format) const;
  // GL renderer and version, e.g. "llvmpipe (LLVM 15.0.6, 256 bits); 4.5 (Core Profile) Mesa".
  std::string GetRendererName() const;

  // Counters for tests and benchmarks.
  struct Stats {
    uint64_t draws = 0;
    uint64_t programs_built = 0;
    uint64_t program_switches = 0;
    uint64_t clears = 0;
    uint64_t presents = 0;
  };
  Stats GetStats() const;

  // ---- misuse checks (see the top of this file) ----------------------------------
  // Turns this device's checks on or off, whatever the build and the environment say.
  void SetChecks(bool on);
  bool ChecksEnabled() const;
  // Where misuse reports go, process-wide: each report is one line without its
  // newline. An empty function restores stderr. For tests and embedding hosts.
  using MisuseSink = std::function<void(const std::string& line)>;
  static void SetMisuseSink(MisuseSink sink);

 private:
  explicit Device(std::unique_ptr<DeviceImpl> impl);
  std::unique_ptr<DeviceImpl> impl_;
};

}  // namespace vel::gfx
