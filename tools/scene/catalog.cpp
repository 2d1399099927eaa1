/*
 * Lists the classes a scene can hold and shows what each one persists, using live objects instead
 * of a written table. AllClasses puts two fixed entries ahead of the names found in the family
 * maps, and FindClass searches that list. Template and RecordFields both go through WithNewObject,
 * which picks the type from the family, creates an object and hands it over, so that its own
 * Persist fills a JSON writer or a field recorder. NewScene stands apart and builds its JSON by
 * hand.
 */
#include "tools/scene/catalog.h"

#include <algorithm>
#include <memory>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "docres/doc_res_manager.h"
#include "document/class_registry.h"
#include "document/json_visitor.h"
#include "scene/scene_item.h"
#include "slides/slide_show.h"

namespace vel::scenetool {

namespace {

template <class B>
void AddFamily(std::vector<ClassInfo>& out, const char* family) {
  for (const auto& [name, reader] : FamilyMap<B>()) out.push_back({ToUtf8(name), family});
}

// Calls `visit` with a new object of the class; false for an unknown name.
template <class Fn>
bool WithNewObject(std::string_view className, Fn&& visit) {
  LinkSceneClasses();
  const std::optional<ClassInfo> info = FindClass(className);
  if (!info) return false;
  const ds_string name = FromUtf8(className);
  if (info->family == "root") {
    DS_SlideShow_Light root;
    // The object lives only until this branch ends, so visit must not keep the reference.
    visit(static_cast<DS_IOF_Item&>(root));
  } else if (info->family == "resources") {
    DS_DocResManager resources;
    visit(static_cast<DS_IOF_Item&>(resources));
  } else if (info->family == "slide") {
    auto object = CreateByName<DS_SlideContainer>(name);
    visit(static_cast<DS_IOF_Item&>(*object));
  } else if (info->family == "canvas") {
    auto object = CreateByName<DS_2D_Light>(name);
    visit(static_cast<DS_IOF_Item&>(*object));
  } else {
    // Only the item family is left here. A family added to AllClasses needs its own branch above,
    // or its names would be looked up as items.
    auto object = CreateByName<DS_ABObj_Constructor>(name);
    visit(static_cast<DS_IOF_Item&>(*object));
  }
  return true;
}

}  // namespace

std::vector<ClassInfo> AllClasses() {
  LinkSceneClasses();
  std::vector<ClassInfo> out{{"DS_SlideShow_Light", "root"}, {"DS_DocResManager", "resources"}};
  AddFamily<DS_SlideContainer>(out, "slide");
  AddFamily<DS_2D_Light>(out, "canvas");
  AddFamily<DS_ABObj_Constructor>(out, "item");
  return out;
}

std::optional<ClassInfo> FindClass(std::string_view name) {
  for (ClassInfo& c : AllClasses()) {
    // Moving the entry out costs nothing, because the list is a temporary built for this call.
    if (c.name == name) return std::move(c);
  }
  return std::nullopt;
}

std::string_view FamilyPlace(std::string_view family) {
  if (family == "root") return "the document's \"root\": the slide show";
  if (family == "resources") return "the document's \"resources\": the embedded pictures and files";
  if (family == "slide") return "an element of the root's \"slides\"";
  if (family == "canvas") return "a slide's \"canvas\": the picture behind the slide's items";
  if (family == "item") return "an element of a slide's \"items\": something drawn over the picture";
  return "";
}

std::optional<nlohmann::ordered_json> Template(std::string_view className) {
  // Stays nullopt for an unknown name, because the lambda is then not run.
  std::optional<nlohmann::ordered_json> out;
  WithNewObject(className, [&](DS_IOF_Item& object) {
    JsonWriter writer;
    object.Persist(writer);
    out = writer.Take();
  });
  return out;
}

FieldRecorder RecordFields(std::string_view className) {
  FieldRecorder recorder;
  WithNewObject(className, [&](DS_IOF_Item& object) { object.Persist(recorder); });
  return recorder;
}

nlohmann::ordered_json NewScene(const std::string& picture) {
  using json = nlohmann::ordered_json;
  // The slide's link and the resources entry below carry the same path and the same value 1;
  // change both together.
  const json link{{"path", picture}, {"value", 1}};
  json slide{{"DS_SlideContainer",
              {{"name", "Slide 1"}, {"showSeconds", 30}, {"canvas", {{"DS_2D_Light", {{"imageLink", link}}}}},
               {"items", json::array()}}}};
  json entry{{"path", picture}, {"value", 1}, {"files", json::array({{{"file", {{"name", picture}, {"path", picture}}}}})}};
  return json{{"header", "DOZ v 4.0.0"},
              {"root", {{"DS_SlideShow_Light", {{"slides", json::array({slide})}}}}},
              {"resources", {{"DS_DocResManager", {{"pictures", json::array({entry})}}}}}};
}

}  // namespace vel::scenetool
