#pragma once
// Reading what authors hand the tool: a JSON scene source (pictures by path,
// module links by id) or a built document.
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "docload/scene_document.h"

namespace vel::scenetool {

// Reads `file` into `doc`: JSON when its first non-blank byte is '{', else a
// built document. False with a reason (naming the JSON path where it applies).
// The bytes of an input file; false with a reason for a missing or unreadable
// file, or one far larger than any scene (1 GiB).
bool ReadInputFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string* error);

bool LoadSceneFile(const std::filesystem::path& file, SceneDocument& doc, std::string* error);

}  // namespace vel::scenetool
