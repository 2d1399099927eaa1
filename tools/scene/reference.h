#pragma once
// The scene authors' reference page (docs/scenes.md): the JSON shape, links,
// colours, units and one section per class with its fields, kinds, defaults
// and meanings, generated from the recorded fields and the notes.
#include <string>

namespace vel::scenetool {

std::string ReferencePage();

// `vellumine-scene classes`: every class by family with its summary.
std::string ClassList();

}  // namespace vel::scenetool
