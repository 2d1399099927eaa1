// The mesh sample scene played headless: golden frames, and pixels worked
// out by hand: the clock's hands at 10:10:30 and its dial; the butterflies
// and leaves drawn where their frames put them.
//
// The scene's picture is 1024 x 768, fitted into 960 x 540: scale 540 / 768
// = 0.703125, 720 pixels wide from x = 120. Scene point (x, y) is window
// point (120 + 0.703125 x, 0.703125 y).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/scene_player.h"
#include "meshes/mesh_objects.h"
#include "mesh_test_support.h"
#include "platform/gfx/bitmap.h"
#include "scenes/golden.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

constexpr std::uint32_t kWidth = 960, kHeight = 540;
constexpr float kScale = 0.703125f, kLeft = 120.0f, kPi = 3.1415927f;

struct Rgb {
  int r, g, b;
};

Rgb At(const gfx::Bitmap& image, int x, int y) {
  const std::uint8_t* p = &image.bgra[4 * (static_cast<std::size_t>(y) * image.width + x)];
  return {p[2], p[1], p[0]};
}

// The darkest pixel (by its sum) of the 3 x 3 pixels around scene point (sx, sy).
Rgb DarkestNear(const gfx::Bitmap& image, float sx, float sy) {
  const int cx = static_cast<int>(kLeft + sx * kScale), cy = static_cast<int>(sy * kScale);
  Rgb best{255, 255, 255};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const Rgb c = At(image, cx + dx, cy + dy);
      if (c.r + c.g + c.b < best.r + best.g + best.b) best = c;
    }
  return best;
}

class MeshSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wall_.Set(test::Utc(2026, 5, 4, 10, 10, 30));
    std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "meshes.dds", std::ios::binary);
    const std::vector<std::uint8_t> doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(doc.empty()) << "no meshes.dds in " << VEL_SCENES_DIR;
    player_ = std::make_unique<ScenePlayer>();
    std::string error;
    if (!player_->CreateHeadlessDevice(kWidth, kHeight, &error)) GTEST_SKIP() << "no headless device: " << error;
    vel::srand(1);
    player_->StartScene(doc);
  }
  gfx::Bitmap Frame(std::uint32_t n) {
    for (; next_ < n; ++next_) player_->Root()->Update(*player_->Context(), static_cast<float>(next_ / 30.0));
    EXPECT_TRUE(player_->RenderFrame(static_cast<float>(n / 30.0)));
    ++next_;
    gfx::Bitmap image;
    EXPECT_TRUE(gfx::Succeeded(player_->Device()->ReadBackBuffer(&image)));
    return image;
  }
  test::WallClockFixture wall_{"UTC0"};
  std::unique_ptr<ScenePlayer> player_;
  std::uint32_t next_ = 0;
};

// A point `reach` scene pixels from the clock's centre (720, 330) at `angle`
// degrees clockwise from twelve.
std::pair<float, float> OnClock(float angle, float reach) {
  return {720.0f + reach * std::sin(angle * kPi / 180), 330.0f - reach * std::cos(angle * kPi / 180)};
}

TEST_F(MeshSceneTest, MatchesItsGoldenFramesAndShowsTenPastTen) {
  for (std::uint32_t n : {0u, 75u}) {
    const gfx::Bitmap image = Frame(n);
    EXPECT_TRUE(test::MatchesGolden(image, VEL_GOLDEN_DIR, "meshes_" + std::to_string(n) + ".png"));
    // Size 360: 3.6 pixels per model unit. The hour hand reaches 25 units
    // (90 px) at 305 degrees, the minute hand 32 (115 px) at 63, the second
    // hand 36 (130 px) at 180. Probed 60, 80 and 90 px out: blued steel,
    // where the dial is ivory; the opposite directions show the dial.
    struct Hand {
      const char* name;
      float angle, reach;
    } hands[] = {{"hour", 305, 60}, {"minute", 63, 80}, {"second", 180, 90}};
    for (const Hand& h : hands) {
      const auto [x, y] = OnClock(h.angle, h.reach);
      const Rgb steel = DarkestNear(image, x, y);
      EXPECT_LT(steel.r + steel.g + steel.b, 3 * 110) << h.name << " hand at frame " << n;
      EXPECT_GT(steel.b, steel.r) << h.name << " hand at frame " << n;
      const auto [ox, oy] = OnClock(h.angle + 180, h.reach);
      const Rgb dial = DarkestNear(image, ox, oy);
      EXPECT_GT(dial.r + dial.g + dial.b, 3 * 190) << "across from the " << h.name << " hand at frame " << n;
    }
    // The ivory face 40 px from the centre towards four o'clock: (0.96,
    // 0.93, 0.84) of the dial texture, opaque, unlit.
    const auto [ix, iy] = OnClock(120, 40);
    const Rgb ivory = At(image, static_cast<int>(kLeft + ix * kScale), static_cast<int>(iy * kScale));
    EXPECT_NEAR(ivory.r, 245, 6);
    EXPECT_NEAR(ivory.g, 237, 6);
    EXPECT_NEAR(ivory.b, 214, 6);
    // Outside the rim (radius 180 + 10 px to the right): the picture, not the dial.
    const Rgb outside = At(image, static_cast<int>(kLeft + 910 * kScale), static_cast<int>(330 * kScale));
    EXPECT_LT(outside.g, 200);
  }
}

// The least blue of the 3 x 3 pixels around scene point (sx, sy).
int LeastBlueNear(const gfx::Bitmap& image, float sx, float sy) {
  const int cx = static_cast<int>(kLeft + sx * kScale), cy = static_cast<int>(sy * kScale);
  int best = 255;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) best = std::min(best, At(image, cx + dx, cy + dy).b);
  return best;
}

TEST_F(MeshSceneTest, ButterfliesAndLeavesAreDrawnWhereTheirFramesAre) {
  const gfx::Bitmap image = Frame(75);
  const DS_SlideContainer& slide = *player_->Root()->slides[0];
  // Every colour of the wing, body and leaf textures has blue below 0.28
  // (70 of 255), except the wings' white spots at their rims; the dawn
  // picture has at least 0.32 (82) everywhere, and the dial more.
  int butterflies = 0, leaves = 0;
  auto inside = [](const gfx::Vec3& p) { return p.x > 10 && p.x < 1014 && p.y > 10 && p.y < 758; };
  for (const auto& object : slide.objects) {
    if (const auto* flock = dynamic_cast<const DS_3DObjArray*>(object.get());
        flock && dynamic_cast<const DS_ButterflyConstructor*>(&flock->Item())) {
      for (const auto& root : flock->Instances()) {
        // The body's centre, the model's origin, lands at the flight
        // position, give or take the bob with the flap: |flap| x 3 / 45
        // units (flap within about -70..70) at half scale, under 3 px.
        const gfx::Vec3 at = gfx::Vec3TransformCoord({0, 0, 0}, root->world);
        const auto& fly = dynamic_cast<const AC_Butterfly&>(*root->controller);
        EXPECT_NEAR(at.x, fly.position.x, 3.0f);
        EXPECT_NEAR(at.y, fly.position.y, 3.0f);
        if (!inside(at)) continue;
        ++butterflies;
        EXPECT_LT(LeastBlueNear(image, at.x, at.y), 70) << "butterfly at " << at.x << ", " << at.y;
      }
    }
    if (const auto* array = dynamic_cast<const DS_3D_in_2D_array*>(object.get())) {
      for (const auto& leaf : array->Leaves()) {
        const gfx::Vec3 at = gfx::Vec3TransformCoord(array->Mesh().centre, leaf->world);
        if (!inside(at)) continue;
        ++leaves;
        EXPECT_LT(LeastBlueNear(image, at.x, at.y), 70) << "leaf at " << at.x << ", " << at.y;
      }
    }
  }
  EXPECT_GE(butterflies, 3);
  EXPECT_GE(leaves, 5);
  // And the picture itself, far from every item, is bluer than that.
  EXPECT_GE(LeastBlueNear(image, 1000, 20), 82);
}

}  // namespace
}  // namespace vel
