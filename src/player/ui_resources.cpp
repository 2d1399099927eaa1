/*
 * Looks up the player's embedded resources by type, id and language, and parses the textual ones
 * into strings, menus and dialog layouts. Each text getter fetches its bytes through Exact or
 * Localised, views them as text, parses them anew and hands the parse problems to ReportProblems.
 * Icon and banner skip the parsing and return the bytes as found.
 */
#include "player/ui_resources.h"

#include <cstdio>
#include <vector>

#include "player/settings.h"

namespace vel {
namespace {

// The view borrows the bytes and carries their length, so the text needs no terminating zero but
// must not outlive them.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A resource the build made should read cleanly; say what did not, once per run.
void ReportProblems(std::string_view what, const std::vector<std::string>& problems) {
  // One flag serves all callers: after a string table problem, a later menu or dialog problem
  // stays silent.
  static bool reported = false;
  if (problems.empty() || reported) return;
  reported = true;
  // The precision argument bounds the print, since a string_view need not end in a zero; it must
  // be an int.
  std::fprintf(stderr, "vellumine: %.*s: %s\n", static_cast<int>(what.size()), what.data(), problems.front().c_str());
}

}  // namespace

std::span<const std::uint8_t> UiResources::Exact(std::string_view type, std::uint32_t id,
                                                 std::uint16_t language) const {
  const auto it = module_.Entries().find(ResourceModule::Key{std::string(type), id, language});
  return it == module_.Entries().end() ? std::span<const std::uint8_t>() : it->second;
}

std::span<const std::uint8_t> UiResources::Localised(std::string_view type, std::uint32_t id,
                                                     std::uint16_t language) const {
  const auto bytes = Exact(type, id, language);
  // A resource that exists but holds no bytes also falls back to English.
  return bytes.empty() ? Exact(type, id, kResourceEnglish) : bytes;
}

std::string UiResources::String(int id, std::uint16_t language) const {
  // The tables are parsed on each call: a dialog relabelling reads a few
  // dozen short texts, and nothing is kept that could go stale.
  std::vector<std::string> problems;
  const shell::StringTable table = shell::ParseStringTable(AsText(Exact(kResTypeStrings, kStringTableId, language)), &problems);
  ReportProblems("string table", problems);
  const auto it = table.find(id);
  return it == table.end() ? std::string() : it->second;
}

shell::Menu UiResources::Menu(std::uint16_t language) const {
  std::vector<std::string> problems;
  shell::Menu menu = shell::ParseMenu(AsText(Localised(kResTypeMenu, kTrayMenuId, language)), &problems);
  ReportProblems("menu 102", problems);
  return menu;
}

shell::DialogTemplate UiResources::Dialog(std::uint32_t id, std::uint16_t language) const {
  std::vector<std::string> problems;
  shell::DialogTemplate layout = shell::ParseDialog(AsText(Localised(kResTypeDialog, id, language)), &problems);
  ReportProblems("dialog layout", problems);
  return layout;
}

std::span<const std::uint8_t> UiResources::Icon() const { return Exact(kResTypeIcon, kIconId, kLangNeutral); }

std::span<const std::uint8_t> UiResources::Banner() const { return Exact(kResTypeDds, kBannerId, kLangNeutral); }

}  // namespace vel
