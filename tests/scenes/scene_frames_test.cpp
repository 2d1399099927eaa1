// Whole scene documents played headless: the default wallpaper the player
// carries and the particle sample, built from their JSON sources at build
// time. Frames at chosen show times are compared with stored golden frames;
// the sample's content is checked item by item.
//
// A run is what `vellumine --render DIR --fps 30 --size 960x540` does: the
// random generator seeded with 1, one root update per frame at n / 30 s, so
// golden frame N is that command's frame_N.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "desktop/scene_player.h"
#include "sprites/sprite_array_obj.h"
#include "params/random.h"
#include "particles/family.h"
#include "particles/flocks.h"
#include "particles/flow.h"
#include "platform/gfx/bitmap.h"
#include "scene/scene_context.h"
#include "slides/slide_show.h"
#include "scenes/golden.h"

#ifndef VEL_SCENES_DIR
#error "VEL_SCENES_DIR must name the directory of the built scene documents"
#endif
#ifndef VEL_GOLDEN_DIR
#error "VEL_GOLDEN_DIR must name the directory of the golden frames"
#endif

namespace vel {
namespace {

constexpr double kFps = 30.0;
constexpr std::uint32_t kWidth = 960, kHeight = 540;

std::vector<std::uint8_t> ReadDocument(const std::string& name) {
  std::ifstream in(std::filesystem::path(VEL_SCENES_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float ShowTime(std::uint32_t frame) { return static_cast<float>(frame / kFps); }

// A document started on a headless device of 960 x 540 with the generator
// seeded; the test is skipped without a device.
class DocumentTest : public ::testing::Test {
 protected:
  void TearDown() override { player_.reset(); }

  // False (and the test skipped or failed) when the document cannot start.
  bool Start(const std::string& name) {
    const std::vector<std::uint8_t> document = ReadDocument(name);
    if (document.empty()) {
      ADD_FAILURE() << "no document " << name << " in " << VEL_SCENES_DIR;
      return false;
    }
    player_.reset();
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

  // Updates frame by frame up to the last of `frames` (ascending), rendering
  // and reading back those frames only.
  std::vector<gfx::Bitmap> Play(const std::vector<std::uint32_t>& frames) {
    std::vector<gfx::Bitmap> images;
    for (std::uint32_t n = 0; !frames.empty() && n <= frames.back(); ++n) {
      if (std::find(frames.begin(), frames.end(), n) == frames.end()) {
        player_->Root()->Update(*player_->Context(), ShowTime(n));
        continue;
      }
      EXPECT_TRUE(player_->RenderFrame(ShowTime(n))) << "frame " << n;
      gfx::Bitmap image;
      EXPECT_TRUE(gfx::Succeeded(player_->Device()->ReadBackBuffer(&image))) << "frame " << n;
      images.push_back(std::move(image));
    }
    return images;
  }

  std::unique_ptr<ScenePlayer> player_;
};

#define START_OR_SKIP(name)                                             \
  do {                                                                  \
    if (!Start(name)) {                                                 \
      if (HasFailure()) return;                                         \
      GTEST_SKIP() << "no headless device";                             \
    }                                                                   \
  } while (0)

// ---- golden frames ----------------------------------------------------------------

struct GoldenCase {
  const char* name;       // golden frames are <name>_<frame>.png
  const char* document;   // in the built scenes directory
  std::vector<std::uint32_t> frames;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenFrames : public DocumentTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenFrames, MatchTheStoredFrames) {
  const GoldenCase& c = GetParam();
  START_OR_SKIP(c.document);
  const std::vector<gfx::Bitmap> images = Play(c.frames);
  ASSERT_EQ(images.size(), c.frames.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_TRUE(test::MatchesGolden(images[i], VEL_GOLDEN_DIR,
                                    std::string(c.name) + "_" + std::to_string(c.frames[i]) + ".png"));
  }
}

// The default wallpaper: the first frame (rain only: a bolt needs time to
// pass), both first bolts fading, one gone while the other flickers back,
// and steady rain between bolts. The sample: slide 0 under water early and
// late, slide 1 half faded in, a bolt at full strength, and the storm
// between bolts.
INSTANTIATE_TEST_SUITE_P(
    Documents, GoldenFrames,
    ::testing::Values(GoldenCase{"default", "default.dds", {0, 3, 6, 150}},
                      GoldenCase{"particles", "particles.dds", {45, 240, 345, 374, 420}}),
    [](const ::testing::TestParamInfo<GoldenCase>& p) { return std::string(p.param.name); });

TEST_F(DocumentTest, TwoRunsGiveIdenticalFrames) {
  const std::vector<std::uint32_t> frames{60, 400};
  START_OR_SKIP("particles.dds");
  const std::vector<gfx::Bitmap> first = Play(frames);
  START_OR_SKIP("particles.dds");
  const std::vector<gfx::Bitmap> second = Play(frames);
  ASSERT_EQ(first.size(), frames.size());
  ASSERT_EQ(second.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(first[i].width, second[i].width);
    EXPECT_EQ(test::DifferingPixels(first[i], second[i], 0), 0u) << "frame " << frames[i];
  }
}

// ---- the documents' content ---------------------------------------------------------

std::string Utf8(const ds_string& s) { return {s.begin(), s.end()}; }

TEST(DefaultWallpaper, KeepsItsOneSlideOfStormAndFourItems) {
  const std::vector<std::uint8_t> bytes = ReadDocument("default.dds");
  ASSERT_FALSE(bytes.empty());
  SceneDocument doc = ReadSceneDocument(bytes);
  ASSERT_EQ(doc.root->slides.size(), 1u);
  const DS_SlideContainer& slide = *doc.root->slides[0];
  EXPECT_EQ(slide.canvas->imageLink.Key().path, u"storm.jpg");
  struct Expected {
    std::type_index type;
    const char* name;
  };
  const Expected expected[] = {{typeid(DS_LightingConstructor), "Lighting bolt 3"},
                               {typeid(DS_RainConstructor), "Downpour"},
                               {typeid(DS_RainConstructor), "Downpour"},
                               {typeid(DS_LightingConstructor), "Lighting bolt 1"}};
  ASSERT_EQ(slide.constructors.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const DS_ABObj_Constructor& item = *slide.constructors[i];
    EXPECT_EQ(std::type_index(typeid(item)), expected[i].type) << "item " << i;
    EXPECT_EQ(Utf8(item.name), expected[i].name) << "item " << i;
  }
}

TEST(ParticleSample, CarriesEveryParticleSystemClass) {
  const std::vector<std::uint8_t> bytes = ReadDocument("particles.dds");
  ASSERT_FALSE(bytes.empty());
  SceneDocument doc = ReadSceneDocument(bytes);
  std::set<std::type_index> found;
  for (const auto& slide : doc.root->slides) {
    for (const auto& item : slide->constructors) found.insert(typeid(*item));
  }
  for (const std::type_index t :
       {std::type_index(typeid(DS_FishConstructor)), std::type_index(typeid(DS_BirdConstructor)),
        std::type_index(typeid(DS_GhostConstructor)), std::type_index(typeid(DS_FlowConstructor)),
        std::type_index(typeid(DS_RainConstructor)), std::type_index(typeid(DS_GodRayConstructor)),
        std::type_index(typeid(DS_SparkleConstructor)), std::type_index(typeid(DS_FogConstructor)),
        std::type_index(typeid(DS_LightingConstructor)), std::type_index(typeid(DS_GrassConstructor)),
        std::type_index(typeid(DS_StatObjConstructor)), std::type_index(typeid(DS_FlowerConstructor)),
        std::type_index(typeid(DS_DischargeConstructor))}) {
    EXPECT_TRUE(found.count(t)) << "no item of class " << t.name();
  }
}

// A drawn sprite is seen when its alpha after the time line is not 0 and its
// quad overlaps the picture.
bool SomeSpriteIsSeen(const DS_SpriteArrayObj& object, const SceneDimensions& scene) {
  const DS_BaseSpriteProp& prop = object.SpriteProp();
  const std::uint32_t drawn = std::min<std::uint32_t>(prop.GetCount(), static_cast<std::uint32_t>(object.sprites.particles.size()));
  for (std::uint32_t i = 0; i < drawn; ++i) {
    const SpriteParticle& p = object.sprites.particles[i];
    if ((prop.ApplyVisibility(p.colour) >> 24) == 0) continue;
    const float reach = std::abs(p.halfWidth) + std::abs(p.halfHeight);
    if (p.position.x + reach > 0.0f && p.position.x - reach < static_cast<float>(scene.width) &&
        p.position.y + reach > 0.0f && p.position.y - reach < static_cast<float>(scene.height)) {
      return true;
    }
  }
  return false;
}

// Every item of the sample shows on its slide: while the slide is shown
// (between its fades) some sprite of it is drawn inside the picture in nine
// frames of ten, or at least once for the items that come and go (bolts,
// ghosts).
TEST_F(DocumentTest, EverySampleItemShowsOnItsSlide) {
  START_OR_SKIP("particles.dds");
  DS_SlideShow_Light& root = *player_->Root();
  ASSERT_EQ(root.slides.size(), 2u);
  // Slide 0 counts as started at -1 s, so its show time ends at 10 s; slide 1
  // starts on the first frame after 11 s and shows from 12 s to 22 s.
  const float shown[2][2] = {{0.5f, 10.0f}, {12.5f, 22.0f}};
  std::vector<std::vector<std::uint32_t>> seen(2);
  std::uint32_t frames[2] = {0, 0};
  for (std::uint32_t n = 0; ShowTime(n) < shown[1][1]; ++n) {
    const float t = ShowTime(n);
    root.Update(*player_->Context(), t);
    const int s = root.CurrentSlideIndex();
    ASSERT_GE(s, 0);
    if (t < shown[s][0] || t >= shown[s][1]) continue;
    const DS_SlideContainer& slide = *root.slides[static_cast<std::size_t>(s)];
    seen[static_cast<std::size_t>(s)].resize(slide.objects.size());
    ++frames[s];
    for (std::size_t i = 0; i < slide.objects.size(); ++i) {
      const auto* object = dynamic_cast<const DS_SpriteArrayObj*>(slide.objects[i].get());
      ASSERT_NE(object, nullptr);
      if (SomeSpriteIsSeen(*object, player_->Context()->sceneSize)) ++seen[static_cast<std::size_t>(s)][i];
    }
  }
  for (std::size_t s = 0; s < 2; ++s) {
    const DS_SlideContainer& slide = *root.slides[s];
    ASSERT_EQ(seen[s].size(), slide.objects.size()) << "slide " << s << " never shown";
    for (std::size_t i = 0; i < slide.objects.size(); ++i) {
      const DS_ABObj_Constructor& item = *slide.objects[i]->Constructor();
      const bool comesAndGoes = dynamic_cast<const DS_LightingConstructor*>(&item) ||
                                dynamic_cast<const DS_GhostConstructor*>(&item);
      EXPECT_GT(seen[s][i], comesAndGoes ? 0u : frames[s] * 9 / 10)
          << "slide " << s << " item \"" << Utf8(item.name) << "\": seen in " << seen[s][i] << " of " << frames[s]
          << " frames";
    }
  }
}

}  // namespace
}  // namespace vel
