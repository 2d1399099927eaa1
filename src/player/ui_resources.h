#pragma once
// The player's own resources by language: the string tables, menu 102, the
// dialog layouts 108, 111, 113 and 114, icon 101 and the banner picture 110
// (resources/player/, embedded in the executable).
#include <cstdint>
#include <span>
#include <string>

#include "platform/shell/templates.h"
#include "platform/win/resources.h"

namespace vel {

inline constexpr std::string_view kResTypeStrings = "STRINGS";
inline constexpr std::string_view kResTypeMenu = "MENU";
inline constexpr std::string_view kResTypeDialog = "DIALOG";
inline constexpr std::string_view kResTypeIcon = "ICON";
inline constexpr std::uint32_t kStringTableId = 1;
inline constexpr std::uint32_t kTrayMenuId = 102;
inline constexpr std::uint32_t kIconId = 101;
inline constexpr std::uint32_t kBannerId = 110;  // type "DDS", a JPEG picture
inline constexpr std::uint32_t kSettingsDialogId = 108;
inline constexpr std::uint32_t kSoundDialogId = 111;  // carried, never created
inline constexpr std::uint32_t kAnimationPageId = 113;
inline constexpr std::uint32_t kIconsPageId = 114;

class UiResources {
 public:
  // `module` must outlive this object (ExecutableResources() does).
  explicit UiResources(const ResourceModule& module) : module_(module) {}

  // The text of string `id` in the table of `language` only, as the string
  // tables are read directly by language: an absent table or entry is empty.
  std::string String(int id, std::uint16_t language) const;
  // Menu 102 and dialogs in `language`, else in English (1033); an empty
  // menu or a layout of size 0 when neither exists.
  shell::Menu Menu(std::uint16_t language) const;
  shell::DialogTemplate Dialog(std::uint32_t id, std::uint16_t language) const;
  std::span<const std::uint8_t> Icon() const;
  std::span<const std::uint8_t> Banner() const;

 private:
  // The resource in exactly this language, else in English, else nothing.
  std::span<const std::uint8_t> Localised(std::string_view type, std::uint32_t id, std::uint16_t language) const;
  std::span<const std::uint8_t> Exact(std::string_view type, std::uint32_t id, std::uint16_t language) const;

  const ResourceModule& module_;
};

}  // namespace vel
