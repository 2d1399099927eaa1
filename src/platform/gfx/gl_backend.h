#pragma once
// The OpenGL 3.3 core backend of the graphics device (backend.h): the context
// through EGL (egl_context.cpp), state application (gl_state.cpp), the generated
// fixed-function programs (gl_programs.cpp, GLSL from ffp.cpp) and the GL
// formats and enums (gl_formats.cpp). Internal to the graphics library.
#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/backend.h"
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

// GL formats for a colour format.
struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool valid = false;
};
GlFormat GlFormatFor(Format f);
GLenum GlPrimitive(PrimitiveType t);
// Resolves the BOTH* factors, which set source and destination at once.
void GlResolveBlend(uint32_t src, uint32_t dst, GLenum* s, GLenum* d);
GLenum GlBlendOp(uint32_t op);
GLenum GlCmp(uint32_t c);
GLenum GlStencilOp(uint32_t o);
ColorValue ToColorValue(Color c);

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

// A ring of GPU memory for draws from caller memory.
struct StreamRing {
  GLuint buffer = 0;
  uint32_t size = 0;
  uint32_t head = 0;
};

class GlBackend final : public Backend {
 public:
  explicit GlBackend(DeviceState& state) : s_(state) {}
  ~GlBackend() override;

  bool Init(const DeviceTarget& target, PresentParameters* pp, BackendInfo* info,
            std::string* error) override;
  void Shutdown() override;
  bool MakeCurrent() override;
  bool HasWindow() const override { return egl_ && egl_->HasWindow(); }
  void WindowSize(int* width, int* height) const override;
  void SetSwapInterval(int interval) override;

  bool CreateSurfaceStorage(Surface& surface) override;
  void ReleaseSurfaceStorage(Surface& surface) override;
  bool CreateTextureStorage(Texture& texture) override;
  void ReleaseTextureStorage(Texture& texture) override;
  void UploadTextureRect(Texture& texture, uint32_t level, const Rect& r) override;
  void GenerateMips(Texture& texture) override;
  bool CreateBufferStorage(Buffer& buffer) override;
  void ReleaseBufferStorage(Buffer& buffer) override;
  void UploadBuffer(Buffer& buffer, uint32_t offset, uint32_t size, uint32_t lock_flags) override;
  bool CompilePixelStage(const std::string& source, std::string* log) override;
  void ForgetResource(Resource& resource) override;
  void Invalidate() override;

  void WritePixels(Surface& surface, const Rect& r, const uint8_t* src, uint32_t pitch) override;
  bool ReadPixels(Surface& surface, uint8_t* out) override;
  bool StretchRect(Surface& src, const Rect& src_rect, Surface& dst, const Rect& dst_rect,
                   TextureFilter filter) override;

  void Clear(const Rect* rects, uint32_t count, uint32_t flags, Color color, float z,
             uint32_t stencil) override;
  Result Present(Surface* back_buffer) override;
  Result Draw(const DrawCall& call) override;

 private:
  // gl_state.cpp
  void ApplyFramebuffer();
  void ApplyFixedState();
  void ApplySamplers();
  void ApplyVertexInput(GLuint buffer, uint32_t offset, uint32_t stride);
  // gl_programs.cpp
  ProgramKey CurrentKey(const VertexLayout& l) const;
  Program* BuildProgram(const ProgramKey& key);
  void ApplyProgram();
  void ComputeGroup(int group);
  void UploadGroups();
  void DropPixelStagePrograms(uint64_t id);
  void DeletePrograms();
  // gl_backend.cpp
  Result PrepareDraw();
  uint32_t StreamUpload(StreamRing& ring, const void* data, uint32_t size, uint32_t align);
  // Binds a colour surface to the read framebuffer; false without storage.
  bool BindReadSurface(const Surface& s);
  // Reads a back buffer the window's size into the presenter's memory and shows
  // it; false (nothing shown) when there is no presenter or it failed.
  bool PresentThroughPresenter(Surface& back_buffer, int window_width, int window_height);

  DeviceState& s_;
  std::unique_ptr<EglContext> egl_;
  FramePresenter* presenter_ = nullptr;  // DeviceTarget::presenter, dropped once it fails
  float max_anisotropy_ = 1.0f;
  bool has_anisotropy_ = false;
  bool has_mirror_clamp_ = false;
  GLuint draw_fbo_ = 0, read_fbo_ = 0, vao_ = 0;
  GLuint samplers_[kMaxTextureStages] = {};
  StreamRing up_vertices_, up_indices_;
  GlShadow gl_;
  Program* program_ = nullptr;
  uint64_t group_version_[kGroupCount] = {1, 1, 1, 1, 1};
  std::vector<float> group_data_[kGroupCount];
  struct KeyHash {
    size_t operator()(const ProgramKey& k) const { return k.Hash(); }
  };
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, KeyHash> programs_;
};

}  // namespace vel::gfx
