/*
 * Checks the matrix chain that carries picture pixels to target pixels and then to clip space,
 * using small pictures whose results can be worked out by hand. SetupView comes first in the
 * tests, because the fit and position matrices come from the picture and target sizes; camera and
 * monitor settings are then layered on top. Matrices use row vectors, so in a product the leftmost
 * matrix acts first: world, monitor, camera, position, fit, view, projection. Most tests need no
 * device; the last two take one from a fixture to look at border vertices and device transforms.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/view_manager.h"
#include "canvas_fixture.h"

namespace vel {
namespace {


CanvasPicture Picture(std::uint32_t w, std::uint32_t h) {
  CanvasPicture p;
  p.width = w;
  p.height = h;
  return p;
}

gfx::Vec3 Map(gfx::Vec3 p, const gfx::Matrix& m) { return gfx::Vec3TransformCoord(p, m); }

// A 1024 x 768 picture in a 1920 x 1080 target: fitted 1440 wide at x 240.
TEST(ViewManager, SetupViewFitsTheWorkedExample) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fit, false);
  EXPECT_EQ(vm.fitLeft, 240);
  EXPECT_EQ(vm.fitTop, 0);
  EXPECT_EQ(vm.fitRight, 1680);
  EXPECT_EQ(vm.fitBottom, 1080);
  // Picture pixels per target pixel, about 0.711, which is the inverse of the 1.40625 fit scale
  // below.
  EXPECT_FLOAT_EQ(vm.pictureRatio, 768.0f / 1080.0f);
  EXPECT_FLOAT_EQ(vm.fitMatrix.m[0][0], 1.40625f);
  EXPECT_FLOAT_EQ(vm.fitMatrix.m[1][1], 1.40625f);
  EXPECT_FLOAT_EQ(vm.fitMatrix.m[3][0], 240.0f);
  EXPECT_FLOAT_EQ(vm.fitMatrix.m[3][1], 0.0f);
  // The gap left after fitting: 1920 / 1440 across and 1080 / 1080 down. The position modes below
  // build their scales from these two factors.
  EXPECT_EQ(vm.fitScaleX, 1.3333334f);
  EXPECT_EQ(vm.fitScaleY, 1.0f);
  EXPECT_EQ(vm.pictureWidth, 1024u);
  EXPECT_EQ(vm.pictureHeight, 768u);

  // View and projection: target pixels, y down, to clip space.
  const gfx::Matrix vp = vm.viewMatrix * vm.projectionMatrix;
  const gfx::Vec3 topLeft = Map({0, 0, 0}, vp);
  const gfx::Vec3 bottomRight = Map({1920, 1080, 0}, vp);
  EXPECT_NEAR(topLeft.x, -1.0f, 1e-6);
  EXPECT_NEAR(topLeft.y, 1.0f, 1e-6);
  EXPECT_NEAR(bottomRight.x, 1.0f, 1e-6);
  EXPECT_NEAR(bottomRight.y, -1.0f, 1e-6);
}

// sx and sy are the scales applied on top of the fit. dx and dy are in picture pixels and act
// before the scale, so keeping the centre fixed needs d = centre x (1 - s) / s. For width 1024 and
// s = 4/3 that is 512 x (-1/3) / (4/3) = -128.
struct PositionCase {
  int mode;
  float sx, sy, dx, dy;
};

class ViewManagerPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ViewManagerPosition, ScalesAboutThePictureCentre) {
  const PositionCase c = GetParam();
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, c.mode, false);
  EXPECT_EQ(vm.mode, c.mode);
  EXPECT_FLOAT_EQ(vm.positionMatrix.m[0][0], c.sx);
  EXPECT_FLOAT_EQ(vm.positionMatrix.m[1][1], c.sy);
  EXPECT_NEAR(vm.positionOffset.x, c.dx, 1e-3);
  EXPECT_NEAR(vm.positionOffset.y, c.dy, 1e-3);
  EXPECT_FLOAT_EQ(vm.positionScaleInverse.x, 1.0f / c.sx);
  EXPECT_FLOAT_EQ(vm.positionScaleInverse.y, 1.0f / c.sy);

  // The picture centre stays at the target centre in every mode.
  const gfx::Matrix pf = vm.positionMatrix * vm.fitMatrix;
  // Position acts before fit, so the centre is given in picture pixels. With Stretch, (512 - 128)
  // x 4/3 = 512 again, and the fit then takes it to 512 x 1.40625 + 240 = 960.
  const gfx::Vec3 centre = Map({512, 384, 0}, pf);
  EXPECT_NEAR(centre.x, 960.0f, 1e-3);
  EXPECT_NEAR(centre.y, 540.0f, 1e-3);
  // Where the picture's corners land.
  const gfx::Vec3 corner = Map({0, 0, 0}, pf);
  // 720 and 540 are half the fitted size. Stretch puts the left edge at 960 - 720 x 4/3 = 0, while
  // Fill also scales the height, so its top edge lands at 540 - 720 = -180, outside the target.
  EXPECT_NEAR(corner.x, 960.0f - 720.0f * c.sx, 1e-2);
  EXPECT_NEAR(corner.y, 540.0f - 540.0f * c.sy, 1e-2);
}

// Stretch and Composition scale each axis by its own gap, Fill uses the larger gap on both axes to
// keep the aspect ratio, and Fit adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, ViewManagerPosition,
    ::testing::Values(PositionCase{PicturePosition::Stretch, 1.3333334f, 1.0f, -128.0f, 0.0f},
                      PositionCase{PicturePosition::Fit, 1.0f, 1.0f, 0.0f, 0.0f},
                      PositionCase{PicturePosition::Fill, 1.3333334f, 1.3333334f, -128.0f, -96.0f},
                      PositionCase{PicturePosition::Composition, 1.3333334f, 1.0f, -128.0f, 0.0f}));

TEST(ViewManager, FillOfATallPictureScalesByTheHeightGap) {
  ViewManager vm;
  // 600 x 1000 in 1000 x 1000: fitted 600 wide at x 200, so Fill scales by 1000 / 600.
  vm.SetupView(Picture(600, 1000), 1000, 1000, PicturePosition::Fill, false);
  EXPECT_EQ(vm.fitLeft, 200);
  EXPECT_FLOAT_EQ(vm.positionMatrix.m[0][0], 1000.0f / 600.0f);
  EXPECT_FLOAT_EQ(vm.positionMatrix.m[1][1], 1000.0f / 600.0f);
}

TEST(ViewManager, ZeroTargetChangesNothingAndAPictureWithoutAreaStaysFinite) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fill, false);
  const gfx::Matrix fit = vm.fitMatrix;
  // One zero dimension is enough for the call to be dropped whole: the requested Stretch must not
  // replace the stored Fill either, or mode and matrices would disagree.
  vm.SetupView(Picture(1024, 768), 0, 1080, PicturePosition::Stretch, false);
  EXPECT_EQ(vm.fitMatrix, fit);
  EXPECT_EQ(vm.mode, PicturePosition::Fill);

  // Dividing 640 or 480 by a zero picture size would put infinity or NaN in the matrices, and that
  // would spread through every later product.
  vm.SetupView(Picture(0, 0), 640, 480, PicturePosition::Fill, false);
  for (const auto& row : (vm.positionMatrix * vm.fitMatrix).m) {
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(ViewManager, CameraOneAtTheCentreIsIdentity) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Stretch, false);
  vm.SetCamera(1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(gfx::MatrixIsIdentity(vm.cameraMatrix));
}

TEST(ViewManager, CameraZoomsAboutTheCentreAndPansToTheTargetEdges) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fit, false);
  auto place = [&](gfx::Vec3 p) { return Map(p, vm.cameraMatrix * vm.positionMatrix * vm.fitMatrix); };

  vm.SetCamera(1.2f, 0.0f, 0.0f);
  EXPECT_NEAR(place({512, 384, 0}).x, 960.0f, 1e-3);
  EXPECT_NEAR(place({512, 384, 0}).y, 540.0f, 1e-3);
  // Fully panned, the zoomed picture reaches the target's edge on that side.
  vm.SetCamera(1.2f, -1.0f, -1.0f);
  EXPECT_NEAR(place({0, 0, 0}).x, 0.0f, 1e-2);
  EXPECT_NEAR(place({0, 0, 0}).y, 0.0f, 1e-2);
  vm.SetCamera(1.2f, 1.0f, 1.0f);
  EXPECT_NEAR(place({1024, 768, 0}).x, 1920.0f, 1e-2);
  EXPECT_NEAR(place({1024, 768, 0}).y, 1080.0f, 1e-2);
}

TEST(ViewManager, CompositionLeavesCameraAndMonitorOut) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fit, false);
  vm.SetCamera(1.2f, 0.5f, -0.25f);
  vm.SetMonitorView(0.5f, 0.25f, 0.0f);
  const gfx::Matrix world = gfx::MatrixTranslation(10, 20, 0);
  const gfx::Matrix vp = vm.viewMatrix * vm.projectionMatrix;

  // Float matrix products are not associative, so the brackets around monitor and camera are part
  // of the expected value; regrouping can change the low bits.
  EXPECT_EQ(vm.WorldViewProjection(world),
            world * (vm.monitorMatrix * vm.cameraMatrix) * vm.positionMatrix * vm.fitMatrix * vp);
  EXPECT_EQ(vm.EffectViewProjection(), vm.fitMatrix * vp);

  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Composition, false);
  const gfx::Matrix vp3 = vm.viewMatrix * vm.projectionMatrix;
  EXPECT_EQ(vm.WorldViewProjection(world), world * vm.positionMatrix * vm.fitMatrix * vp3);
  // Composition keeps the position matrix in the effect chain, where Fit above has only fit, view
  // and projection. The position scale is 4/3 across here, so leaving it out would show.
  EXPECT_EQ(vm.EffectViewProjection(), vm.positionMatrix * vm.fitMatrix * vp3);
}

TEST(ViewManager, MonitorViewScalesAboutTheCentreThenShiftsByPictureSizes) {
  ViewManager vm;
  vm.SetupView(Picture(1000, 500), 1000, 500, PicturePosition::Fit, false);
  vm.SetMonitorView(0.5f, 0.25f, -1.0f);
  EXPECT_FLOAT_EQ(vm.monitorScale, 0.5f);
  // dx = (1 - 0.5) x 0.5 x 1000 / 0.5 = 500, plus a quarter picture width.
  EXPECT_FLOAT_EQ(vm.monitorOffset.x, 500.0f + 250.0f);
  // The vertical shift is (1 - 0.5) x 0.5 x 500 / 0.5 = 250, less one whole picture height.
  EXPECT_FLOAT_EQ(vm.monitorOffset.y, 250.0f - 500.0f);
  const gfx::Vec3 centre = Map({500, 250, 0}, vm.monitorMatrix);
  // The offset acts before the scale, so (500 + 750) x 0.5 = 625: a quarter picture width shows up
  // as 125 pixels once halved.
  EXPECT_NEAR(centre.x, 500.0f + 0.25f * 1000.0f * 0.5f, 1e-3);
}

TEST(ViewManager, ViewScalesAndOffsetsReadCameraPositionAndMonitor) {
  ViewManager vm;
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fill, false);
  vm.SetCamera(1.2f, 0.0f, 0.0f);
  vm.SetMonitorView(0.5f, 0.0f, 0.0f);
  const float s = 1.3333334f;
  EXPECT_NEAR(vm.ViewScaleX(false), 1.2f * s, 1e-5);
  EXPECT_NEAR(vm.ViewScaleY(false), 1.2f * s, 1e-5);
  // The flag brings the monitor scale in: 0.5 x 1.2 x 4/3 = 0.8, against 1.6 without it.
  EXPECT_NEAR(vm.ViewScaleX(true), 0.5f * 1.2f * s, 1e-5);
  const gfx::Matrix c = vm.cameraMatrix * vm.positionMatrix;
  // Dividing the translation by the scale gives the offset in units from before scaling, the same
  // form as positionOffset and monitorOffset.
  EXPECT_FLOAT_EQ(vm.ViewOffsetX(false), c.m[3][0] / c.m[0][0]);
  EXPECT_FLOAT_EQ(vm.ViewOffsetY(false), c.m[3][1] / c.m[1][1]);
}

// A 200 x 100 picture in a 320 x 240 target: Fit puts it at y 40..200 scaled
// by 1.6; Fill scales that by 1.5 about the centre (x -80..400, y 0..240).
TEST(ViewManager, TargetPointsMapBackToPicturePixels) {
  struct Case {
    int mode;
    float x, y, sceneX, sceneY;
  };
  // Each expected point undoes the fit and position steps. For Fit, y 120 gives (120 - 40) / 1.6 =
  // 50. For Fill the combined scale is 1.6 x 1.5 = 2.4 and the left edge is at -80, so target x 0
  // gives 80 / 2.4, about 33.3.
  for (const Case c : {Case{PicturePosition::Fit, 160, 120, 100, 50}, Case{PicturePosition::Fit, 0, 40, 0, 0},
                       Case{PicturePosition::Fit, 320, 200, 200, 100}, Case{PicturePosition::Fill, 160, 120, 100, 50},
                       Case{PicturePosition::Fill, 0, 0, 80.0f / 2.4f, 0}}) {
    ViewManager vm;
    vm.SetupView(Picture(200, 100), 320, 240, c.mode, false);
    const gfx::Vec2 p = vm.TargetToScene(c.x, c.y);
    EXPECT_NEAR(p.x, c.sceneX, 1e-3) << "mode " << c.mode << " at " << c.x << ", " << c.y;
    EXPECT_NEAR(p.y, c.sceneY, 1e-3) << "mode " << c.mode << " at " << c.x << ", " << c.y;
  }
}

class ViewManagerDevice : public test::NullDeviceTest {};

TEST_F(ViewManagerDevice, BorderQuadsReachThreeTimesTheLargerSideWithTheLinkTexture) {
  test::FakeResources resources;
  auto border = test::SolidTexture(*device_, 0xFF808080);
  resources.Add(ModuleKey(6), border);
  ViewManager vm;
  // The fixture keeps ownership of the device; the manager gets a plain pointer and, being local
  // to the test body, is gone before the fixture is torn down.
  vm.device = device_.get();
  vm.SetBorderTexture(DS_ImageFileLink(ModuleKey(6)), &resources);
  // The border texture is set before any picture size is known, so the quads can take their
  // coordinates only from this call.
  vm.SetupView(Picture(200, 100), 320, 240, PicturePosition::Fit, false);

  // Three times the larger side, 3 x max(200, 100), used as the reach on both axes.
  const float m = 600.0f;
  // Quads run left, right, top, bottom, each with vertices bottom left, top left, bottom right,
  // top right, y down. The top and bottom quads span the full width including the corners, so the
  // side quads need only the picture's height and nothing overlaps.
  const float expected[4][4][2] = {
      {{-m, 100}, {-m, 0}, {0, 100}, {0, 0}},
      {{200, 100}, {200, 0}, {200 + m, 100}, {200 + m, 0}},
      {{-m, 0}, {-m, -m}, {200 + m, 0}, {200 + m, -m}},
      {{-m, 100 + m}, {-m, 100}, {200 + m, 100 + m}, {200 + m, 100}},
  };
  // The texture lies turned by a quarter: u grows downwards and v grows from right to left, alike
  // on all four quads.
  const float uv[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(vm.borders[q].texture, border);
    // A failed lock ends the test here, before the vertex pointer is read.
    ASSERT_TRUE(vm.borders[q].Lock());
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(vm.borders[q].vertices[i].x, expected[q][i][0]) << q << "," << i;
      EXPECT_EQ(vm.borders[q].vertices[i].y, expected[q][i][1]) << q << "," << i;
      EXPECT_EQ(vm.borders[q].vertices[i].u, uv[i][0]);
      EXPECT_EQ(vm.borders[q].vertices[i].v, uv[i][1]);
    }
    vm.borders[q].Unlock();
  }
}

TEST_F(ViewManagerDevice, SetWorldPutsTheChainOnTheDevice) {
  ViewManager vm;
  vm.device = device_.get();
  vm.SetupView(Picture(1024, 768), 1920, 1080, PicturePosition::Fill, false);
  vm.SetCamera(1.2f, 0.3f, 0.0f);
  const gfx::Matrix m = gfx::MatrixTranslation(5, 6, 0);
  vm.SetWorld(m);
  // The World transform holds the chain only up to target pixels; view and projection stay
  // separate.
  EXPECT_EQ(device_->GetTransform(gfx::TransformState::World),
            m * vm.monitorMatrix * vm.cameraMatrix * vm.positionMatrix * vm.fitMatrix);
  vm.ApplyViewProjection();
  // ApplyViewProjection resets World to identity, so a draw that needs the chain must call
  // SetWorld after it, not before.
  EXPECT_TRUE(gfx::MatrixIsIdentity(device_->GetTransform(gfx::TransformState::World)));
  EXPECT_EQ(device_->GetTransform(gfx::TransformState::Projection), vm.projectionMatrix);
}

}  // namespace
}  // namespace vel
