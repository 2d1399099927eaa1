/*
 * Computes the chain of matrices that carries a picture point to the render target, and fills and
 * draws the border quads around the picture. SetupView comes first: it sets the picture size, the
 * fit and the position, which SetCamera and SetMonitorView then read. Those two must be called
 * again after a new SetupView, because it leaves their matrices as they were. Each matrix here
 * translates first and scales second, so translations are in units from before the scaling.
 */
#include "canvas/view_manager.h"

#include <algorithm>

#include "canvas/draw_presets.h"
#include "docres/scene_resources.h"
#include "platform/gfx/device.h"

namespace vel {

namespace {

gfx::Matrix ZeroMatrix() {
  gfx::Matrix m;
  for (auto& row : m.m) std::fill(std::begin(row), std::end(row), 0.0f);
  return m;
}

}  // namespace

// Compares the target's height / width with g to see which side limits the picture. A 1000 x 500
// picture (g = 0.5) in 1920 x 1080 (0.5625) takes the full width: height 960, top 60. A square one
// (g = 1) takes the full height: width 1080, left 420. The caller must pass non-zero g and w.
FitRect FitPictureRect(float g, float w, float h) {
  FitRect r;
  if (h / w < g) {
    r.width = h / g;
    r.left = (w - r.width) * 0.5f;
    r.height = h;
  } else {
    r.height = w * g;
    r.top = (h - r.height) * 0.5f;
    r.width = w;
  }
  return r;
}

ViewManager::ViewManager()
    : viewMatrix(gfx::MatrixLookAtLH({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})),
      projectionMatrix(ZeroMatrix()) {}

// The offset is added before scaling, so the centre c must satisfy (c + offset) * s = c. For a
// width of 1000 and s = 2 the offset is -250, and (500 - 250) * 2 = 500. A zero factor would
// divide by zero.
gfx::Vec2 ViewManager::CentreOffsets(float sx, float sy) const {
  const auto wp = static_cast<float>(pictureWidth);
  const auto hp = static_cast<float>(pictureHeight);
  return {(1.0f - sx) * 0.5f * wp / sx, (1.0f - sy) * 0.5f * hp / sy};
}

void ViewManager::SetupView(const CanvasPicture& picture, int w, int h, int newMode, bool /*keepSize*/) {
  if (w <= 0 || h <= 0) return;
  mode = newMode;
  pictureWidth = picture.width;
  pictureHeight = picture.height;

  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  // A picture without area has no aspect: fit it as if it were the target.
  const bool hasArea = pictureWidth != 0 && pictureHeight != 0;
  const float wp = hasArea ? static_cast<float>(pictureWidth) : fw;
  const float hp = hasArea ? static_cast<float>(pictureHeight) : fh;
  const FitRect r = FitPictureRect(hp / wp, fw, fh);
  fitLeft = static_cast<std::int32_t>(r.left);
  fitTop = static_cast<std::int32_t>(r.top);
  fitRight = static_cast<std::int32_t>(r.left + r.width);
  fitBottom = static_cast<std::int32_t>(r.top + r.height);
  // Picture pixels per target pixel, taken along the side that fills the target. For 1000 x 500 in
  // 1920 x 1080 that is 1000 / 1920, so fitMatrix scales both axes by 1.92.
  pictureRatio = r.width != fw ? hp / fh : wp / fw;

  // Border quads in picture pixels, reaching three times the larger side out.
  const float m = 3.0f * std::max(static_cast<float>(pictureWidth), static_cast<float>(pictureHeight));
  const auto pw = static_cast<float>(pictureWidth);
  const auto ph = static_cast<float>(pictureHeight);
  borderCorners_ = {{
      {{{-m, ph}, {-m, 0.0f}, {0.0f, ph}, {0.0f, 0.0f}}},
      {{{pw, ph}, {pw, 0.0f}, {pw + m, ph}, {pw + m, 0.0f}}},
      {{{-m, 0.0f}, {-m, -m}, {pw + m, 0.0f}, {pw + m, -m}}},
      {{{-m, ph + m}, {-m, ph}, {pw + m, ph + m}, {pw + m, ph}}},
  }};
  WriteBorderPositions();

  projectionMatrix = gfx::MatrixOrthoOffCenterLH(0.0f, fw, fh, 0.0f, -5000.0f, 5000.0f);
  fitScaleX = fw / r.width;
  fitScaleY = fh / r.height;
  fitMatrix = gfx::MatrixScaling(1.0f / pictureRatio, 1.0f / pictureRatio, 1.0f) *
              gfx::MatrixTranslation(r.left, r.top, 0.0f);
  ApplyViewProjection();

  // The factors undo the fit's margins: with top 60 and height 960, sy = (120 + 960) / 960 =
  // 1.125. Stretch applies that to y alone, while Fill uses it for both axes and so crops the
  // sides. Fit keeps 1.
  float sx = 1.0f;
  float sy = 1.0f;
  if (mode == PicturePosition::Stretch || mode == PicturePosition::Composition) {
    sx = (2.0f * r.left + r.width) / r.width;
    sy = (2.0f * r.top + r.height) / r.height;
  } else if (mode == PicturePosition::Fill) {
    sx = sy = r.left == 0.0f ? (2.0f * r.top + r.height) / r.height : (2.0f * r.left + r.width) / r.width;
  }
  positionOffset = CentreOffsets(sx, sy);
  positionScaleInverse = {1.0f / sx, 1.0f / sy};
  positionMatrix = gfx::MatrixTranslation(positionOffset.x, positionOffset.y, 0.0f) * gfx::MatrixScaling(sx, sy, 1.0f);
}

gfx::Matrix ViewManager::ViewPart() const {
  if (mode == PicturePosition::Composition) return gfx::Matrix{};
  return monitorMatrix * cameraMatrix;
}

void ViewManager::SetWorld(const gfx::Matrix& m) const {
  if (!device) return;
  device->SetTransform(gfx::TransformState::World, m * ViewPart() * positionMatrix * fitMatrix);
}

void ViewManager::ApplyViewProjection() const {
  if (!device) return;
  device->SetTransform(gfx::TransformState::World, worldMatrix);
  device->SetTransform(gfx::TransformState::View, viewMatrix);
  device->SetTransform(gfx::TransformState::Projection, projectionMatrix);
}

gfx::Matrix ViewManager::WorldViewProjection(const gfx::Matrix& world) const {
  return world * ViewPart() * positionMatrix * fitMatrix * viewMatrix * projectionMatrix;
}

gfx::Vec2 ViewManager::TargetToScene(float x, float y) const {
  // Every matrix of the chain is a scaling and a translation.
  const gfx::Matrix m = ViewPart() * positionMatrix * fitMatrix;
  const float sx = m.m[0][0], sy = m.m[1][1];
  if (sx == 0.0f || sy == 0.0f) return {x, y};
  return {(x - m.m[3][0]) / sx, (y - m.m[3][1]) / sy};
}

gfx::Matrix ViewManager::EffectViewProjection() const {
  const gfx::Matrix base = mode == PicturePosition::Composition ? positionMatrix * fitMatrix : fitMatrix;
  return base * viewMatrix * projectionMatrix;
}

// With x = 0 the zoom is centred; x = -1 puts the picture's left edge on the target's left edge,
// and x = 1 does the same on the right. The terms u and v account for the margin or crop of
// position and fit. With no margin, width 1000 and z = 2, the shift runs from 0 through -250 to
// -500. z must not be zero.
void ViewManager::SetCamera(float z, float x, float y) {
  const gfx::Vec2 d = CentreOffsets(z, z);
  const gfx::Matrix p = positionMatrix * fitMatrix;
  const float u = p.m[3][0] / p.m[0][0] / z;
  const float v = p.m[3][1] / p.m[1][1] / z;
  cameraMatrix = gfx::MatrixTranslation((u + d.x) * (x + 1.0f) - u, (v + d.y) * (y + 1.0f) - v, 0.0f) *
                 gfx::MatrixScaling(z, z, 1.0f);
}

void ViewManager::SetMonitorView(float s, float x, float y) {
  const gfx::Vec2 d = CentreOffsets(s, s);
  // The shift is added before the scaling, so on screen it grows with s: for width 1000, s = 2 and
  // x = 0.25, tx = -250 + 250 = 0, and the centre moves from 500 to 1000.
  const float tx = d.x + x * static_cast<float>(pictureWidth);
  const float ty = d.y + y * static_cast<float>(pictureHeight);
  monitorScale = s;
  monitorOffset = {tx, ty};
  monitorMatrix = gfx::MatrixTranslation(tx, ty, 0.0f) * gfx::MatrixScaling(s, s, 1.0f);
}

gfx::Matrix ViewManager::ViewScaleMatrix(bool withMonitor) const {
  return (withMonitor ? monitorMatrix * cameraMatrix : cameraMatrix) * positionMatrix;
}

float ViewManager::ViewScaleX(bool withMonitor) const { return ViewScaleMatrix(withMonitor).m[0][0]; }
float ViewManager::ViewScaleY(bool withMonitor) const { return ViewScaleMatrix(withMonitor).m[1][1]; }
float ViewManager::ViewOffsetX(bool withMonitor) const {
  const gfx::Matrix c = ViewScaleMatrix(withMonitor);
  // Dividing by the scale gives the offset o of the form (x + o) * scale.
  return c.m[3][0] / c.m[0][0];
}
float ViewManager::ViewOffsetY(bool withMonitor) const {
  const gfx::Matrix c = ViewScaleMatrix(withMonitor);
  return c.m[3][1] / c.m[1][1];
}

void ViewManager::SetBorderTexture(const DS_ImageFileLink& link, SceneResources* resources) {
  const TextureSet* set = resources ? &resources->GetTextureSet(link) : nullptr;
  for (TexturedMesh<PT>& quad : borders) {
    if (!quad.Create(device, 4)) continue;
    quad.primitiveType = gfx::PrimitiveType::TriangleStrip;
    quad.primitiveCount = 2;
    // Without resources the old texture stays, but an empty set clears it.
    if (set) quad.texture = set->textures.empty() ? nullptr : set->textures.front();
  }
  WriteBorderPositions();
}

void ViewManager::WriteBorderPositions() {
  static constexpr float kU[4] = {1.0f, 0.0f, 1.0f, 0.0f};
  static constexpr float kV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  for (std::size_t q = 0; q < borders.size(); ++q) {
    TexturedMesh<PT>& quad = borders[q];
    if (!quad.Lock()) continue;
    for (std::size_t i = 0; i < 4; ++i) {
      quad.vertices[i] = PT{borderCorners_[q][i].x, borderCorners_[q][i].y, 0.0f, kU[i], kV[i]};
    }
    quad.Unlock();
  }
}

void ViewManager::DrawBorders() const {
  if (!device) return;
  ApplyViewProjection();
  // This must follow ApplyViewProjection, which sets WORLD to worldMatrix. The first quad's world
  // serves all four.
  SetWorld(borders[0].world);
  draw_presets::Apply(*device, draw_presets::kBorders);
  for (const TexturedMesh<PT>& quad : borders) {
    if (!quad.vertexBuffer) continue;
    device->SetTexture(0, quad.texture.get());
    quad.Bind(*device);
    quad.Draw(*device);
  }
}

}  // namespace vel
