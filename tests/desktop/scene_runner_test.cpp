#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/canvas_fixture.h"
#include "desktop/scene_runner.h"
#include "params/random.h"
#include "platform/gfx/bitmap.h"
#include "scene/scene_context.h"
#include "scene_test_items.h"
#include "slides/slide_show.h"
#include "scenes/golden.h"

#ifndef VEL_GOLDEN_DIR
#error "VEL_GOLDEN_DIR must name the directory of the golden frames"
#endif

namespace vel {
namespace {

using test::NearColour;

win::Monitor MonitorAt(int left, int top, int right, int bottom) {
  win::Monitor m;
  m.handle = 1;
  m.rect = {left, top, right, bottom};
  return m;
}

// ---- monitor views ---------------------------------------------------------------

TEST(MonitorView, SideBySideWideMonitorsWithAWideScene) {
  const win::Rect window{0, 0, 3840, 1080};
  const win::Rect left{0, 0, 1920, 1080};
  const win::Rect right{1920, 0, 3840, 1080};
  const float sa = 16.0f / 9.0f;

  // Fill: a monitor's share of the window, no extra factor for a scene of the same shape.
  const MonitorView fill = ComputeMonitorView(left, window, sa, PicturePosition::Fill, 1.0f);
  EXPECT_FLOAT_EQ(fill.scale, 0.5f);
  EXPECT_FLOAT_EQ(fill.offset, -0.5f);
  EXPECT_FALSE(fill.clip);
  EXPECT_FLOAT_EQ(ComputeMonitorView(right, window, sa, PicturePosition::Fill, 1.0f).offset, 0.5f);

  // Fit: bars left and right of width 0, clipped at the monitor's own edges (K = 2).
  const MonitorView fit = ComputeMonitorView(right, window, sa, PicturePosition::Fit, 2.0f);
  EXPECT_FLOAT_EQ(fit.scale, 1.0f);
  EXPECT_FLOAT_EQ(fit.offset, 0.5f);
  ASSERT_TRUE(fit.clip);
  auto keeps = [](const float* plane, float x, float y) { return plane[0] * x + plane[1] * y + plane[3] >= 0.0f; };
  EXPECT_TRUE(keeps(fit.planes[0], 3840.0f, 100.0f));
  EXPECT_FALSE(keeps(fit.planes[0], 3839.0f, 100.0f));
  EXPECT_TRUE(keeps(fit.planes[1], 7680.0f, 100.0f));
  EXPECT_FALSE(keeps(fit.planes[1], 7681.0f, 100.0f));

  // Every view keeps its monitor's rectangle (back-buffer pixels), so nothing
  // spills onto the neighbour: left, right, top and bottom edges.
  for (const MonitorView& v : {fit, ComputeMonitorView(right, window, sa, PicturePosition::Fill, 2.0f)}) {
    EXPECT_TRUE(keeps(v.edges[0], 3840.0f, 0.0f));
    EXPECT_FALSE(keeps(v.edges[0], 3839.0f, 0.0f));
    EXPECT_TRUE(keeps(v.edges[1], 7680.0f, 0.0f));
    EXPECT_FALSE(keeps(v.edges[1], 7681.0f, 0.0f));
    EXPECT_TRUE(keeps(v.edges[2], 4000.0f, 0.0f));
    EXPECT_FALSE(keeps(v.edges[2], 4000.0f, -1.0f));
    EXPECT_TRUE(keeps(v.edges[3], 4000.0f, 2160.0f));
    EXPECT_FALSE(keeps(v.edges[3], 4000.0f, 2161.0f));
  }
}

TEST(MonitorView, FitOfASceneWiderThanTheMonitorBarsAboveAndBelow) {
  const win::Rect window{0, 0, 3840, 1080};
  const win::Rect left{0, 0, 1920, 1080};
  const MonitorView fit = ComputeMonitorView(left, window, 2.0f, PicturePosition::Fit, 1.0f);
  EXPECT_FLOAT_EQ(fit.scale, 1920.0f / (1080.0f * 2.0f));
  // Bars of (1080 - 1920 / 2) / 2 = 60 pixels.
  EXPECT_FLOAT_EQ(fit.planes[0][1], 1.0f);
  EXPECT_FLOAT_EQ(fit.planes[0][3], -60.0f);
  EXPECT_FLOAT_EQ(fit.planes[1][1], -1.0f);
  EXPECT_FLOAT_EQ(fit.planes[1][3], 1020.0f);
  // Fill of the same scene grows by the aspect ratio, and its offset shrinks by
  // it: the offset is scaled with the picture, and the picture's centre must
  // land on the monitor's centre, 960 pixels left of the window's.
  const MonitorView fill = ComputeMonitorView(left, window, 2.0f, PicturePosition::Fill, 1.0f);
  EXPECT_FLOAT_EQ(fill.scale, 0.5f * 2.0f / (16.0f / 9.0f));
  EXPECT_FLOAT_EQ(fill.offset, -0.5f * (16.0f / 9.0f) / 2.0f);
  EXPECT_FLOAT_EQ(fill.scale * fill.offset, -0.5f * 0.5f);
}

TEST(MonitorView, StretchAndDegenerateRectanglesGiveThePlainView) {
  const win::Rect window{0, 0, 3840, 1080};
  const MonitorView stretch = ComputeMonitorView({0, 0, 1920, 1080}, window, 1.5f, PicturePosition::Stretch, 1.0f);
  EXPECT_EQ(stretch.scale, 1.0f);
  EXPECT_EQ(stretch.offset, 0.0f);
  const MonitorView empty = ComputeMonitorView({0, 0, 0, 1080}, window, 1.5f, PicturePosition::Fit, 1.0f);
  EXPECT_EQ(empty.scale, 1.0f);
  EXPECT_FALSE(empty.clip);
}

// ---- rendering ----------------------------------------------------------------------

constexpr std::uint32_t kA = 0xFF2E5E8C;
constexpr std::uint32_t kB = 0xFFE0C060;

// 4:3, a 40-pixel checker of two colours with a red disc in the middle.
std::uint32_t PictureA(float u, float v) {
  const float du = (u - 0.5f) * 4.0f / 3.0f;
  const float dv = v - 0.5f;
  if (du * du + dv * dv < 0.04f) return 0xFFD03030;
  const int cx = static_cast<int>(u * 8.0f);
  const int cy = static_cast<int>(v * 6.0f);
  return (cx + cy) % 2 ? kA : kB;
}

// 3:4, five horizontal stripes and a white bar at a third of the width.
std::uint32_t PictureB(float u, float v) {
  static constexpr std::uint32_t kStripes[5] = {0xFF1B3A4B, 0xFF3F7F5F, 0xFF9FBF4F, 0xFFDF9F3F, 0xFF7F2F5F};
  if (u > 0.30f && u < 0.36f) return 0xFFF0F0F0;
  return kStripes[std::min(4, static_cast<int>(v * 5.0f))];
}

class RunnerTest : public test::HeadlessDeviceTest {
 protected:
  void SetUp() override {
    HeadlessDeviceTest::SetUp();
    if (!device_) return;
    resources_ = std::make_unique<test::FakeResources>();
    resources_->Add({u"a.png", 1}, test::MakeTexture(*device_, 320, 240, PictureA));
    resources_->Add({u"b.png", 2}, test::MakeTexture(*device_, 300, 400, PictureB));
    resources_->Add(ModuleKey(6), test::MakeTexture(*device_, 8, 8, [](float u, float v) {
                      return (static_cast<int>(u * 2) + static_cast<int>(v * 2)) % 2 ? 0xFF202020u : 0xFF404040u;
                    }));
  }

  static std::shared_ptr<DS_SlideContainer> Slide(FileLinkKey picture, bool camera) {
    auto slide = std::make_shared<DS_SlideContainer>();
    slide->fadeInSeconds.SetValue(1);
    slide->showSeconds.SetValue(3);
    slide->fadeOutSeconds.SetValue(1);
    slide->canvas->imageLink.SetValue(std::move(picture));
    slide->canvas->camera.enabled.SetRaw(camera ? 1 : 0);
    return slide;
  }
  // Slide 0 shows picture A until t = 4, slide 1 picture B after it.
  static void TwoSlides(DS_SlideShow_Light& root, bool camera) {
    root.slides = {Slide({u"a.png", 1}, camera), Slide({u"b.png", 2}, camera)};
  }

  std::unique_ptr<test::FakeResources> resources_;
};

TEST_F(RunnerTest, StartSizesTheSceneAndRunWritesNumberedFrames) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.Start();
  // Items lay out in picture pixels: preparing a slide makes its picture's
  // size the scene size (the last slide prepared: picture B, 300 x 400).
  EXPECT_EQ(runner.Context().sceneSize, (SceneDimensions{300, 400}));
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vellumine_runner_frames";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(runner.Run(3, dir.string()));
  for (const char* name : {"frame_00000.png", "frame_00001.png", "frame_00002.png"}) {
    gfx::Bitmap image;
    ASSERT_TRUE(gfx::ReadPng((dir / name).string(), &image)) << name;
    EXPECT_EQ(image.width, 320u);
  }
  EXPECT_FLOAT_EQ(runner.FrameTime(25), 2.5f);
  std::filesystem::remove_all(dir);
}

// Items lay out in their slide's picture: each is made for the size of the
// picture of the slide being prepared, and a slide that becomes current
// makes its picture's size the context's and its items' again.
TEST_F(RunnerTest, EachSlideLaysOutInItsOwnPicturesSize) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  for (const auto& slide : root.slides) slide->constructors.push_back(std::make_unique<test::TestViewItem>());
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.Start();
  auto itemSize = [&](int slide) { return root.slides[slide]->objects.at(0)->Constructor()->sceneSize; };
  EXPECT_EQ(itemSize(0), (SceneDimensions{320, 240}));
  EXPECT_EQ(itemSize(1), (SceneDimensions{300, 400}));
  root.slides[0]->objects[0]->Constructor()->sceneSize = {};  // as if laid out elsewhere
  root.Update(runner.Context(), 0.0f);
  ASSERT_EQ(root.CurrentSlideIndex(), 0);
  EXPECT_EQ(runner.Context().sceneSize, (SceneDimensions{320, 240}));
  EXPECT_EQ(itemSize(0), (SceneDimensions{320, 240}));
  root.Update(runner.Context(), 4.5f);
  ASSERT_EQ(root.CurrentSlideIndex(), 1);
  EXPECT_EQ(runner.Context().sceneSize, (SceneDimensions{300, 400}));
  EXPECT_EQ(itemSize(1), (SceneDimensions{300, 400}));
}

TEST_F(RunnerTest, TheFadeOverlayDarkensThePicture) {
  DS_SlideShow_Light root;
  auto white = test::SolidTexture(*device_, 0xFFFFFFFF);
  resources_->Add({u"white.png", 3}, white);
  resources_->sets[{u"white.png", 3}].width = 320;
  resources_->sets[{u"white.png", 3}].height = 240;
  root.slides = {Slide({u"white.png", 3}, false), Slide({u"white.png", 3}, false)};
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  root.Update(runner.Context(), 3.5f);  // half way through slide 0's fade-out
  ASSERT_EQ(root.OverlayAlpha(), 127u);
  ASSERT_TRUE(runner.RenderFrame());
  EXPECT_TRUE(NearColour(ReadBack().Pixel(160, 120), 0xFF808080, 2));
}

// A clear overlay changes no pixel, so it costs no draw: between fades a frame
// draws exactly one draw fewer than during one.
TEST_F(RunnerTest, AClearFadeOverlayIsNotDrawn) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.Start();
  auto drawsOfFrameAt = [&](float t) {
    root.Update(runner.Context(), t);
    const std::uint64_t before = device_->GetStats().draws;
    EXPECT_TRUE(runner.RenderFrame());
    return device_->GetStats().draws - before;
  };
  root.Update(runner.Context(), 0.0f);
  const std::uint64_t shown = drawsOfFrameAt(1.5f);
  ASSERT_EQ(root.OverlayAlpha(), 0u);
  const std::uint64_t fading = drawsOfFrameAt(3.5f);
  ASSERT_EQ(root.OverlayAlpha(), 127u);
  EXPECT_EQ(shown + 1, fading);
}

TEST_F(RunnerTest, RenderTargetsComeWithACompositionAndStayWithTheCurrentSlideOnly) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  ASSERT_TRUE(runner.RenderFrame());
  DS_2D_Light& first = *root.slides[0]->canvas;
  DS_2D_Light& second = *root.slides[1]->canvas;
  EXPECT_FALSE(first.targets.Valid()) << "a frame without scene copies needs no render targets";
  first.BeginComposition();
  first.FinishComposition(false);
  EXPECT_TRUE(first.targets.Valid());
  EXPECT_FALSE(second.targets.Valid());
  root.Update(runner.Context(), 4.5f);
  ASSERT_EQ(root.CurrentSlideIndex(), 1);
  EXPECT_FALSE(first.targets.Valid());
  second.BeginComposition();
  second.FinishComposition(false);
  EXPECT_TRUE(second.targets.Valid());
  EXPECT_EQ(second.targets.width, 320);
}

TEST_F(RunnerTest, PicturePositionStaysFittedToTheCurrentSlide) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get());
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  runner.SetPicturePosition(PicturePosition::Fill);
  // Slide 1 (3:4) was set after slide 0 but the view belongs to slide 0 (4:3).
  EXPECT_EQ(runner.Context().view->pictureWidth, 320u);
  EXPECT_EQ(runner.Context().view->pictureHeight, 240u);
  EXPECT_EQ(runner.Context().view->mode, PicturePosition::Fill);
  EXPECT_EQ(root.slides[1]->canvas->picturePosition, PicturePosition::Fill);
}

TEST_F(RunnerTest, OneMonitorGetsThePlainMonitorViewInEveryPosition) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get());
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  for (int mode : {PicturePosition::Stretch, PicturePosition::Fit, PicturePosition::Fill}) {
    runner.Context().view->SetMonitorView(0.5f, 0.25f, 0.0f);
    runner.SetPicturePosition(mode);
    ASSERT_TRUE(runner.RenderFrame());
    EXPECT_TRUE(gfx::MatrixIsIdentity(runner.Context().view->monitorMatrix)) << "mode " << mode;
  }
  EXPECT_FALSE(RenderMonitors(runner.Context(), nullptr, runner.Layout(), PicturePosition::Fit));
}

// Pointer input: a window point goes through K (back-buffer pixels per
// window pixel) and the inverse of the view to scene pixels. Picture B
// (300 x 400) fitted into the 320 x 240 back buffer is scaled by 0.6 and
// starts at x = (320 - 180) / 2 = 70.
TEST_F(RunnerTest, TheContextMapsWindowPointsToScenePixels) {
  DS_SlideShow_Light root;
  root.slides = {Slide({u"b.png", 2}, false)};
  SceneRunner runner(*device_, root, resources_.get());
  MonitorLayout layout = runner.Layout();
  layout.window = {0, 0, 160, 120};
  layout.backBufferScale = 2.0f;
  runner.SetLayout(layout);
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  struct Case {
    float x, y, sceneX, sceneY;
  };
  for (const Case c : {Case{80, 60, 150, 200}, Case{35, 0, 0, 0}, Case{125, 120, 300, 400}}) {
    const gfx::Vec2 p = runner.Context().WindowToScene(c.x, c.y);
    EXPECT_NEAR(p.x, c.sceneX, 1e-3) << c.x << ", " << c.y;
    EXPECT_NEAR(p.y, c.sceneY, 1e-3) << c.x << ", " << c.y;
  }
}

class TwoMonitorTest : public RunnerTest {
 protected:
  std::uint32_t Width() const override { return 640; }
  std::uint32_t Height() const override { return 240; }
};

// Two 320 x 240 monitors side by side: in Fit each shows the whole 4:3 picture.
TEST_F(TwoMonitorTest, FitShowsTheWholePictureOnEachMonitor) {
  DS_SlideShow_Light root;
  TwoSlides(root, false);
  SceneRunner runner(*device_, root, resources_.get());
  MonitorLayout layout;
  layout.monitors = {MonitorAt(0, 0, 320, 240), MonitorAt(320, 0, 640, 240)};
  layout.window = {0, 0, 640, 240};
  runner.SetLayout(layout);
  runner.SetPicturePosition(PicturePosition::Fit);
  runner.Start();
  root.Update(runner.Context(), 0.0f);
  ASSERT_TRUE(runner.RenderFrame());
  const gfx::Bitmap image = ReadBack();
  for (std::uint32_t origin : {0u, 320u}) {
    // Checker cell (0, 0) at the top left, cell (1, 0) next to it, the disc in the middle.
    EXPECT_TRUE(NearColour(image.Pixel(origin + 20, 20), kB)) << origin;
    EXPECT_TRUE(NearColour(image.Pixel(origin + 60, 20), kA)) << origin;
    EXPECT_TRUE(NearColour(image.Pixel(origin + 160, 120), 0xFFD03030)) << origin;
  }
}

// Half way through a fade-out the overlay's alpha is 127: a white picture
// blends to 255 x (1 - 127 / 255) = 128 on every monitor, not darker on the
// monitors drawn first.
TEST_F(TwoMonitorTest, TheFadeDarkensEveryMonitorOnce) {
  auto white = test::SolidTexture(*device_, 0xFFFFFFFF);
  resources_->Add({u"white.png", 3}, white);
  resources_->sets[{u"white.png", 3}].width = 320;
  resources_->sets[{u"white.png", 3}].height = 240;
  for (int mode : {PicturePosition::Fit, PicturePosition::Fill}) {
    DS_SlideShow_Light root;
    root.slides = {Slide({u"white.png", 3}, false), Slide({u"white.png", 3}, false)};
    SceneRunner runner(*device_, root, resources_.get());
    MonitorLayout layout;
    layout.monitors = {MonitorAt(0, 0, 320, 240), MonitorAt(320, 0, 640, 240)};
    layout.window = {0, 0, 640, 240};
    runner.SetLayout(layout);
    runner.SetPicturePosition(mode);
    runner.Start();
    root.Update(runner.Context(), 0.0f);
    root.Update(runner.Context(), 3.5f);
    ASSERT_EQ(root.OverlayAlpha(), 127u);
    ASSERT_TRUE(runner.RenderFrame());
    const gfx::Bitmap image = ReadBack();
    for (std::uint32_t x : {20u, 160u, 300u, 340u, 480u, 620u}) {
      EXPECT_TRUE(NearColour(image.Pixel(x, 120), 0xFF808080, 1)) << "mode " << mode << ", x " << x;
    }
  }
}

// ---- golden frames -------------------------------------------------------------------

class GoldenTest : public RunnerTest {
 protected:
  std::uint32_t Width() const override { return 1280; }
  std::uint32_t Height() const override { return 720; }
};

struct GoldenCase {
  int mode;
  const char* name;
};

class GoldenFrames : public GoldenTest, public ::testing::WithParamInterface<GoldenCase> {};

// Frames 20 (slide 0, camera moving), 45 (slide 1 fading in) and 70 (slide 1)
// of the two-slide show at 10 frames per second, camera on, random seed 1.
TEST_P(GoldenFrames, MatchTheStoredFrames) {
  const GoldenCase c = GetParam();
  DS_SlideShow_Light root;
  TwoSlides(root, true);
  SceneRunner runner(*device_, root, resources_.get(), 10.0);
  runner.SetPicturePosition(c.mode);
  runner.Start();
  vel::srand(1);
  for (std::uint32_t frame = 0; frame <= 70; ++frame) {
    runner.Update(frame);
    if (frame != 20 && frame != 45 && frame != 70) continue;
    ASSERT_TRUE(runner.RenderFrame());
    gfx::Bitmap image;
    ASSERT_TRUE(gfx::Succeeded(device_->ReadBackBuffer(&image)));
    EXPECT_TRUE(test::MatchesGolden(image, VEL_GOLDEN_DIR, std::string(c.name) + "_" + std::to_string(frame) + ".png"));
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, GoldenFrames,
                         ::testing::Values(GoldenCase{PicturePosition::Stretch, "stretch"},
                                           GoldenCase{PicturePosition::Fit, "fit"},
                                           GoldenCase{PicturePosition::Fill, "fill"}),
                         [](const ::testing::TestParamInfo<GoldenCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vel
