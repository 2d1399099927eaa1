// The class catalogue: every class the player reads has a summary and a
// template that survives a trip through a real document; the recorded fields
// are those of the field functions; the checked-in reference page is the one
// the generator writes now.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "docload/scene_document.h"
#include "document/json_visitor.h"
#include "tools/scene/catalog.h"
#include "tools/scene/module.h"
#include "tools/scene/reference.h"

namespace vel::scenetool {
namespace {

using json = nlohmann::ordered_json;

// Where an object of the family sits in a document, as a JSON pointer.
json::json_pointer PlaceOf(const std::string& family) {
  if (family == "root") return json::json_pointer("/root");
  if (family == "resources") return json::json_pointer("/resources");
  if (family == "slide") return json::json_pointer("/root/DS_SlideShow_Light/slides/0");
  if (family == "canvas") return json::json_pointer("/root/DS_SlideShow_Light/slides/0/DS_SlideContainer/canvas");
  return json::json_pointer("/root/DS_SlideShow_Light/slides/0/DS_SlideContainer/items/0");
}

TEST(SceneCatalogTest, EveryClassHasASummaryAndATemplateThatSurvivesADocument) {
  const std::vector<ClassInfo> classes = AllClasses();
  ASSERT_GE(classes.size(), 17u);  // root, resources, slide, canvas and the thirteen particle systems
  for (const ClassInfo& c : classes) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ClassSummary(c.name).empty());
    const std::optional<json> object = Template(c.name);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->begin().key(), c.name);  // the first key names the class

    // JSON -> document bytes -> document -> JSON gives the template back.
    json source = json::object();
    source[PlaceOf(c.family)] = *object;
    SceneDocument doc;
    JsonReader reader(source);
    VisitSceneDocument(reader, doc);
    reader.Finish();
    const std::vector<std::uint8_t> bytes = WriteSceneDocument(doc);
    SceneDocument loaded = ReadSceneDocument(bytes);
    JsonWriter writer;
    VisitSceneDocument(writer, loaded);
    EXPECT_EQ(writer.Result().at(PlaceOf(c.family)), *object);
  }
  EXPECT_FALSE(Template("DS_NoSuchConstructor"));
}

// The recorder names each field at its own level, with the kind and the
// value the writer gives it, and folds a {path, value} group into one link.
TEST(SceneCatalogTest, RecordedFieldsCarryLevelKindAndDefault) {
  struct Case {
    const char* cls;
    const char* level;
    const char* field;
    const char* kind;
    json value;
  };
  const Case cases[] = {
      {"DS_FogConstructor", "DS_FogConstructor", "speedX", "float", 40.0},
      {"DS_RainConstructor", "DS_FlowConstructor", "angle", "unsigned", 270},
      {"DS_RainConstructor", "DS_BaseSpriteProp", "texture", "link", {{"path", "common_res.dll"}, {"value", 31}}},
      {"DS_RainConstructor", "DS_BaseSpriteProp", "twinkleRate", "float", 0.0},
      {"DS_RainConstructor", "DS_BoundControl", "mode", "integer", 0},
      {"DS_StatObjConstructor", "DS_ViewObjCtrl", "bounds.left", "integer", 0},
      {"DS_SparkleConstructor", "DS_ViewObjCtrl", "viewFlag", "bool", true},
      {"DS_2D_Light", "DSM_Camera", "zoom", "unsigned", 120},
      {"DS_SlideContainer", "DS_SlideContainer", "items", "list", json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.field);
    const FieldRecorder r = RecordFields(c.cls);
    const auto& records = r.Records();
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const FieldRecord& f) { return f.level == c.level && f.name == c.field; });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->kind, c.kind);
    EXPECT_EQ(it->value, c.value);
  }
  // A link's parts are not listed again on their own.
  const FieldRecorder rain = RecordFields("DS_RainConstructor");
  for (const FieldRecord& f : rain.Records()) EXPECT_EQ(f.name.find("texture."), std::string::npos);
}

TEST(SceneCatalogTest, ModuleLinksExpandAndFileEntriesKeepTheirModuleName) {
  json j = json::parse(R"({"a": {"module": 28}, "list": [{"x": {"module": 5}}],
                           "file": {"module": "common_res.dll", "resourceId": 6},
                           "odd": {"module": 28, "extra": 1}})");
  ExpandModuleLinks(j);
  EXPECT_EQ(j["a"], json::parse(R"({"path": "common_res.dll", "value": 28})"));
  EXPECT_EQ(j["list"][0]["x"]["value"], 5);
  EXPECT_EQ(j["file"]["module"], "common_res.dll");
  EXPECT_EQ(j["odd"]["extra"], 1);  // not a link shorthand: left for the reader to refuse
}

TEST(SceneCatalogTest, TheReferencePageIsCurrent) {
  std::ifstream in(VEL_REFERENCE_PAGE, std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_TRUE(page.str() == ReferencePage())
      << "docs/scenes.md differs from what the generator writes: cmake --build build --target scene_reference";
}

}  // namespace
}  // namespace vel::scenetool
