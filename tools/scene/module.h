#pragma once
// The common resource module as authors see it: which pictures and effect
// files `common_res.dll` holds (the pack built from resources/common), by id,
// with their kind, size and purpose. A scene links one with
// {"module": ID} in place of {"path": "common_res.dll", "value": ID}.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/resources.h"

namespace vel::scenetool {

struct ModuleEntry {
  std::uint32_t id = 0;
  std::string kind;     // "picture (PNG)", "effect file", ...
  std::uint32_t width = 0, height = 0;  // pictures
  std::size_t bytes = 0;
  std::string purpose;  // "" when the id is not one we know
};

// The common module: the pack at `pack` when given, else the one the player
// would load (beside this program, then the data directories). Null with a
// reason when none can be read.
std::shared_ptr<const ResourceModule> OpenCommonModule(const std::optional<std::filesystem::path>& pack,
                                                       std::string* error);

std::vector<ModuleEntry> ListModule(const ResourceModule& module);
std::string ModuleListing(const std::vector<ModuleEntry>& entries);

// What a known common-module id is for ("" for an unknown id).
std::string_view ModulePurpose(std::uint32_t id);

// Rewrites every {"module": ID} in the JSON into the link
// {"path": "common_res.dll", "value": ID}. The player reads module pictures
// from the common pack itself, so nothing is embedded.
void ExpandModuleLinks(nlohmann::ordered_json& json);

}  // namespace vel::scenetool
