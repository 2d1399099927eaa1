// The default wallpaper on two monitors, headless: the render host draws the
// scene once per monitor in Fit and Fill. The frames are compared with stored
// golden frames, and checked for what a user sees on each monitor: bars where
// Fit leaves them, none in Fill, and the same picture on two equal monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scenes/golden.h"
#include "desktop/scene_player.h"
#include "params/random.h"
#include "platform/gfx/bitmap.h"
#include "slides/slide_show.h"

#ifndef VEL_GOLDEN_DIR
#error "VEL_GOLDEN_DIR must name the directory of the golden frames"
#endif
#ifndef VEL_DEFAULT_SCENE
#error "VEL_DEFAULT_SCENE must name the default wallpaper document"
#endif

namespace vel {
namespace {

std::vector<std::uint8_t> DefaultScene() {
  std::ifstream in(VEL_DEFAULT_SCENE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The brightest channel of the pixel.
int Peak(const gfx::Bitmap& img, int x, int y) {
  const std::uint32_t p = img.Pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return std::max({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                   static_cast<int>(p & 0xFF)});
}

// Share of the pixels in the rectangle that are black (every channel <= 2).
double BlackShare(const gfx::Bitmap& img, const win::Rect& r) {
  std::size_t black = 0, n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      black += Peak(img, x, y) <= 2;
      ++n;
    }
  }
  return n == 0 ? 0.0 : static_cast<double>(black) / static_cast<double>(n);
}

struct ViewCase {
  const char* name;
  std::vector<win::Rect> monitors;
  int position;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

constexpr int kFit = 1, kFill = 2;
// Two 4:3 monitors side by side; a 21:9 monitor beside a 4:3 one.
const std::vector<win::Rect> kTwinMonitors{{0, 0, 480, 360}, {480, 0, 960, 360}};
const std::vector<win::Rect> kWideAndNarrow{{0, 0, 840, 360}, {840, 0, 1320, 360}};

class MonitorViews : public ::testing::TestWithParam<ViewCase> {
 protected:
  // Frame 20 at 10 frames per second, random seed 1, on the monitors of the case.
  gfx::Bitmap Render(const ViewCase& c) {
    win::Rect window = c.monitors.front();
    for (const win::Rect& m : c.monitors) {
      window.left = std::min(window.left, m.left);
      window.top = std::min(window.top, m.top);
      window.right = std::max(window.right, m.right);
      window.bottom = std::max(window.bottom, m.bottom);
    }
    player_ = std::make_unique<ScenePlayer>();
    std::string error;
    EXPECT_TRUE(player_->CreateHeadlessDevice(static_cast<std::uint32_t>(window.Width()),
                                             static_cast<std::uint32_t>(window.Height()), &error))
        << error;
    MonitorLayout layout;
    for (std::size_t i = 0; i < c.monitors.size(); ++i) layout.monitors.push_back({i + 1, c.monitors[i]});
    layout.window = window;
    player_->SetLayout(layout);
    player_->SetPicturePosition(c.position);
    vel::srand(1);
    player_->StartScene(DefaultScene());
    for (int n = 0; n <= 20; ++n) player_->RenderFrame(static_cast<float>(n) / 10.0f);
    gfx::Bitmap image;
    EXPECT_TRUE(gfx::Succeeded(player_->Device()->ReadBackBuffer(&image)));
    return image;
  }

  std::unique_ptr<ScenePlayer> player_;
};

TEST_P(MonitorViews, MatchTheStoredFrames) {
  const ViewCase c = GetParam();
  const gfx::Bitmap image = Render(c);
  ASSERT_FALSE(image.Empty());
  EXPECT_TRUE(test::MatchesGolden(image, VEL_GOLDEN_DIR, std::string(c.name) + ".png"));
}

INSTANTIATE_TEST_SUITE_P(DefaultWallpaper, MonitorViews,
                         ::testing::Values(ViewCase{"twin_fit", kTwinMonitors, kFit},
                                           ViewCase{"twin_fill", kTwinMonitors, kFill},
                                           ViewCase{"wide_fit", kWideAndNarrow, kFit},
                                           ViewCase{"wide_fill", kWideAndNarrow, kFill}),
                         [](const ::testing::TestParamInfo<ViewCase>& p) { return std::string(p.param.name); });

class MonitorViewContent : public MonitorViews {};

// The storm picture is 16:9. On a 4:3 monitor Fit leaves bars of
// (360 - 480 / (16/9)) / 2 = 45 rows above and below; on a 21:9 monitor
// bars of (840 - 360 * 16/9) / 2 = 100 columns left and right. Fill leaves none.
TEST_F(MonitorViewContent, FitLeavesBarsAtEachMonitorsEdgesAndFillNone) {
  const gfx::Bitmap twinFit = Render({"twin_fit", kTwinMonitors, kFit});
  for (const int left : {0, 480}) {
    EXPECT_GT(BlackShare(twinFit, {left, 0, left + 480, 44}), 0.999) << left;
    EXPECT_GT(BlackShare(twinFit, {left, 316, left + 480, 360}), 0.999) << left;
    EXPECT_LT(BlackShare(twinFit, {left, 46, left + 480, 314}), 0.01) << left;
  }
  const gfx::Bitmap wideFit = Render({"wide_fit", kWideAndNarrow, kFit});
  EXPECT_GT(BlackShare(wideFit, {0, 0, 99, 360}), 0.999);
  EXPECT_GT(BlackShare(wideFit, {741, 0, 840, 360}), 0.999);
  EXPECT_LT(BlackShare(wideFit, {101, 0, 739, 360}), 0.01);
  EXPECT_GT(BlackShare(wideFit, {840, 0, 1320, 44}), 0.999);
  EXPECT_GT(BlackShare(wideFit, {840, 316, 1320, 360}), 0.999);
  EXPECT_LT(BlackShare(wideFit, {840, 46, 1320, 314}), 0.01);

  for (const auto& monitors : {kTwinMonitors, kWideAndNarrow}) {
    const gfx::Bitmap fill = Render({"fill", monitors, kFill});
    EXPECT_LT(BlackShare(fill, {0, 0, static_cast<int>(fill.width), static_cast<int>(fill.height)}), 0.01);
  }
}

// Two equal monitors show the same picture: the scene is one state drawn
// twice, each time centred on its monitor.
TEST_F(MonitorViewContent, EqualMonitorsShowTheSamePicture) {
  for (const int position : {kFit, kFill}) {
    const gfx::Bitmap image = Render({"twin", kTwinMonitors, position});
    std::size_t off = 0;
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 480; ++x) {
        off += std::abs(Peak(image, x, y) - Peak(image, x + 480, y)) > 3;
      }
    }
    EXPECT_LT(static_cast<double>(off) / (480.0 * 360.0), 0.005) << "position " << position << ": " << off;
  }
}

}  // namespace
}  // namespace vel
