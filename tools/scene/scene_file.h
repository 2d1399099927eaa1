#pragma once
// Reading what authors hand the tool: a JSON scene source (pictures by path,
// module links by id) or a built document.
#include <filesystem>
#include <string>

#include "docload/scene_document.h"

namespace vel::scenetool {

// Reads `file` into `doc`: JSON when its first non-blank byte is '{', else a
// built document. False with a reason (naming the JSON path where it applies).
bool LoadSceneFile(const std::filesystem::path& file, SceneDocument& doc, std::string* error);

}  // namespace vel::scenetool
