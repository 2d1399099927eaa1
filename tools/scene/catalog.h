#pragma once
// What the player can read, for authors: every class by the place it takes
// in a scene (root, resources, slides, canvases, scene items), a one-line
// summary of each, its fields at their defaults (recorded from the classes'
// own Persist functions) and a template object of it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/scene/field_recorder.h"

namespace vel::scenetool {

struct ClassInfo {
  std::string name;    // the class name, as the JSON level key
  std::string family;  // "root", "resources", "slide", "canvas" or "item"
};

// Every class, families in the order above, names sorted within a family.
std::vector<ClassInfo> AllClasses();
std::optional<ClassInfo> FindClass(std::string_view name);

// Where a family's objects go in a scene JSON and what they are.
std::string_view FamilyPlace(std::string_view family);

// A new object of the class written as JSON (every field at its default),
// or nullopt for an unknown name.
std::optional<nlohmann::ordered_json> Template(std::string_view className);

// The fields of a new object of the class; empty for an unknown name.
FieldRecorder RecordFields(std::string_view className);

// The class's one-line summary ("" when none is written).
std::string_view ClassSummary(std::string_view className);
// What a field of a class level means, its unit or its range ("" when the
// name says it all). `field` is the path inside the level ("bounds.left").
std::string_view FieldMeaning(std::string_view level, std::string_view field);

// A minimal valid scene to start from: one slide showing `picture` (a path
// relative to the JSON file).
nlohmann::ordered_json NewScene(const std::string& picture);

}  // namespace vel::scenetool
