#pragma once
// The view manager: the transforms that put the wallpaper picture and all
// that is drawn over it onto the render target.
//
//   fitMatrix        picture pixels -> target pixels, the picture fitted with
//                    its aspect kept (letterboxed)
//   positionMatrix   the user's picture position (Stretch, Fit, Fill) as a
//                    scaling about the picture centre
//   cameraMatrix     the current background camera's zoom and pan
//   monitorMatrix    the render host's view of one monitor
//
// Every canvas draw sets its world transform through SetWorld:
//   WORLD = M x (monitor x camera, left out in composition mode 3) x position x fit
// VIEW looks down +z from (0, 0, -1) and PROJECTION maps target pixels (y down)
// to clip space. All matrices are row-vector matrices (p x M; in A x B, A first).
//
// The host owns one per scene and hands it down in the scene context. It
// also owns the four border quads that cover everything outside the picture
// in Fit mode. Render thread only. Drawing goes to `device`; without one the
// matrices are still computed and nothing is drawn.
#include <array>
#include <cstdint>
#include <memory>

#include "docres/file_link.h"
#include "geometry/mesh.h"
#include "geometry/vertex_types.h"
#include "platform/gfx/math.h"

namespace vel {

namespace gfx {
class Device;
class Texture;
}  // namespace gfx

class SceneResources;

// The picture a canvas shows: its texture (first frame of the picture) and
// its own size in pixels. Only width and height matter to the view manager.
struct CanvasPicture {
  std::shared_ptr<gfx::Texture> texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float heightOverWidth = 1.0f;
};

// Picture positions (the view manager's `mode`).
namespace PicturePosition {
constexpr int Stretch = 0;
constexpr int Fit = 1;
constexpr int Fill = 2;
constexpr int Composition = 3;  // drawing into the canvas's render targets
}  // namespace PicturePosition

// The largest rectangle of height / width ratio g centred in a w x h target
// (single precision): the picture's fitted rectangle.
struct FitRect {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};
FitRect FitPictureRect(float g, float w, float h);

class ViewManager {
 public:
  ViewManager();
  ViewManager(const ViewManager&) = delete;
  ViewManager& operator=(const ViewManager&) = delete;

  // Fits a picture of picture.width x picture.height into a w x h target in
  // `mode`, rebuilds the projection, the fit and position matrices and the
  // border quads' positions, and applies view and projection to the device.
  // keepSize is accepted for callers that draw into a target of their own;
  // the factors come out the same either way. A zero target size changes
  // nothing; a picture without area is fitted as if it filled the target.
  void SetupView(const CanvasPicture& picture, int w, int h, int mode, bool keepSize);

  // Device WORLD := m x (monitor x camera unless mode 3) x position x fit.
  void SetWorld(const gfx::Matrix& m) const;
  // Device WORLD := worldMatrix (identity), VIEW, PROJECTION.
  void ApplyViewProjection() const;
  // world x (monitor x camera unless mode 3) x position x fit x view x projection.
  gfx::Matrix WorldViewProjection(const gfx::Matrix& world) const;
  // A point of the render target (pixels) in picture pixels: the inverse of
  // what SetWorld puts a picture point through.
  gfx::Vec2 TargetToScene(float x, float y) const;
  // (position x fit in mode 3, else fit) x view x projection.
  gfx::Matrix EffectViewProjection() const;

  // Zoom z about the picture centre, panned by x, y in -1..1 towards the edges.
  void SetCamera(float z, float x, float y);
  // Scaling by s about the picture centre, then a shift by x picture widths
  // and y picture heights.
  void SetMonitorView(float s, float x, float y);

  // With C = (monitor x camera when withMonitor, else camera) x position:
  // C11, C22, C41 / C11, C42 / C22.
  float ViewScaleX(bool withMonitor) const;
  float ViewScaleY(bool withMonitor) const;
  float ViewOffsetX(bool withMonitor) const;
  float ViewOffsetY(bool withMonitor) const;

  // Rebuilds the four border quads (left, right, top, bottom) and gives each
  // the link's texture (the first frame of its texture set). Without a
  // device nothing is built; without resources the quads keep their texture.
  void SetBorderTexture(const DS_ImageFileLink& link, SceneResources* resources);
  // Draws the four border quads.
  void DrawBorders() const;

  // The translation that makes a scaling by (sx, sy) keep the picture centre:
  // ((1 - sx) x 0.5 x Wp / sx, (1 - sy) x 0.5 x Hp / sy).
  gfx::Vec2 CentreOffsets(float sx, float sy) const;

  gfx::Device* device = nullptr;  // where the view is applied and the borders drawn
  gfx::Matrix fitMatrix;
  gfx::Matrix positionMatrix;
  gfx::Matrix worldMatrix;
  gfx::Matrix viewMatrix;
  gfx::Matrix projectionMatrix;
  gfx::Vec2 positionScaleInverse{1.0f, 1.0f};
  gfx::Vec2 positionOffset{0.0f, 0.0f};
  float monitorScale = 1.0f;
  gfx::Vec2 monitorOffset{0.0f, 0.0f};
  gfx::Matrix cameraMatrix;
  gfx::Matrix monitorMatrix;
  std::array<TexturedMesh<PT>, 4> borders;
  int mode = PicturePosition::Fit;
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
  float fitScaleX = 1.0f;
  float fitScaleY = 1.0f;
  float pictureRatio = 0.0f;
  std::int32_t fitLeft = 0;
  std::int32_t fitTop = 0;
  std::int32_t fitRight = 0;
  std::int32_t fitBottom = 0;

 private:
  // monitor x camera, or identity in composition mode.
  gfx::Matrix ViewPart() const;
  gfx::Matrix ViewScaleMatrix(bool withMonitor) const;
  void WriteBorderPositions();

  // The border quads' corner positions of the last SetupView, in picture pixels.
  std::array<std::array<gfx::Vec2, 4>, 4> borderCorners_{};
};

}  // namespace vel
