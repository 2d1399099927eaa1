// The screen-effects sample played headless: golden frames of every slide
// (each effect over the picture and over the scene drawn so far, with
// particles), probes worked out from the bare picture and the effects'
// rules, and the motion of waves, water and fire between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <typeindex>

#include "desktop/scene_player.h"
#include "docload/scene_document.h"
#include "document/json_visitor.h"
#include "effects/screen_effects.h"
#include "params/random.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/load/image.h"
#include "scene/scene_context.h"
#include "scenes/golden.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

constexpr std::uint32_t kWidth = 960, kHeight = 540;
constexpr float kSlideSeconds = 3.0f;  // each slide's show time (no fades)

std::vector<std::uint8_t> ReadDocument() {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / "effects.dds", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EffectsScene : public ::testing::Test {
 protected:
  void TearDown() override { player_.reset(); }

  bool Start() {
    const auto document = ReadDocument();
    if (document.empty()) {
      ADD_FAILURE() << "no effects.dds in " << VEL_SCENES_DIR;
      return false;
    }
    player_ = std::make_unique<ScenePlayer>();
    std::string error;
    if (!player_->CreateHeadlessDevice(kWidth, kHeight, &error)) {
      player_.reset();
      return false;
    }
    vel::srand(1);
    player_->StartScene(document);
    return true;
  }

  // Frames at the show times asked for (ascending), updating at 10 frames a
  // second in between.
  std::vector<gfx::Bitmap> Play(const std::vector<float>& times) {
    std::vector<gfx::Bitmap> images;
    float t = 0.0f;
    for (float want : times) {
      for (; t + 0.1f < want; t += 0.1f) player_->Root()->Update(*player_->Context(), t);
      t = want;
      EXPECT_TRUE(player_->RenderFrame(t)) << "at " << t;
      gfx::Bitmap image;
      EXPECT_TRUE(gfx::Succeeded(player_->Device()->ReadBackBuffer(&image)));
      images.push_back(std::move(image));
    }
    return images;
  }

  std::unique_ptr<ScenePlayer> player_;
};

#define START_OR_SKIP()                       \
  do {                                        \
    if (!Start()) {                           \
      if (HasFailure()) return;               \
      GTEST_SKIP() << "no headless device";   \
    }                                         \
  } while (0)

// The bare picture at a back-buffer pixel: the 1280 x 720 picture fills the
// 960 x 540 frame, so pixel (x, y) samples it at ((x + 0.5) / 0.75 - 0.5, ...)
// between its four nearest texels.
std::uint32_t BarePicture(std::uint32_t x, std::uint32_t y) {
  static const gfx::Image picture = gfx::LoadImageFile(VEL_EFFECTS_ART_DIR "/lake.jpg").value;
  if (picture.empty()) return 0;
  const float px = (static_cast<float>(x) + 0.5f) / 0.75f - 0.5f, py = (static_cast<float>(y) + 0.5f) / 0.75f - 0.5f;
  const auto x0 = static_cast<std::uint32_t>(px), y0 = static_cast<std::uint32_t>(py);
  const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
  std::uint32_t out = 0xFF000000;
  for (int s : {0, 8, 16}) {
    auto c = [&](std::uint32_t i, std::uint32_t j) { return static_cast<float>((picture.At(i, j) >> s) & 0xFF); };
    const float top = c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx, low = c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx;
    out |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + low * fy)) << s;
  }
  return out;
}

int Channel(std::uint32_t c, int s) { return static_cast<int>((c >> s) & 0xFF); }

::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int s : {0, 8, 16})
    if (std::abs(Channel(got, s) - Channel(want, s)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  return ::testing::AssertionSuccess();
}

float Mid(int slide) { return kSlideSeconds * static_cast<float>(slide) + 1.5f; }

TEST_F(EffectsScene, MatchesItsGoldenFramesAndTheProbes) {
  START_OR_SKIP();
  // Mid-slide 0 to 6, and a second frame of the water-and-fire slide.
  const std::vector<float> times{Mid(0), Mid(1), Mid(2), Mid(3), Mid(4), Mid(4) + 0.5f, Mid(5), Mid(6)};
  const std::vector<gfx::Bitmap> frames = Play(times);
  ASSERT_EQ(frames.size(), times.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(test::MatchesGolden(frames[i], VEL_GOLDEN_DIR, "effects_" + std::to_string(i) + ".png"));
  }
  // Slide 4, water over the picture masked to the lake, then fire over the
  // scene copy: on the hills above the shore the mask's alpha is 0 and the
  // fire's copy puts the scene back, so the bare picture shows.
  for (std::uint32_t x : {100u, 700u}) EXPECT_TRUE(Near(frames[4].Pixel(x, 330), BarePicture(x, 330), 4)) << x;
  // ... the lake moves between two frames half a second apart ...
  int moved = 0;
  for (std::uint32_t y = 380; y < 540; y += 10)
    for (std::uint32_t x = 0; x < 400; x += 10) moved += Near(frames[4].Pixel(x, y), frames[5].Pixel(x, y), 6) ? 0 : 1;
  EXPECT_GT(moved, 20);
  // ... and the fire is hot at its base: the region's bottom centre,
  // picture (640, 695), is red and yellow added over the dark shore.
  for (std::size_t f : {4u, 5u, 6u}) {
    const std::uint32_t c = frames[f].Pixel(480, 518);
    EXPECT_GT(Channel(c, 16), 200) << f;
    EXPECT_GE(Channel(c, 16), Channel(c, 8)) << f;
    EXPECT_GT(Channel(c, 8), Channel(c, 0)) << f;
  }
  // Slide 6, the lantern: the light picture's rim has alpha 0, so the
  // corners show the scene (the bare picture) under both blends.
  for (std::uint32_t x : {4u, 955u}) EXPECT_TRUE(Near(frames[7].Pixel(x, 535), BarePicture(x, 535), 4)) << x;
  // ... and near its centre, on the hills below the glints at picture uv
  // (0.5, 0.611), the light picture's alpha is 0.874 (28 of its 128 pixels
  // off centre, smoothstep of 0.778): the steady screen blend gives
  // L = colour (1, 0.753, 0.376) x 0.8 x 0.874, 1 - (1 - B)(1 - L) over the
  // bare picture B, and the pulsing sum only adds to that.
  const std::uint32_t bare = BarePicture(480, 330), lit = frames[7].Pixel(480, 330);
  const float light[3] = {0.699f, 0.526f, 0.263f};  // red, green, blue
  for (int k = 0; k < 3; ++k) {
    const int s = 16 - 8 * k;
    const float b = static_cast<float>(Channel(bare, s)) / 255.0f;
    EXPECT_GE(Channel(lit, s), static_cast<int>(255.0f * (1.0f - (1.0f - b) * (1.0f - light[k]))) - 3) << s;
  }
  // Slide 0: the waves move the picture's ridge line off its place.
  int wavy = 0;
  for (std::uint32_t x = 0; x < kWidth; x += 20) wavy += Near(frames[0].Pixel(x, 300), BarePicture(x, 300), 30) ? 0 : 1;
  EXPECT_GT(wavy, 5);
}

// A document's own effect file that does not compile: said once on stderr,
// that item draws nothing and asks for no scene copy, the rest plays on.
TEST(EffectsSample, AnEmbeddedEffectThatDoesNotCompileSkipsOnlyItsItem) {
  SceneDocument sample = ReadSceneDocument(ReadDocument());
  JsonWriter dump;
  VisitSceneDocument(dump, sample);
  nlohmann::ordered_json json = dump.Take();
  auto& slides = json["root"]["DS_SlideShow_Light"]["slides"];
  slides.erase(slides.begin() + 1, slides.end());
  // Slide 0's first item is the light over the scene copy.
  auto& light = slides[0]["DS_SlideContainer"]["items"][0];
  light["DS_FX_Constructor"]["effect"] = {{"path", "broken.fx"}, {"value", 9}};
  json["resources"]["DS_DocResManager"]["files"].push_back(
      {{"path", "broken.fx"},
       {"value", 9},
       {"files", {{{"file", {{"name", "broken.fx"}, {"resourceId", 0}, {"module", ""}, {"base64", "dGVjaG5pcXVlIHs="}}}}}}});
  SceneDocument doc;
  JsonReader reader(json);
  VisitSceneDocument(reader, doc);
  reader.Finish();
  const std::vector<std::uint8_t> bytes = WriteSceneDocument(doc);

  ScenePlayer player;
  std::string error;
  if (!player.CreateHeadlessDevice(kWidth, kHeight, &error)) GTEST_SKIP() << "no headless device";
  ::testing::internal::CaptureStderr();
  player.StartScene(bytes);
  for (float t : {0.5f, 0.6f, 0.7f}) {
    player.Invalidate();
    EXPECT_TRUE(player.RenderFrame(t));
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string message = "effect broken.fx 9 does not compile";
  ASSERT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
  // The waves under it still draw: the ridge line is off its place.
  gfx::Bitmap frame;
  ASSERT_TRUE(gfx::Succeeded(player.Device()->ReadBackBuffer(&frame)));
  int wavy = 0;
  for (std::uint32_t x = 0; x < kWidth; x += 20) wavy += Near(frame.Pixel(x, 300), BarePicture(x, 300), 30) ? 0 : 1;
  EXPECT_GT(wavy, 5);
}

TEST(EffectsSample, CarriesEveryEffectClassInBothModes) {
  const auto bytes = ReadDocument();
  ASSERT_FALSE(bytes.empty());
  SceneDocument doc = ReadSceneDocument(bytes);
  std::set<std::pair<std::type_index, bool>> found;
  for (const auto& slide : doc.root->slides)
    for (const auto& item : slide->constructors)
      if (auto* fx = dynamic_cast<DS_FX_Constructor*>(item.get())) found.insert({typeid(*fx), fx->mode.Value() != 0});
  for (const std::type_index t : {std::type_index(typeid(DS_WavesFX)), std::type_index(typeid(DS_BackgroundCopy)),
                                  std::type_index(typeid(DS_LightFX)), std::type_index(typeid(DS_LightFX_II)),
                                  std::type_index(typeid(DS_WaterFX)), std::type_index(typeid(DS_FireFX))}) {
    EXPECT_TRUE(found.count({t, false})) << t.name() << " over the picture";
    EXPECT_TRUE(found.count({t, true})) << t.name() << " over the scene";
  }
  EXPECT_TRUE(found.count({std::type_index(typeid(DS_PatternBrush)), false}));
  EXPECT_TRUE(found.count({std::type_index(typeid(DS_PatternBrushC)), true}));
}

}  // namespace
}  // namespace vel
