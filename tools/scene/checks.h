#pragma once
// Checks a scene before it ships: what would show magenta or black, what the
// player would misbehave on, and settings that leave an item invisible or
// still. Each finding names the JSON path of the setting, with the class
// levels left out ("slides[0].items[2].twinkleRate").
#include <string>
#include <vector>

#include "docload/scene_document.h"
#include "platform/win/resources.h"

namespace vel::scenetool {

struct Finding {
  enum class Severity { Error, Warning };
  Severity severity = Severity::Error;
  std::string path;
  std::string message;
};

// `module` is the common module that module links resolve against; without
// one they are not checked (one warning says so).
std::vector<Finding> CheckScene(SceneDocument& doc, const ResourceModule* module);

// "error: slides[0].items[2].texture: ..." lines, one per finding.
std::string FormatFindings(const std::vector<Finding>& findings, const std::string& file);

bool HasErrors(const std::vector<Finding>& findings, bool strict);

}  // namespace vel::scenetool
