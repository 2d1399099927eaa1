// The authoring commands as programs: what build refuses and --strict adds,
// check on a built document, the module listing, templates, and the preview
// frame probed at pixels worked out by hand.
#include <gtest/gtest.h>


#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/load/image.h"
#include "support/run_program.h"
#include "scene_fixture.h"

namespace vel {
namespace {

using test::json;
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;  // standard output and standard error together
};

class SceneCliTest : public ::testing::Test {
 protected:
  // Runs the tool with these arguments (no shell).
  Result Tool(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    command.reserve(args.size() + 1);
    command.emplace_back(VEL_SCENE_TOOL);
    for (const std::string& a : args) command.push_back(a);
    const fs::path log = dir_ / "output.txt";
    Result r;
    r.status = test::RunProgram(command, log);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    r.out = text.str();
    return r;
  }

  fs::path Write(const json& scene) {
    const fs::path path = dir_ / "scene.json";
    test::WriteText(path, scene.dump(2));
    return path;
  }

  test::TempDir dir_;
};

TEST_F(SceneCliTest, BuildRefusesErrorsAndStrictRefusesWarnings) {
  test::WriteSolidPng(dir_ / "sky.png", 32, 18, 0xFF3060A0);
  json broken = test::ValidScene();
  broken["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]["canvas"]["DS_2D_Light"]["imageLink"]["value"] = 7;
  const fs::path out = dir_ / "out.dds";
  Result r = Tool({"build", Write(broken).string(), "-o", out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: slides[0].canvas.imageLink: no resource"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(out));

  json inert = test::ValidScene();
  test::RainSprite(inert)["twinkleRate"] = 0.0;
  const fs::path source = Write(inert);
  r = Tool({"build", source.string(), "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("warning: slides[0].items[0].twinkleRate"), std::string::npos) << r.out;
  // The built document is checked alike; --strict makes the warning fail.
  r = Tool({"check", out.string(), "--strict"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("slides[0].items[0].twinkleRate"), std::string::npos) << r.out;
  EXPECT_EQ(Tool({"build", source.string(), "-o", (dir_ / "strict.dds").string(), "--strict"}).status, 1);
}

TEST_F(SceneCliTest, NewWritesAMinimalSceneThatBuildsStrict) {
  test::WriteSolidPng(dir_ / "sky.png", 32, 18, 0xFF3060A0);
  const fs::path source = dir_ / "new.json";
  ASSERT_EQ(Tool({"new", "-o", source.string(), "--picture", "sky.png"}).status, 0);
  const Result r = Tool({"build", source.string(), "-o", (dir_ / "new.dds").string(), "--strict"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST_F(SceneCliTest, ListsClassesTemplatesAndTheModule) {
  Result r = Tool({"classes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DS_RainConstructor"), std::string::npos);
  r = Tool({"template", "DS_FogConstructor"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(json::parse(r.out)["DS_FogConstructor"]["speedX"], 40.0);
  r = Tool({"template", "DS_Nothing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no class DS_Nothing"), std::string::npos);
  r = Tool({"module"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("28    picture (PNG)    256 x 512"), std::string::npos) << r.out;
}

// A 64 x 36 picture of one colour fills a 64 x 36 frame in Fit. Of two
// slides, the first starts faded in (fade-in 1 s, show 2 s, fade-out 2 s):
// at 2 s it shows the picture's colour, at 3 s it is half way through its
// fade to black, each channel halved.
TEST_F(SceneCliTest, PreviewRendersTheFrameAtTheTimeAsked) {
  test::WriteSolidPng(dir_ / "sky.png", 64, 36, 0xFFC8280A);
  json scene = test::ValidScene();
  json& slides = scene["root"]["DS_SlideShow_Light"]["slides"];
  json& slide = slides[0]["DS_SlideContainer"];
  slide["items"] = json::array();
  slide["fadeInSeconds"] = 1;
  slide["showSeconds"] = 2;
  slide["fadeOutSeconds"] = 2;
  slides.push_back(slides[0]);
  const fs::path source = Write(scene);
  struct Probe {
    const char* at;
    int r, g, b;
  };
  for (const Probe p : {Probe{"2", 200, 40, 10}, Probe{"3", 100, 20, 5}}) {
    SCOPED_TRACE(p.at);
    const fs::path shot = dir_ / "shot.png";
    const Result r = Tool({"preview", source.string(), "--at", p.at, "--size", "64x36", "-o", shot.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto image = gfx::LoadImageFile(shot.string());
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image.value.width, 64u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {32u, 18u}, {63u, 35u}}) {
      const std::uint32_t c = image.value.At(x, y);
      EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), p.r, 1) << x << "," << y;
      EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), p.g, 1) << x << "," << y;
      EXPECT_NEAR(static_cast<int>(c & 0xFF), p.b, 1) << x << "," << y;
    }
  }
  EXPECT_EQ(Tool({"preview", source.string(), "--at", "soon", "-o", "x.png"}).status, 1);
}

// The example scene written from docs/scenes.md and the module listing alone.
TEST_F(SceneCliTest, TheAuthoredExampleBuildsStrictAndPreviews) {
  const fs::path out = dir_ / "authored.dds";
  Result r = Tool({"build", VEL_AUTHORED_SCENE, "-o", out.string(), "--strict"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  r = Tool({"preview", out.string(), "--at", "3", "--size", "320x180", "-o", (dir_ / "shot.png").string()});
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace vel
