#pragma once
// The device front end's record, shared by device.cpp, device_check.cpp and
// resources.cpp. Not part of the library's interface.
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/gfx/backend.h"
#include "platform/gfx/device.h"
#include "platform/gfx/device_state.h"

namespace vel::gfx {

// A surface that is a resource of its own: render targets, depth-stencil surfaces,
// the back buffer and offscreen plain surfaces.
class SurfaceResource final : public Resource {
 public:
  SurfaceResource(DeviceImpl* impl, Surface::Kind kind, uint32_t w, uint32_t h, Format f, Pool pool);
  ~SurfaceResource() override;
  // Creates the storage its kind needs: CPU memory for offscreen plain
  // surfaces, backend storage for the others. False when out of memory.
  bool CreateStorage();
  void ReleaseGpu() override;
  void RecreateGpu() override;
  void Orphan() {
    impl_ = nullptr;
    surface.impl_ = nullptr;
  }

  Surface surface;
  bool swap_chain = false;  // the back buffer or the automatic depth buffer
};

struct DeviceImpl {
  DeviceState state;
  std::unique_ptr<Backend> backend;
  BackendInfo info;
  DeviceTarget target;
  PresentParameters pp;

  static DeviceImpl* current;  // device whose context is current on this thread
  void EnsureCurrent() {
    if (current != this) MakeCurrent();
  }
  void MakeCurrent();

  // ---- resources -------------------------------------------------------------------
  std::unordered_set<Resource*> resources;
  std::shared_ptr<Surface> back_buffer;
  std::shared_ptr<Surface> auto_depth;
  std::function<void()> on_lost, on_reset;
  bool in_scene = false;
  uint64_t next_pixel_stage_id = 1;

  // ---- draw state word -----------------------------------------------------------------
  // The last word SetDrawState applied, and whether every state it covers still
  // has the value it gave (no individual change since).
  DrawState last_draw_state;
  bool draw_state_current = false;

  // ---- misuse checks ---------------------------------------------------------------------
  bool checks = false;
  struct SiteKey {
    const char* file;
    uint32_t line, column;
    const char* what;  // the message's format: one kind of misuse
    bool operator==(const SiteKey&) const = default;
  };
  struct SiteHash {
    size_t operator()(const SiteKey& k) const;
  };
  std::unordered_set<SiteKey, SiteHash> reported;

  // Reports a misuse of `call` at `loc` once per site and kind when checks are
  // on; returns `r` so failure paths read `return d.Misuse(...)`.
  Result Misuse(const CallSite& loc, const char* call, Result r, const char* what, ...)
      __attribute__((format(printf, 5, 6)));
  // The same for calls that return no Result.
  void Report(const CallSite& loc, const char* call, const char* what, ...)
      __attribute__((format(printf, 4, 5)));
  void VReport(const CallSite& loc, const char* call, const char* what, va_list args);
  // Whether checks start on for a new device: debug builds and VELLUMINE_GFX_CHECK.
  static bool ChecksByDefault();

  // ---- functions -----------------------------------------------------------------------
  bool Init(const DeviceTarget& t, const PresentParameters& p, std::string* error);
  void Shutdown();
  bool CreateBackBuffer(std::string* error);
  void SetDefaultStates();
  void Register(Resource* r) { resources.insert(r); }
  void Unregister(Resource* r);
  void MarkAllDirty();
  // Builds the shared_ptr of a surface that keeps its owning resource alive.
  static std::shared_ptr<Surface> ShareSurface(Surface* s);
  // Whether a resource record belongs to this device.
  bool Owns(const DeviceImpl* owner) const { return owner == this; }

  // Sets a render or texture-stage state the way the public setters do, marking
  // what a backend must apply; true when the value changed.
  bool StoreRenderState(uint32_t index, uint32_t value);
  bool StoreStageState(uint32_t stage, uint32_t index, uint32_t value);
  void ApplyDrawState(const DrawState& s, uint64_t changed);
  // Vertices (or indices) `primitives` primitives of `type` read, in *count; a
  // non-zero count of an unknown type (or too many) is a misuse.
  Result CountVertices(const CallSite& loc, const char* call, PrimitiveType type, uint32_t primitives,
                       uint32_t* count);
  // Stream 0's stride: its own, else the FVF's vertex size; 0 (reported) when neither.
  uint32_t StreamStride(const CallSite& loc, const char* call);
  // Vertices first .. first + count - 1 of stream 0 lie inside its buffer.
  Result CheckVertexRange(const CallSite& loc, const char* call, int64_t first, uint64_t count, uint32_t stride);
  // The checks every draw makes after its own: a render target with storage and
  // an FVF with a position. Ok, or the failure (reported).
  Result CheckDrawable(const CallSite& loc, const char* call);
  // Hands a checked draw to the backend and counts it.
  Result Submit(const DrawCall& c);

  uint32_t TargetWidth() const { return state.TargetWidth(); }
  uint32_t TargetHeight() const { return state.TargetHeight(); }
};

}  // namespace vel::gfx
