// The checks: each fires, alone and at the path of the setting, on a valid
// scene with one thing broken, and they stay silent on the shipped scenes.
#include <gtest/gtest.h>

#include <functional>

#include "scene_fixture.h"
#include "tools/scene/checks.h"
#include "tools/scene/scene_file.h"

namespace vel::scenetool {
namespace {

using test::json;
using Severity = Finding::Severity;
namespace fs = std::filesystem;

// The pack is read once, on the first call, and shared by the tests after that. If it cannot be
// read, the test that asked first records the failure and later callers get an empty module, so
// module links in their scenes may fail too.
const ResourceModule& CommonPack() {
  static const ResourceModule pack = [] {
    std::string error;
    std::optional<ResourceModule> m = ReadResourcePack(VEL_COMMON_PACK, &error);
    if (!m) ADD_FAILURE() << error;
    return m ? std::move(*m) : ResourceModule();
  }();
  return pack;
}

// Comparing this text with "" tests for no findings and, unlike comparing a count, prints the
// findings when it fails.
std::string Describe(const std::vector<Finding>& findings) {
  return FormatFindings(findings, "scene");
}

class SceneChecksTest : public ::testing::Test {
 protected:
  // The valid scene uses sky.png, so the picture has to be there before a scene is loaded. The
  // placement case counts on its 32 x 18 size.
  void SetUp() override { test::WriteSolidPng(dir_ / "sky.png", 32, 18, 0xFF3060A0); }

  // The findings on `scene` as a JSON source in the fixture directory.
  std::vector<Finding> Check(const json& scene) {
    // The scene goes through a file, not straight from memory, so that it is loaded from the
    // directory that holds sky.png.
    test::WriteText(dir_ / "scene.json", scene.dump());
    SceneDocument doc;
    std::string error;
    // EXPECT, because gtest's ASSERT macros return without a value and this function has to return
    // one.
    EXPECT_TRUE(LoadSceneFile(dir_ / "scene.json", doc, &error)) << error;
    return CheckScene(doc, &CommonPack());
  }

  test::TempDir dir_;
};

// Each case breaks one setting of a scene that is otherwise valid and expects exactly one finding,
// with the right severity and path. A new check that also fires on one of these scenes makes its
// case fail.
TEST_F(SceneChecksTest, EachCheckFiresAloneAtItsPath) {
  // `path` has to match in full, while `says` is just a part of the message, so wording around it
  // may change.
  struct Case {
    const char* what;
    std::function<void(json&)> breakIt;
    Severity severity;
    const char* path;
    const char* says;
  };
  // The return type is spelled out because a plain lambda would return a copy, and edits made
  // through it would not reach the scene.
  auto slide = [](json& s) -> json& { return s["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]; };
  auto image = [&](json& s) -> json& { return slide(s)["canvas"]["DS_2D_Light"]["imageLink"]; };
  const Case cases[] = {
      {"link value with no resource", [&](json& s) { image(s)["value"] = 2; }, Severity::Error,
       "slides[0].canvas.imageLink", "has \"sky.png\" with value 1"},
      {"link path with no resource", [](json& s) { test::RainSprite(s)["texture"] = {{"path", "drop.png"}, {"value", 1}}; },
       Severity::Error, "slides[0].items[0].texture", "no resource with path \"drop.png\""},
      {"module id the module lacks", [](json& s) { test::RainSprite(s)["texture"] = {{"module", 999}}; },
       Severity::Error, "slides[0].items[0].texture", "common module has no resource 999"},
      {"slide without a picture", [&](json& s) { image(s) = {{"path", ""}, {"value", 0}}; }, Severity::Error,
       "slides[0].canvas.imageLink", "no picture"},
      {"no slide", [](json& s) { s["root"]["DS_SlideShow_Light"]["slides"] = json::array(); }, Severity::Error,
       "slides", "no slide"},
      {"an empty document", [](json& s) { s = json::object(); }, Severity::Error, "slides", "no slide"},
      {"transparency above 100", [](json& s) { test::RainSprite(s)["transparency"] = 101; }, Severity::Error,
       "slides[0].items[0].transparency", "percent"},
      {"alpha above 1", [](json& s) { test::RainSprite(s)["alphaMax"] = 1.5; }, Severity::Error,
       "slides[0].items[0].alphaMax", "0 to 1"},
      {"a float that is not finite", [](json& s) { test::RainSprite(s)["scaleMin"] = "nan"; }, Severity::Error,
       "slides[0].items[0].scaleMin", "not a finite number"},
      {"rain at its default twinkle rate", [](json& s) { test::RainSprite(s).erase("twinkleRate"); },
       Severity::Warning, "slides[0].items[0].twinkleRate", "never come back"},
      {"alpha 0", [](json& s) { test::RainSprite(s)["alphaMax"] = 0.0; }, Severity::Warning,
       "slides[0].items[0].alphaMax", "invisible"},
      {"size 0", [](json& s) { test::RainSprite(s)["spriteSize"] = 0; }, Severity::Warning,
       "slides[0].items[0].spriteSize", "invisible"},
      {"bounds outside the scene",
       [](json& s) { test::RainSprite(s)["DS_ViewObjCtrl"]["leftFraction"] = -0.5; }, Severity::Warning,
       "slides[0].items[0].leftFraction", "outside the scene"},
      {"a code outside its range",
       [](json& s) { test::RainSprite(s)["DS_ABObj_Constructor"]["DS_TimeLineControl"] = {{"mode", 7}}; },
       Severity::Warning, "slides[0].items[0].mode", "outside 0 to 2"},
      {"a slide gone in one frame",
       [](json& s) {
         json& slides = s["root"]["DS_SlideShow_Light"]["slides"];
         // The slide is copied and the copy broken, so the first slide stays valid and the path
         // has to carry index 1.
         slides.push_back(slides[0]);
         // Taken after push_back, since growing the array can move its elements and leave an
         // earlier reference dangling.
         json& second = slides[1]["DS_SlideContainer"];
         // All three phases are 0, yet one finding is expected, filed under showSeconds.
         second["fadeInSeconds"] = second["showSeconds"] = second["fadeOutSeconds"] = 0;
       },
       Severity::Warning, "slides[1].showSeconds", "gone in one frame"},
      {"a placed sprite beyond the picture",
       [&](json& s) {
         // This replaces the rain item in slot 0 altogether. 40 exceeds both sides of the 32 x 18
         // picture and 9 lies within both, so a single value is at fault.
         slide(s)["items"][0] = {{"DS_StatObjConstructor", {{"placement", {{"extraA", 40}, {"extraB", 9}}}}},
                                 {"DS_BaseSpriteProp", {{"spriteSize", 8}}}};
       },
       Severity::Warning, "slides[0].items[0].placement", "the picture is 32 x 18"},
      {"bounds without width",
       [](json& s) { test::RainSprite(s)["DS_ViewObjCtrl"]["rightFraction"] = 0.0; }, Severity::Warning,
       "slides[0].items[0].rightFraction", "no width"},
  };
  // The starting point has to be free of findings, or the single one expected below could not be
  // put down to the broken setting.
  EXPECT_EQ(Describe(Check(test::ValidScene())), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scene for each case, so no edit carries over to the next.
    json scene = test::ValidScene();
    c.breakIt(scene);
    const std::vector<Finding> findings = Check(scene);
    // The test stops here on any other count, because the lines below read findings[0].
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].severity, c.severity);
    EXPECT_EQ(findings[0].path, c.path);
    EXPECT_NE(findings[0].message.find(c.says), std::string::npos) << findings[0].message;
  }
}

// The file exists and the scene still loads, so it is the checks that find the damage. The one
// finding names the resource entry, not the slide that shows the picture.
TEST_F(SceneChecksTest, APictureThatDoesNotDecodeIsAnError) {
  test::WriteText(dir_ / "sky.png", "not a picture");
  const std::vector<Finding> findings = Check(test::ValidScene());
  ASSERT_EQ(findings.size(), 1u) << Describe(findings);
  EXPECT_EQ(findings[0].path, "resources.pictures[0].files[0]");
}

TEST_F(SceneChecksTest, WithoutTheModuleModuleLinksAreNotCheckedAndThatIsSaid) {
  json scene = test::ValidScene();
  // The same id that is an error when the module is at hand.
  test::RainSprite(scene)["texture"] = {{"module", 999}};
  // Loaded by hand because the fixture's Check passes the common pack, and this test needs a null
  // module.
  test::WriteText(dir_ / "scene.json", scene.dump());
  SceneDocument doc;
  std::string error;
  ASSERT_TRUE(LoadSceneFile(dir_ / "scene.json", doc, &error)) << error;
  const std::vector<Finding> findings = CheckScene(doc, nullptr);
  // One warning says that module links were skipped; the link to 999 itself is not reported.
  ASSERT_EQ(findings.size(), 1u) << Describe(findings);
  EXPECT_EQ(findings[0].severity, Severity::Warning);
  // The second argument decides whether a warning counts as an error, so the same findings pass
  // without it and fail with it.
  EXPECT_FALSE(HasErrors(findings, false));
  EXPECT_TRUE(HasErrors(findings, true));  // --strict
}

// A plain TEST: these scenes are loaded from their own paths and need no temporary directory or
// picture.
TEST(ShippedScenesTest, TheChecksAreSilentOnThem) {
  for (const char* file : {VEL_DEFAULT_SCENE_JSON, VEL_PARTICLES_SCENE_JSON}) {
    SCOPED_TRACE(file);
    SceneDocument doc;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(file, doc, &error)) << error;
    // The empty text rules out warnings as well as errors, so a shipped scene has to meet the
    // strict standard.
    EXPECT_EQ(Describe(CheckScene(doc, &CommonPack())), "");
  }
}

}  // namespace
}  // namespace vel::scenetool
