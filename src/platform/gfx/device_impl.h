#pragma once
// Internals of the graphics device shared by its source files. Not part of the
// library's interface.
#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/egl_context.h"
#include "platform/gfx/ffp.h"

namespace vel::gfx {

// Vertex attribute locations used by every generated vertex stage.
enum AttribLocation : GLuint {
  kAttrPosition = 0,
  kAttrNormal = 1,
  kAttrDiffuse = 2,
  kAttrSpecular = 3,
  kAttrTexCoord0 = 4,  // .. kAttrTexCoord0 + 7
};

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

// A linked program of the generated pipeline.
struct Program {
  GLuint id = 0;
  GLint loc_xf = -1, loc_tm = -1, loc_lt = -1, loc_cp = -1, loc_fc = -1;
  uint64_t seen[kGroupCount] = {};
  // Pixel stage programs: user uniform locations by the stage's value index.
  const PixelStage* pixel_stage = nullptr;
  uint64_t pixel_stage_id = 0;
  uint64_t seen_pixel_version = 0;
  std::vector<GLint> user_locations;  // -2: not looked up yet
  std::vector<GLenum> user_types;
  std::unordered_map<std::string, GLenum> uniform_types;  // active uniforms by name
  uint8_t texture_mask = 0;  // stages whose texture the program samples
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
};

// What the GL context currently has, so unchanged state is not sent again.
struct GlShadow {
  GLuint program = 0;
  GLuint draw_fbo = 0;
  bool blend = false;
  GLenum blend_src = GL_ONE, blend_dst = GL_ZERO, blend_src_a = GL_ONE, blend_dst_a = GL_ZERO;
  GLenum blend_eq = GL_FUNC_ADD, blend_eq_a = GL_FUNC_ADD;
  uint32_t blend_color = 0xFFFFFFFF;
  uint8_t color_mask = 0xF;
  bool depth_test = false, depth_write = true;
  GLenum depth_func = GL_LESS;
  bool cull = false;
  GLenum cull_face = GL_BACK;
  GLenum polygon_mode = GL_FILL;
  bool stencil = false;
  GLenum stencil_func = GL_ALWAYS;
  GLint stencil_ref = 0;
  GLuint stencil_mask = 0xFFFFFFFF, stencil_write = 0xFFFFFFFF;
  GLenum stencil_fail = GL_KEEP, stencil_zfail = GL_KEEP, stencil_pass = GL_KEEP;
  bool scissor = false;
  Rect scissor_rect{-1, -1, -1, -1};
  Viewport viewport{0xFFFFFFFF, 0, 0, 0, 0, 0};
  uint8_t clip_enabled = 0;
  float depth_bias = 0, slope_bias = 0;
  GLuint texture[kMaxTextureStages] = {};
  // Vertex input.
  GLuint array_buffer = 0;
  uint32_t attrib_fvf = 0xFFFFFFFF;
  uint32_t attrib_offset = 0, attrib_stride = 0;
  GLuint attrib_buffer = 0;
  uint32_t attrib_enabled = 0;
  GLuint element_buffer = 0;
};

// A ring of GPU memory for DrawPrimitiveUP data.
struct StreamRing {
  GLuint buffer = 0;
  GLenum target = GL_ARRAY_BUFFER;
  uint32_t size = 0;
  uint32_t head = 0;
};

struct DeviceImpl {
  // ---- context ---------------------------------------------------------------
  std::unique_ptr<EglContext> egl;
  DeviceTarget target;
  PresentParameters pp;
  std::string renderer;
  GLint max_texture_size = 0;
  float max_anisotropy = 1.0f;
  bool has_anisotropy = false;
  bool has_mirror_clamp = false;
  static DeviceImpl* current;  // device whose context is current on this thread
  void EnsureCurrent() {
    if (current != this) MakeCurrent();
  }
  void MakeCurrent();

  // ---- resources ---------------------------------------------------------------
  std::unordered_set<Resource*> resources;
  std::shared_ptr<Surface> back_buffer;  // owned through back_buffer_holder
  std::shared_ptr<Surface> auto_depth;
  std::shared_ptr<Surface> render_target;
  std::shared_ptr<Surface> depth_stencil;
  bool fbo_dirty = true;
  GLuint draw_fbo = 0, read_fbo = 0, vao = 0;
  GLuint samplers[kMaxTextureStages] = {};
  StreamRing up_vertices, up_indices;
  std::function<void()> on_lost, on_reset;
  bool in_scene = false;

  // ---- state ---------------------------------------------------------------------
  StateBlock st;
  GlShadow gl;
  bool state_dirty = true;     // fixed GL state (blend, depth, cull, ...)
  bool program_dirty = true;   // the generated program may change
  uint8_t sampler_dirty = 0xFF;
  bool group_dirty[kGroupCount] = {true, true, true, true, true};
  uint64_t group_version[kGroupCount] = {1, 1, 1, 1, 1};
  std::array<std::vector<float>, kGroupCount> group_data;
  Program* program = nullptr;
  Device::Stats stats;

  // ---- programs -------------------------------------------------------------------
  struct KeyHash {
    size_t operator()(const ProgramKey& k) const { return k.Hash(); }
  };
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, KeyHash> programs;
  uint64_t next_pixel_stage_id = 1;

  // ---- functions -------------------------------------------------------------------
  bool Init(const DeviceTarget& t, const PresentParameters& p, std::string* error);
  void Shutdown();
  bool CreateBackBuffer(std::string* error);
  void SetDefaultStates();
  void Register(Resource* r) { resources.insert(r); }
  void Unregister(Resource* r);
  void ForgetSurface(Surface* s);

  Result PrepareDraw();
  void ApplyFramebuffer();
  void ApplyFixedState();
  void ApplySamplers();
  void ApplyProgram();
  void UploadGroups();
  void ComputeGroup(int group);
  void ApplyVertexInput(GLuint buffer, uint32_t offset, uint32_t stride);
  Program* BuildProgram(const ProgramKey& key);
  void DropPixelStagePrograms(uint64_t id);
  ProgramKey CurrentKey(const VertexLayout& layout) const;
  uint32_t StreamUpload(StreamRing& ring, const void* data, uint32_t size, uint32_t align);

  // Binds a surface to the read framebuffer; false for non-GPU surfaces.
  bool BindReadSurface(Surface* s);
  void MarkAllDirty();
  // Builds the shared_ptr of a surface that keeps its owning resource alive.
  static std::shared_ptr<Surface> ShareSurface(Surface* s);

  // Current render target size (0 x 0 without one).
  uint32_t TargetWidth() const { return render_target ? render_target->GetDesc().width : 0; }
  uint32_t TargetHeight() const { return render_target ? render_target->GetDesc().height : 0; }
};

// GL formats for a colour format.
struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool valid = false;
};
GlFormat GlFormatFor(Format f);

}  // namespace vel::gfx
