#pragma once
// The frame path every host shares: the player on the desktop (ScenePlayer)
// and the headless renderer (SceneRunner, `vellumine --render`) both drive
// their scene through one FrameDriver.
//
//   FrameDriver driver(device);            // owns the scene context and its view manager
//   driver.SetResources(document.resources.get());
//   driver.Start(root);                    // scene size, prepared slides, picture position
//   per frame:
//     driver.Update(show time);            // the root's Update
//     driver.Draw(overlay);                // every monitor's scene, the overlay, Present
//
// The context it owns is what the scene runs in: the device, the view
// manager, the resources, the scene size, the canvas placement, and the
// window-to-scene mapping for pointer input. The driver and the root must
// outlive each other's use: Stop (or the driver's end) before the root goes.
// Render thread only.
#include <functional>

#include "canvas/view_manager.h"
#include "platform/gfx/device.h"
#include "platform/win/monitors.h"
#include "scene/scene_context.h"
#include "slides/slide_show.h"

namespace vel {

class DS_2D_Light;
class SceneResources;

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

// Draws the desktop icons (or whatever a host lays over the scene) with the
// current canvas, after every monitor's scene.
using FrameOverlay = std::function<void(DS_2D_Light&)>;

// One frame on the context's device: begin the scene, clear to opaque black,
// then with two or more monitors in Fit or Fill the root once per monitor
// (pass 1, clipped in Fit) and the fade overlay once after them, otherwise
// once (pass 0, which draws the fade overlay itself); then `overlay` with the
// current canvas; end the scene. False without a device or a root, or when
// the scene could not begin.
bool RenderMonitors(SceneContext& context, DS_SlideShow_Light* root, const MonitorLayout& layout,
                    int picturePosition, const FrameOverlay& overlay = nullptr);

class FrameDriver {
 public:
  explicit FrameDriver(gfx::Device& device);
  FrameDriver(const FrameDriver&) = delete;
  FrameDriver& operator=(const FrameDriver&) = delete;

  // The resources links resolve against (null: none); set before Start.
  void SetResources(SceneResources* resources) { context_.resources = resources; }
  // The scene size := the back buffer's size; the root's slides are
  // prepared in the context (audio files go to `sink`) and take the
  // picture position. The root is driven from now on.
  void Start(DS_SlideShow_Light& root, const AudioFileSink& sink = nullptr);
  // Forgets the root (it is about to go).
  void Stop() { root_ = nullptr; }
  // The root's Update at show time t (nothing without a root).
  void Update(float showTime);
  // RenderMonitors, then Present. True when the scene was drawn.
  bool Draw(const FrameOverlay& overlay = nullptr);

  void SetPicturePosition(int mode);
  int PicturePosition() const { return picturePosition_; }
  void SetLayout(MonitorLayout layout) { layout_ = std::move(layout); }
  const MonitorLayout& Layout() const { return layout_; }
  SceneContext& Context() { return context_; }
  ViewManager& View() { return view_; }
  DS_SlideShow_Light* Root() const { return root_; }

 private:
  gfx::Device& device_;
  ViewManager view_;
  SceneContext context_;
  MonitorLayout layout_;
  int picturePosition_ = 1;
  DS_SlideShow_Light* root_ = nullptr;
};

}  // namespace vel
