// The null backend (backend.h): no GPU, no EGL. Storage handles are plain
// numbers; colour targets (render targets, the back buffer, render-target
// texture levels) are CPU pixels that Clear, WritePixels and StretchRect write
// and ReadPixels returns. Draws change no pixel: the front end has checked and
// counted them. Lockable textures and buffers live in their records' CPU copies
// already, so uploads are nothing to do.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/gfx/backend.h"

namespace vel::gfx {

class NullBackend final : public Backend {
 public:
  explicit NullBackend(DeviceState& state) : s_(state) {}

  bool Init(const DeviceTarget&, PresentParameters*, BackendInfo* info, std::string*) override {
    info->renderer = "null (no GPU)";
    info->max_texture_size = 16384;
    info->has_anisotropy = true;
    info->max_anisotropy = 16.0f;
    return true;
  }
  void Shutdown() override { pixels_.clear(); }
  bool MakeCurrent() override { return true; }
  bool HasWindow() const override { return false; }
  void WindowSize(int* width, int* height) const override { *width = *height = 0; }
  void SetSwapInterval(int) override {}

  bool CreateSurfaceStorage(Surface& s) override {
    if (s.kind_ == Surface::Kind::DepthStencil) {
      s.gpu_renderbuffer_ = NewHandle();
      return true;
    }
    s.gpu_texture_ = NewHandle();
    Pixels(s).assign(size_t{s.desc_.width} * s.desc_.height * 4, 0);
    return true;
  }
  void ReleaseSurfaceStorage(Surface& s) override {
    pixels_.erase(Key(s));
    s.gpu_texture_ = s.gpu_renderbuffer_ = 0;
  }
  bool CreateTextureStorage(Texture& t) override {
    t.gpu_texture_ = NewHandle();
    for (auto& level : t.levels_) {
      level->gpu_texture_ = t.gpu_texture_;
      if (!level->memory_) Pixels(*level).assign(size_t{level->desc_.width} * level->desc_.height * 4, 0);
    }
    return true;
  }
  void ReleaseTextureStorage(Texture& t) override {
    for (auto& level : t.levels_) {
      pixels_.erase(Key(*level));
      level->gpu_texture_ = 0;
    }
    t.gpu_texture_ = 0;
  }
  void UploadTextureRect(Texture&, uint32_t, const Rect&) override {}
  void GenerateMips(Texture&) override {}
  bool CreateBufferStorage(Buffer& b) override {
    b.gpu_buffer_ = NewHandle();
    return true;
  }
  void ReleaseBufferStorage(Buffer& b) override { b.gpu_buffer_ = 0; }
  void UploadBuffer(Buffer&, uint32_t, uint32_t, uint32_t) override {}
  bool CompilePixelStage(const std::string&, std::string*) override { return true; }
  void ForgetResource(Resource&) override {}
  void Invalidate() override {}

  void WritePixels(Surface& s, const Rect& r, const uint8_t* src, uint32_t pitch) override {
    std::vector<uint8_t>* px = Find(s);
    if (!px) return;
    const size_t row = static_cast<size_t>(r.Width()) * 4;
    for (int32_t y = r.top; y < r.bottom; ++y)
      std::memcpy(px->data() + (size_t(y) * s.desc_.width + size_t(r.left)) * 4, src + size_t(y - r.top) * pitch, row);
  }
  bool ReadPixels(Surface& s, uint8_t* out) override {
    const std::vector<uint8_t>* px = Find(s);
    if (!px || px->size() != size_t{s.desc_.width} * s.desc_.height * 4) return false;
    std::memcpy(out, px->data(), px->size());
    return true;
  }
  // Nearest-pixel scaling whatever the filter.
  bool StretchRect(Surface& src, const Rect& sr, Surface& dst, const Rect& dr, TextureFilter) override {
    const std::vector<uint8_t>* from = Find(src);
    std::vector<uint8_t>* to = Find(dst);
    if (!from || !to || dr.Width() <= 0 || dr.Height() <= 0 || FormatBytesPerPixel(dst.desc_.format) != 4) return false;
    const std::vector<uint8_t> copy = *from;  // src and dst may be the same surface
    for (int32_t y = dr.top; y < dr.bottom; ++y) {
      if (y < 0 || y >= static_cast<int32_t>(dst.desc_.height)) continue;
      const int32_t sy = sr.top + (y - dr.top) * sr.Height() / dr.Height();
      for (int32_t x = dr.left; x < dr.right; ++x) {
        if (x < 0 || x >= static_cast<int32_t>(dst.desc_.width)) continue;
        const int32_t sx = sr.left + (x - dr.left) * sr.Width() / dr.Width();
        if (sx < 0 || sy < 0 || sx >= static_cast<int32_t>(src.desc_.width) ||
            sy >= static_cast<int32_t>(src.desc_.height))
          continue;
        std::memcpy(to->data() + (size_t(y) * dst.desc_.width + size_t(x)) * 4,
                    copy.data() + (size_t(sy) * src.desc_.width + size_t(sx)) * 4, 4);
      }
    }
    return true;
  }

  void Clear(const Rect* rects, uint32_t count, uint32_t flags, Color color, float, uint32_t) override {
    if (!(flags & Clear::Target)) return;
    Surface& rt = *s_.render_target;
    std::vector<uint8_t>* px = Find(rt);
    if (!px) return;
    if (rt.desc_.format == Format::X8R8G8B8) color |= 0xFF000000u;
    const uint8_t bgra[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), uint8_t(color >> 24)};
    for (uint32_t i = 0; i < count; ++i)
      for (int32_t y = rects[i].top; y < rects[i].bottom; ++y)
        for (int32_t x = rects[i].left; x < rects[i].right; ++x)
          std::memcpy(px->data() + (size_t(y) * rt.desc_.width + size_t(x)) * 4, bgra, 4);
  }
  Result Present(Surface*) override { return Result::Ok; }
  Result Draw(const DrawCall&) override {
    // The recorded state counts as applied.
    s_.dirty = DirtyFlags{false, false, false, 0, {}};
    return Result::Ok;
  }

 private:
  static uint64_t Key(const Surface& s) { return uint64_t{s.gpu_texture_} << 8 | s.level_; }
  uint32_t NewHandle() { return ++next_handle_; }
  std::vector<uint8_t>& Pixels(const Surface& s) { return pixels_[Key(s)]; }
  // A colour surface's pixels: its CPU copy when it has one, else ours.
  std::vector<uint8_t>* Find(const Surface& s) {
    if (s.memory_) return s.memory_;
    auto it = pixels_.find(Key(s));
    return it != pixels_.end() ? &it->second : nullptr;
  }

  DeviceState& s_;
  uint32_t next_handle_ = 0;
  // CPU pixels of colour storage without a CPU copy of its own, by handle and level.
  std::unordered_map<uint64_t, std::vector<uint8_t>> pixels_;
};

std::unique_ptr<Backend> CreateNullBackend(DeviceState& state) { return std::make_unique<NullBackend>(state); }

}  // namespace vel::gfx
