// vellumine-gfx-demo: draws a small textured, blended and lit scene with the
// graphics device, in an X11 window or headless, and writes the last frame as PNG.
//
//   vellumine-gfx-demo [--window | --headless] [--size WxH] [--scale K] [--frames N] [--out FILE]
//
// --size is the window's size; the back buffer is K times it (as the render host
// asks for a back buffer twice the window size), and Present scales it down.
// The scene depends only on the frame number, so a window run and a headless run
// of the same size and frame count give the same picture. In a window the PNG is
// taken from the window itself (what Present showed), headless from the back buffer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace {

using namespace vel::gfx;

// Each default stands when its switch is absent, so a run without arguments is headless, 640 x 360
// and 30 frames long. After ParseArgs succeeds, width, height and frames are above zero and scale
// is 1 to 4; Run relies on this without checking again.
struct Options {
  bool window = false;
  uint32_t width = 640, height = 360;
  uint32_t scale = 1;
  int frames = 30;
  std::string out = "gfxdemo.png";
};

// Reads the switches left to right into *o, a later one overriding an earlier one. On false, *o
// may already be partly changed, so main prints the usage and drops it.
bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--window") {
      o->window = true;
    } else if (a == "--headless") {
      o->window = false;
    } else if (a == "--size") {
      const char* v = next();
      if (!v || std::sscanf(v, "%ux%u", &o->width, &o->height) != 2 || !o->width || !o->height) return false;
    } else if (a == "--scale") {
      const char* v = next();
      // atoi gives 0 for text that is not a number, which fails the lower bound, and the cast
      // turns -1 into 4294967295, which fails the upper one.
      if (!v || (o->scale = static_cast<uint32_t>(std::atoi(v))) < 1 || o->scale > 4) return false;
    } else if (a == "--frames") {
      const char* v = next();
      if (!v || (o->frames = std::atoi(v)) <= 0) return false;
    } else if (a == "--out") {
      const char* v = next();
      if (!v) return false;
      o->out = v;
    } else {
      return false;
    }
  }
  return true;
}

// The members must stay in the order the vertex format implies (position, colour, texture
// coordinates), because sizeof(PctVertex) is the stream's stride and the device finds each part by
// its offset.
struct PctVertex {  // XYZ | DIFFUSE | TEX1
  float x, y, z;
  Color c;
  float u, v;
};
struct RhwVertex {  // XYZRHW | DIFFUSE
  float x, y, z, rhw;
  Color c;
};
struct LitVertex {  // XYZ | NORMAL | TEX1
  float x, y, z, nx, ny, nz, u, v;
};

constexpr float kPi = 3.1415927f;

// A 64 x 64 texture: a checker of two colours with a soft round alpha mask.
std::shared_ptr<Texture> MakeSpriteTexture(Device& dev) {
  std::shared_ptr<Texture> t;
  if (Failed(dev.CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &t))) return nullptr;
  LockedRect lr;
  if (Failed(t->LockRect(0, &lr, nullptr, 0))) return nullptr;
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
    for (int x = 0; x < 64; ++x) {
      // Texel centres run from -0.984 to 0.984 around the middle. Alpha is 1 inside radius 0.7 and
      // falls to 0 at radius 1: r = 0.85 gives 0.15 / 0.3 = 0.5.
      const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float a = r < 0.7f ? 1.0f : r < 1.0f ? (1.0f - r) / 0.3f : 0.0f;
      const bool check = ((x / 8) + (y / 8)) % 2 == 0;
      row[x] = ColorRgba(check ? 1.0f : 0.2f, check ? 0.85f : 0.4f, check ? 0.3f : 0.9f, a);
    }
  }
  t->UnlockRect(0);
  return t;
}

class Scene {
 public:
  // Must return true before Render is called, since Render uses all three resources unchecked. The
  // vertex buffer is dynamic because FillSprites rewrites it every frame; the index buffer is
  // filled once here.
  bool Create(Device& dev) {
    sprite_ = MakeSpriteTexture(dev);
    if (!sprite_) return false;
    if (Failed(dev.CreateVertexBuffer(kSprites * 4 * sizeof(PctVertex), Usage::Dynamic | Usage::WriteOnly,
                                      Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, Pool::Default, &sprites_)))
      return false;
    if (Failed(dev.CreateIndexBuffer(kSprites * 6 * 2, Usage::WriteOnly, Format::Index16, Pool::Managed, &indices_)))
      return false;
    void* p = nullptr;
    if (Failed(indices_->Lock(0, 0, &p, 0))) return false;
    auto* idx = static_cast<uint16_t*>(p);
    for (uint16_t k = 0; k < kSprites; ++k) {
      // Two triangles share the diagonal between corners 1 and 2. For k = 1 the indices are 4, 5,
      // 6 and 6, 5, 7, matching the corner order FillSprites writes.
      const uint16_t q[6] = {uint16_t(4 * k), uint16_t(4 * k + 1), uint16_t(4 * k + 2),
                             uint16_t(4 * k + 2), uint16_t(4 * k + 1), uint16_t(4 * k + 3)};
      std::memcpy(idx + 6 * k, q, sizeof q);
    }
    indices_->Unlock();
    return true;
  }

  // Draws back to front: background, cube, blended sprites, glow. Device states persist between
  // draws and frames, so a part that changes one affects what is drawn after it until it is set
  // again.
  void Render(Device& dev, int frame) {
    const PresentParameters& pp = dev.GetPresentParameters();
    const auto w = static_cast<float>(pp.back_buffer_width), h = static_cast<float>(pp.back_buffer_height);
    const float t = static_cast<float>(frame) / 30.0f;
    dev.Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF000000, 1.0f, 0);
    dev.BeginScene();
    dev.SetRenderState(RenderState::ColorWriteEnable, 7);

    // Background: a pre-transformed gradient over the whole target.
    dev.SetRenderState(RenderState::ZEnable, 0);
    dev.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
    dev.SetTexture(0, nullptr);
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad starts at -0.5 to cover
    // pixels 0 to w - 1 exactly; at w = 640 it spans -0.5 to 639.5.
    const RhwVertex bg[4] = {{-0.5f, -0.5f, 0, 1, 0xFF102040}, {w - 0.5f, -0.5f, 0, 1, 0xFF203060},
                             {-0.5f, h - 0.5f, 0, 1, 0xFF401020}, {w - 0.5f, h - 0.5f, 0, 1, 0xFF0A0A10}};
    dev.SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
    dev.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, bg, sizeof bg[0]);

    // A lit, textured cube in perspective with the depth buffer.
    dev.SetRenderState(RenderState::ZEnable, 1);
    dev.SetRenderState(RenderState::Lighting, 1);
    dev.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Ccw));
    dev.SetRenderState(RenderState::Ambient, 0xFF303030);
    Light light;
    light.type = LightType::Directional;
    light.diffuse = {1, 1, 1, 1};
    light.direction = Vec3Normalize({0.5f, -1, 1});
    dev.SetLight(0, light);
    dev.LightEnable(0, true);
    Material mat;
    mat.diffuse = {1, 1, 1, 1};
    mat.ambient = {1, 1, 1, 1};
    dev.SetMaterial(mat);
    dev.SetTransform(TransformState::View, MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
    dev.SetTransform(TransformState::Projection, MatrixPerspectiveFovLH(kPi / 4, w / h, 0.5f, 50.0f));
    // Factors apply left to right: the cube spins about its own centre and is then moved 1.2 to
    // the left. With the translation first it would swing around the origin instead.
    dev.SetTransform(TransformState::World,
                     MatrixRotationY(t * 1.3f) * MatrixRotationX(t * 0.7f) * MatrixTranslation(-1.2f, 0, 0));
    dev.SetTexture(0, sprite_.get());
    dev.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(TextureFilter::Linear));
    dev.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(TextureFilter::Linear));
    dev.SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
    dev.SetTextureStageState(0, TextureStageState::ColorArg2, TextureArg::Diffuse);
    DrawCube(dev);

    // Blended sprites: rotating quads in pixel space, alpha from the texture.
    dev.SetRenderState(RenderState::Lighting, 0);
    dev.SetRenderState(RenderState::ZEnable, 0);
    dev.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
    dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
    dev.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    dev.SetTextureStageState(0, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
    dev.SetTextureStageState(0, TextureStageState::AlphaArg2, TextureArg::Diffuse);
    dev.SetTransform(TransformState::View, MatrixIdentity());
    // Left 0, right w, bottom h, top 0: one unit is one pixel and y grows downwards. FillSprites
    // places its corners at z = 0.5, inside the 0 to 1 depth range.
    dev.SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, w, h, 0, 0, 1));
    dev.SetTransform(TransformState::World, MatrixIdentity());
    FillSprites(w, h, t);
    dev.SetFVF(Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1);
    dev.SetStreamSource(0, sprites_.get(), 0, sizeof(PctVertex));
    dev.SetIndices(indices_.get());
    dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, kSprites * 4, 0, kSprites * 2);
    // The same sprites again, additive and smaller, as a glow.
    dev.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::One));
    // Moves the target's centre to the origin, halves and turns there, then moves back. At 640 x
    // 360 and t = 0 the point (640, 180) becomes (320, 0), then (160, 0), and ends at (480, 180).
    dev.SetTransform(TransformState::World, MatrixTranslation(-w / 2, -h / 2, 0) * MatrixScaling(0.5f, 0.5f, 1) *
                                                MatrixRotationZ(t) * MatrixTranslation(w / 2, h / 2, 0));
    dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, kSprites * 4, 0, kSprites * 2);
    dev.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    // Blending left on would carry into the next frame, where the texture's round alpha mask would
    // cut into the cube's faces.
    dev.SetRenderState(RenderState::AlphaBlendEnable, 0);
    dev.EndScene();
  }

 private:
  // Sizes both buffers and both indexed draws. The highest index is 4 * 24 - 1 = 95; a larger
  // count must keep it within 16 bits.
  static constexpr uint16_t kSprites = 24;

  void DrawCube(Device& dev) {
    std::vector<LitVertex> v;
    // In each row right x up must be the negated normal, as (1, 0, 0) x (0, 1, 0) = (0, 0, 1) in
    // the first; otherwise the winding flips and culling drops the face when seen from outside.
    const Vec3 faces[6][3] = {  // normal, right, up
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
      const Vec3 n = f[0], r = f[1], u = f[2];
      auto corner = [&](float a, float b, float tu, float tv) {
        const Vec3 p = n + r * a + u * b;
        v.push_back({p.x * 0.8f, p.y * 0.8f, p.z * 0.8f, n.x, n.y, n.z, tu, tv});
      };
      // Clockwise seen from outside: the front faces Direct3D keeps under CCW culling.
      corner(-1, 1, 0, 0);
      corner(1, 1, 1, 0);
      corner(-1, -1, 0, 1);
      corner(-1, -1, 0, 1);
      corner(1, 1, 1, 0);
      corner(1, -1, 1, 1);
    }
    dev.SetFVF(Fvf::XYZ | Fvf::Normal | Fvf::Tex1);
    dev.DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(v.size() / 3), v.data(), sizeof v[0]);
  }

  void FillSprites(float w, float h, float t) {
    void* p = nullptr;
    // Discard hands back memory whose old contents are undefined, so the loop has to write all 96
    // vertices. If the lock fails, nothing is written.
    if (Failed(sprites_->Lock(0, 0, &p, Lock::Discard))) return;
    auto* v = static_cast<PctVertex*>(p);
    for (int k = 0; k < kSprites; ++k) {
      const float phase = static_cast<float>(k) / kSprites * 2 * kPi;
      // x stays between 0.32 w and 0.92 w, y between 0.12 h and 0.88 h, and the half size s
      // between 0.03 h and 0.09 h, so a sprite never collapses. At 640 x 360 and t = 0, sprite 0
      // sits at (588.8, 180) with s = 21.6.
      const float cx = w * (0.62f + 0.3f * std::cos(phase + t * 0.5f));
      const float cy = h * (0.5f + 0.38f * std::sin(phase * 2 + t * 0.8f));
      const float s = h * (0.06f + 0.03f * std::sin(phase * 3 + t));
      const float a = phase + t * 2.0f;
      const Vec3 ax{std::cos(a) * s, std::sin(a) * s, 0}, ay{-std::sin(a) * s, std::cos(a) * s, 0};
      const Vec3 c{cx, cy, 0.5f};
      const Color col = ColorRgba(0.6f + 0.4f * std::sin(phase), 0.7f, 0.6f + 0.4f * std::cos(phase), 0.85f);
      const Vec3 c0 = c - ax - ay;
      const Vec3 pts[4] = {c0 + ay * 2, c0, c0 + ax * 2 + ay * 2, c0 + ax * 2};
      const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (int i = 0; i < 4; ++i) v[4 * k + i] = {pts[i].x, pts[i].y, pts[i].z, col, uv[i][0], uv[i][1]};
    }
    sprites_->Unlock();
  }

  std::shared_ptr<Texture> sprite_;
  std::shared_ptr<VertexBuffer> sprites_;
  std::shared_ptr<IndexBuffer> indices_;
};

// What the window shows, as an image.
bool CaptureWindow(Display* dpy, Window win, uint32_t w, uint32_t h, Bitmap* out) {
  XImage* img = XGetImage(dpy, win, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return false;
  out->width = w;
  out->height = h;
  out->bgra.resize(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Blue is taken from the low byte and red from bits 16 to 23, so 0x102040 is stored as 40,
      // 20, 10, FF. Alpha is set opaque and not read from the pixel.
      const unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      uint8_t* d = &out->bgra[(static_cast<size_t>(y) * w + x) * 4];
      d[0] = static_cast<uint8_t>(p & 0xFF);
      d[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
      d[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
      d[3] = 0xFF;
    }
  }
  XDestroyImage(img);
  return true;
}

// Returns 0 when the picture was written, 1 when it could not be captured or written, and 2 when
// the display, device or scene could not be set up.
int Run(const Options& o) {
  PresentParameters pp;
  pp.back_buffer_width = o.width * o.scale;
  pp.back_buffer_height = o.height * o.scale;
  pp.presentation_interval = 0;
  Display* dpy = nullptr;
  Window win = 0;
  DeviceTarget target;
  if (o.window) {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
      std::fprintf(stderr, "vellumine-gfx-demo: cannot open the X display\n");
      return 2;
    }
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, o.width, o.height, 0, 0, 0);
    XStoreName(dpy, win, "vellumine-gfx-demo");
    // StructureNotifyMask has to be selected before the window is mapped, or the MapNotify that
    // the loop below waits for would never arrive.
    XSelectInput(dpy, win, StructureNotifyMask | ExposureMask);
    XMapWindow(dpy, win);
    for (XEvent e;;) {
      XNextEvent(dpy, &e);
      if (e.type == MapNotify) break;
    }
    target.kind = DeviceTarget::Kind::X11Window;
    target.x11_display = dpy;
    target.x11_window = win;
    // XCreateSimpleWindow copies the visual of its parent, here the root window, so the screen's
    // default visual is the one this window has.
    target.x11_visual_id = XVisualIDFromVisual(DefaultVisual(dpy, DefaultScreen(dpy)));
  }
  std::string err;
  auto dev = Device::Create(target, pp, &err);
  if (!dev) {
    std::fprintf(stderr, "vellumine-gfx-demo: no device: %s\n", err.c_str());
    if (dpy) XCloseDisplay(dpy);
    return 2;
  }
  std::fprintf(stderr, "vellumine-gfx-demo: %s\n", dev->GetRendererName().c_str());
  Scene scene;
  if (!scene.Create(*dev)) {
    std::fprintf(stderr, "vellumine-gfx-demo: cannot create the scene's resources\n");
    return 2;
  }
  for (int f = 0; f < o.frames; ++f) {
    scene.Render(*dev, f);
    dev->Present();
  }
  Bitmap img;
  bool ok = false;
  if (o.window) {
    // Requests still buffered on this connection are sent and carried out before the window is
    // read.
    XSync(dpy, False);
    ok = CaptureWindow(dpy, win, o.width, o.height, &img);
  } else {
    ok = Succeeded(dev->ReadBackBuffer(&img));
  }
  ok = ok && WritePng(img, o.out);
  // The device was created on this window and display, so it is released before they are
  // destroyed.
  dev.reset();
  if (dpy) {
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }
  if (!ok) {
    std::fprintf(stderr, "vellumine-gfx-demo: cannot write %s\n", o.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: vellumine-gfx-demo [--window | --headless] [--size WxH] [--scale K] [--frames N] [--out FILE]\n");
    return 64;
  }
  return Run(o);
}
