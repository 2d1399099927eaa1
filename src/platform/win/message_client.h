#pragma once
// Talking to a running player from another program: `vellumine --send pause|resume|close`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/window.h"

namespace vel::win {

// The player window's class, and that of a preview player of the same kind.
inline constexpr const char* kPlayerWindowClass = "OrvManager";
inline constexpr const char* kPreviewWindowClass = "OrvManager_prv";

// "pause" -> 1026, "resume" -> 1027, "close" -> WM_CLOSE; nullopt for anything else.
std::optional<std::uint32_t> PlayerMessageFromName(std::string_view name);

// Finds the player window under the desktop host, else anywhere on the display by
// its class, and sends it `message`. True when a player was found and the message sent.
bool SendToPlayer(WindowSystem& system, std::uint32_t message);

// The same over a connection of its own to the X display (`display_name` null:
// $DISPLAY). False with `error` set when there is no display or no player.
bool SendToPlayer(std::uint32_t message, std::string* error = nullptr, const char* display_name = nullptr);

}  // namespace vel::win
