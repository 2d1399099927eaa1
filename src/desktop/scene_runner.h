#pragma once
// Drives a slide show root on a device the caller created: the frame work of
// the render host, without a window or a frame driver. Used headless by the
// tests and by `vellumine --render`; the render host reuses RenderMonitors.
//
//   SceneRunner runner(*device, root);
//   runner.Start();                       // scene size, prepared slides
//   for (n = 0; n < frames; ++n) {
//     runner.Update(n);                   // show time n / fps
//     runner.RenderFrame();               // clear, root Render, present
//     runner.WriteFrame(path);            // the back buffer as PNG
//   }
//
// The runner makes its device the current one (gfx::CurrentDevice) for its
// lifetime and puts the previous one back when destroyed. Render thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/device.h"
#include "platform/win/monitors.h"
#include "slides/slide_show.h"

namespace vel {

class DS_2D_Light;

// Where the scene is shown: the monitors and the player window in
// virtual-screen pixels, and K, the back buffer's size over the window's.
struct MonitorLayout {
  win::MonitorList monitors;
  win::Rect window;
  float backBufferScale = 1.0f;
};

// The view of one monitor: SetMonitorView(scale, offset, 0), and in Fit the
// two clip planes (world space, which is back-buffer pixels) that cut the
// bars at the monitor's edges. `edges` are four planes that keep the
// monitor's own rectangle: a picture larger than its monitor (Fill) and items
// reaching past the picture (Fit) would otherwise spill onto the neighbouring
// monitor, which was drawn before.
struct MonitorView {
  float scale = 1.0f;
  float offset = 0.0f;
  bool clip = false;
  float planes[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  float edges[4][4] = {};
};

// The view of `monitor` for a picture of aspect sceneAspect (width / height)
// in picture position Fill (2) or Fit (1); any other position gives the
// plain view. A picture without area counts as having the monitor's aspect.
MonitorView ComputeMonitorView(const win::Rect& monitor, const win::Rect& window, float sceneAspect,
                               int picturePosition, float backBufferScale);

// One frame of the render host: begin the scene, clear to opaque black, then
// with two or more monitors in Fit or Fill the root once per monitor (pass 1,
// clipped in Fit) and the fade overlay once after them, otherwise once
// (pass 0, which draws the fade overlay itself); then `overlay` (the desktop
// icons) with the current canvas; end the scene. False without a root or
// when the scene could not begin.
bool RenderMonitors(gfx::Device& device, DS_SlideShow_Light* root, const MonitorLayout& layout,
                    int picturePosition, const std::function<void(DS_2D_Light&)>& overlay = nullptr);

class SceneRunner {
 public:
  SceneRunner(gfx::Device& device, DS_SlideShow_Light& root, double fps = 30.0);
  ~SceneRunner();
  SceneRunner(const SceneRunner&) = delete;
  SceneRunner& operator=(const SceneRunner&) = delete;

  // The scene size := the back buffer's size, then the slides are prepared
  // (audio files go to `sink`) and take the picture position.
  void Start(const AudioFileSink& sink = nullptr);
  // The root's Update with the time of frame n: n / fps seconds.
  void Update(std::uint64_t frame);
  // RenderMonitors on the layout (one monitor covering the back buffer
  // unless SetLayout gave another), then Present.
  bool RenderFrame();
  // Reads the back buffer and writes it as a PNG file.
  bool WriteFrame(const std::string& path);
  // Frames 0 .. count - 1: update, render and write each as
  // dir/frame_NNNNN.png. False at the first frame that fails.
  bool Run(std::uint32_t count, const std::string& dir);

  float FrameTime(std::uint64_t frame) const;
  void SetPicturePosition(int mode);
  int PicturePosition() const { return picturePosition_; }
  void SetLayout(MonitorLayout layout) { layout_ = std::move(layout); }
  const MonitorLayout& Layout() const { return layout_; }

 private:
  gfx::Device& device_;
  DS_SlideShow_Light& root_;
  double fps_;
  int picturePosition_ = 1;
  MonitorLayout layout_;
  gfx::Device* previousDevice_;
};

}  // namespace vel
