#include "desktop/scene_runner.h"

#include <cstdio>
#include <filesystem>

#include "canvas/canvas.h"
#include "canvas/view_manager.h"
#include "platform/gfx/current_device.h"
#include "platform/gfx/bitmap.h"
#include "scene/scene_size.h"

namespace vel {

namespace {

constexpr gfx::Color kOpaqueBlack = 0xFF000000;

DS_2D_Light* CurrentCanvas(DS_SlideShow_Light& root) {
  return root.currentSlide ? root.currentSlide->canvas.get() : nullptr;
}

// Keeps points with dot(plane, (x, y, z, 1)) >= 0.
void KeepAbove(float* plane, float nx, float ny, float limit) {
  plane[0] = nx;
  plane[1] = ny;
  plane[2] = 0.0f;
  plane[3] = -limit * (nx + ny);  // nx, ny are +-1 on one axis
}

}  // namespace

MonitorView ComputeMonitorView(const win::Rect& monitor, const win::Rect& window, float sceneAspect,
                               int picturePosition, float k) {
  MonitorView view;
  const auto mw = static_cast<float>(monitor.Width());
  const auto mh = static_cast<float>(monitor.Height());
  const auto ww = static_cast<float>(window.Width());
  const auto wh = static_cast<float>(window.Height());
  if (mw <= 0.0f || mh <= 0.0f || ww <= 0.0f || wh <= 0.0f) return view;
  const float ma = mw / mh;
  const float sa = sceneAspect > 0.0f ? sceneAspect : ma;
  // Centres halved in integers, as the monitor and window rectangles are.
  const auto wcx = static_cast<float>((window.left + window.right) / 2);
  const auto mcx = static_cast<float>((monitor.left + monitor.right) / 2);
  // The monitor's edges relative to the window, which the back buffer covers.
  const auto left = static_cast<float>(monitor.left - window.left);
  const auto right = static_cast<float>(monitor.right - window.left);
  const auto top = static_cast<float>(monitor.top - window.top);
  const auto bottom = static_cast<float>(monitor.bottom - window.top);
  KeepAbove(view.edges[0], 1.0f, 0.0f, k * left);
  KeepAbove(view.edges[1], -1.0f, 0.0f, k * right);
  KeepAbove(view.edges[2], 0.0f, 1.0f, k * top);
  KeepAbove(view.edges[3], 0.0f, -1.0f, k * bottom);
  if (picturePosition == PicturePosition::Fill) {
    view.scale = mw / ww;
    view.offset = (mcx - wcx) / mw;
    // A picture wider than the monitor grows by sa / ma to cover its height.
    // The offset is scaled with the picture, so it shrinks by the same factor
    // to keep the picture centred on the monitor (as Fit does for its bars).
    if (sa > ma) {
      view.scale *= sa / ma;
      view.offset *= ma / sa;
    }
  } else if (picturePosition == PicturePosition::Fit) {
    view.clip = true;
    if (sa > ma) {  // bars above and below
      view.scale = mw / (wh * sa);
      view.offset = (mcx - wcx) / mw;
      const float bar = (mh - mw / sa) * 0.5f;
      KeepAbove(view.planes[0], 0.0f, 1.0f, k * (top + bar));
      KeepAbove(view.planes[1], 0.0f, -1.0f, k * (bottom - bar));
    } else {  // bars left and right
      view.scale = mh / wh;
      view.offset = (mcx - wcx) / mw * ma / sa;
      const float bar = (mw - sa * mh) * 0.5f;
      KeepAbove(view.planes[0], 1.0f, 0.0f, k * (left + bar));
      KeepAbove(view.planes[1], -1.0f, 0.0f, k * (right - bar));
    }
  }
  return view;
}

bool RenderMonitors(gfx::Device& device, DS_SlideShow_Light* root, const MonitorLayout& layout,
                    int picturePosition, const std::function<void(DS_2D_Light&)>& overlay) {
  if (!root) return false;
  const bool begun = gfx::Succeeded(device.BeginScene());
  if (begun) {
    device.Clear(0, nullptr, gfx::Clear::Target | gfx::Clear::ZBuffer, kOpaqueBlack, 1.0f, 0);
    ViewManager& vm = *ViewManager::Current();
    DS_2D_Light* canvas = CurrentCanvas(*root);
    if (layout.monitors.size() >= 2 && picturePosition != PicturePosition::Stretch) {
      float sceneAspect = 0.0f;
      if (canvas && canvas->ImageHeight() != 0) {
        sceneAspect = static_cast<float>(canvas->ImageWidth()) / static_cast<float>(canvas->ImageHeight());
      }
      for (const win::Monitor& monitor : layout.monitors) {
        const MonitorView view =
            ComputeMonitorView(monitor.rect, layout.window, sceneAspect, picturePosition, layout.backBufferScale);
        // Planes 2 to 5 keep the monitor's rectangle; 0 and 1 cut Fit's bars.
        for (std::uint32_t i = 0; i < 4; ++i) device.SetClipPlane(2 + i, view.edges[i]);
        if (view.clip) {
          device.SetClipPlane(0, view.planes[0]);
          device.SetClipPlane(1, view.planes[1]);
        }
        device.SetRenderState(gfx::RenderState::ClipPlaneEnable, view.clip ? 0x3Fu : 0x3Cu);
        vm.SetMonitorView(view.scale, view.offset, 0.0f);
        root->Render(1);
        device.SetRenderState(gfx::RenderState::ClipPlaneEnable, 0);
      }
      // Once over the whole back buffer: drawn per monitor it would darken
      // the monitors drawn first again and again.
      root->DrawFadeOverlay();
    } else {
      vm.SetMonitorView(1.0f, 0.0f, 0.0f);
      root->Render(0);
    }
    canvas = CurrentCanvas(*root);
    if (overlay && canvas) overlay(*canvas);
  }
  device.EndScene();
  return begun;
}

SceneRunner::SceneRunner(gfx::Device& device, DS_SlideShow_Light& root, double fps)
    : device_(device), root_(root), fps_(fps > 0.0 ? fps : 30.0), previousDevice_(gfx::CurrentDevice()) {
  gfx::SetCurrentDevice(&device_);
  const gfx::PresentParameters& pp = device_.GetPresentParameters();
  win::Monitor monitor;
  monitor.handle = 1;
  monitor.rect = {0, 0, static_cast<int>(pp.back_buffer_width), static_cast<int>(pp.back_buffer_height)};
  layout_.monitors = {monitor};
  layout_.window = monitor.rect;
}

SceneRunner::~SceneRunner() { gfx::SetCurrentDevice(previousDevice_); }

void SceneRunner::Start(const AudioFileSink& sink) {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  BackBufferSize(&w, &h);
  SetSceneSize(w, h);
  // Alpha is never written to the back buffer, as on the desktop.
  device_.SetRenderState(gfx::RenderState::ColorWriteEnable, 7);
  root_.PrepareSlides(sink);
  root_.SetPicturePosition(picturePosition_);
}

float SceneRunner::FrameTime(std::uint64_t frame) const {
  return static_cast<float>(static_cast<double>(frame) / fps_);
}

void SceneRunner::Update(std::uint64_t frame) { root_.Update(FrameTime(frame)); }

void SceneRunner::SetPicturePosition(int mode) {
  picturePosition_ = mode;
  root_.SetPicturePosition(mode);
}

bool SceneRunner::RenderFrame() {
  const bool drawn = RenderMonitors(device_, &root_, layout_, picturePosition_);
  return gfx::Succeeded(device_.Present()) && drawn;
}

bool SceneRunner::WriteFrame(const std::string& path) {
  gfx::Bitmap image;
  if (gfx::Failed(device_.ReadBackBuffer(&image))) return false;
  return gfx::WritePng(image, path);
}

bool SceneRunner::Run(std::uint32_t count, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (std::uint32_t n = 0; n < count; ++n) {
    Update(n);
    if (!RenderFrame()) return false;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05u.png", n);
    if (!WriteFrame((std::filesystem::path(dir) / name).string())) return false;
  }
  return true;
}

}  // namespace vel
