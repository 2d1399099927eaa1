#pragma once
// What the device front end records and every backend reads: the states as the
// caller set them, which groups of them changed since a backend last applied
// them, the bound targets, and the description of one draw. Internal to the
// graphics library.
#include <cstdint>
#include <memory>

#include "platform/gfx/device.h"

namespace vel::gfx {

// The layout of one vertex as an FVF code describes it.
struct VertexLayout {
  uint32_t fvf = 0;
  uint32_t size = 0;
  bool rhw = false;
  int normal = -1, diffuse = -1, specular = -1;  // byte offsets, -1 when absent
  uint32_t position_floats = 0;
  uint32_t tex_count = 0;
  int tex_offset[8] = {};
  uint8_t tex_floats[8] = {};
};
VertexLayout DecodeFvf(uint32_t fvf);

// Vertices (or indices) a draw of `count` primitives reads; 0 for an unknown type.
uint32_t PrimitiveVertexCount(PrimitiveType t, uint32_t count);
// The colour formats a texture can have.
bool IsTextureFormat(Format f);

// Groups of values that change together. A backend that keeps them in constant
// storage (uniform arrays) sends a group again only when its flag is set.
enum StateGroup : int {
  kGroupTransform = 0,  // world, view, projection, viewport
  kGroupTexMatrix = 1,  // texture transforms
  kGroupLight = 2,      // material, ambient, lights
  kGroupClip = 3,       // clip planes
  kGroupFragment = 4,   // texture factor, alpha reference, bump matrices, stage constants, viewport size
  kGroupCount = 5,
};

struct StateBlock {
  uint32_t rs[kRenderStateCount] = {};
  uint32_t tss[kMaxTextureStages][kStageStateCount] = {};
  uint32_t ss[kMaxTextureStages][kSamplerStateCount] = {};
  Matrix world, view, projection;
  Matrix texture_matrix[kMaxTextureStages];
  Viewport viewport;
  Rect scissor;
  float clip[kMaxClipPlanes][4] = {};
  Material material;
  Light lights[kMaxLights];
  bool light_enabled[kMaxLights] = {};
  Texture* textures[kMaxTextureStages] = {};
  uint32_t fvf = 0;
  VertexBuffer* stream = nullptr;
  uint32_t stream_offset = 0;
  uint32_t stream_stride = 0;
  IndexBuffer* indices = nullptr;
  PixelStage* pixel_stage = nullptr;

  uint32_t Rs(RenderState s) const { return rs[static_cast<uint32_t>(s)]; }
};

// What changed since the backend last applied it. The front end sets flags; the
// backend clears the ones it has applied (a backend that applies nothing may
// clear them all).
struct DirtyFlags {
  bool fixed = true;       // blend, depth, cull, fill, stencil, scissor, viewport, depth bias, colour mask
  bool program = true;     // anything the generated program depends on (see ProgramKey)
  bool targets = true;     // render target or depth-stencil binding, or their storage
  uint8_t samplers = 0xFF; // bit i: sampler i's states
  bool groups[kGroupCount] = {true, true, true, true, true};

  void All() { *this = DirtyFlags{}; }
};

// The front end's recorded state as a backend sees it. Owned by the device;
// the backend holds a reference for its whole life.
struct DeviceState {
  StateBlock st;
  VertexLayout layout;  // DecodeFvf(st.fvf)
  DirtyFlags dirty;
  // Current targets; the device holds them (render_target is never null while
  // the device can draw, depth_stencil may be).
  std::shared_ptr<Surface> render_target;
  std::shared_ptr<Surface> depth_stencil;
  Device::Stats stats;

  uint32_t TargetWidth() const { return render_target ? render_target->GetDesc().width : 0; }
  uint32_t TargetHeight() const { return render_target ? render_target->GetDesc().height : 0; }
};

// One draw, checked by the front end: every count and range in it is inside
// the buffers or memory it names.
struct DrawCall {
  PrimitiveType type = PrimitiveType::TriangleList;
  uint32_t count = 0;  // vertices (non-indexed) or indices (indexed) to read, > 0
  uint32_t stride = 0; // bytes per vertex, > 0

  // Vertex source: a buffer at an offset, or caller memory (vertex_bytes long).
  VertexBuffer* vertex_buffer = nullptr;
  uint32_t vertex_offset = 0;
  const void* vertex_memory = nullptr;
  uint32_t vertex_bytes = 0;
  uint32_t start_vertex = 0;  // non-indexed draws

  // Indexed draws: an index buffer or caller memory, Index16 or Index32.
  bool indexed = false;
  IndexBuffer* index_buffer = nullptr;
  const void* index_memory = nullptr;
  Format index_format = Format::Index16;
  uint32_t start_index = 0;
  int32_t base_vertex = 0;
};

}  // namespace vel::gfx
