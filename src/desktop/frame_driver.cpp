#include "desktop/frame_driver.h"

#include "canvas/canvas.h"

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

bool RenderMonitors(SceneContext& context, DS_SlideShow_Light* root, const MonitorLayout& layout,
                    int picturePosition, const FrameOverlay& overlay) {
  if (!root || !context.device || !context.view) return false;
  gfx::Device& device = *context.device;
  const bool begun = gfx::Succeeded(device.BeginScene());
  if (begun) {
    device.Clear(0, nullptr, gfx::Clear::Target | gfx::Clear::ZBuffer, kOpaqueBlack, 1.0f, 0);
    ViewManager& vm = *context.view;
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
        root->Render(context, 1);
        device.SetRenderState(gfx::RenderState::ClipPlaneEnable, 0);
      }
      // Once over the whole back buffer: drawn per monitor it would darken
      // the monitors drawn first again and again.
      root->DrawFadeOverlay();
    } else {
      vm.SetMonitorView(1.0f, 0.0f, 0.0f);
      root->Render(context, 0);
    }
    canvas = CurrentCanvas(*root);
    if (overlay && canvas) overlay(*canvas);
  }
  device.EndScene();
  return begun;
}

FrameDriver::FrameDriver(gfx::Device& device) : device_(device) {
  view_.device = &device_;
  context_.device = &device_;
  context_.view = &view_;
  // Window points are back-buffer points over K.
  context_.windowToScene = [this](float x, float y) {
    const float k = layout_.backBufferScale;
    return view_.TargetToScene(x * k, y * k);
  };
  const gfx::PresentParameters& pp = device_.GetPresentParameters();
  win::Monitor monitor;
  monitor.handle = 1;
  monitor.rect = {0, 0, static_cast<int>(pp.back_buffer_width), static_cast<int>(pp.back_buffer_height)};
  layout_.monitors = {monitor};
  layout_.window = monitor.rect;
}

void FrameDriver::Start(DS_SlideShow_Light& root, const AudioFileSink& sink) {
  root_ = &root;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  BackBufferSize(&device_, &w, &h);
  context_.sceneSize = {w, h};
  root.PrepareSlides(context_, sink);
  root.SetPicturePosition(picturePosition_);
}

void FrameDriver::Update(float showTime) {
  if (root_) root_->Update(context_, showTime);
}

bool FrameDriver::Draw(const FrameOverlay& overlay) {
  const bool drawn = RenderMonitors(context_, root_, layout_, picturePosition_, overlay);
  return gfx::Succeeded(device_.Present()) && drawn;
}

void FrameDriver::SetPicturePosition(int mode) {
  picturePosition_ = mode;
  if (root_) root_->SetPicturePosition(mode);
}

}  // namespace vel
