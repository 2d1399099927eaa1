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

// "_VELLUMINE_PLAYER_S<screen>": the selection the desktop player owns, as a
// window manager owns WM_S<screen>. Any program can give its windows the
// player's class; a selection has one owner, which the display drops when the
// window goes.
std::string PlayerSelection(WindowSystem& system);
// Makes the player window the owner of the player selection.
bool ClaimPlayerSelection(WindowSystem& system, Window player);

// The running player: the owner of the player selection, else the window of
// the player's class under the desktop host, else anywhere on the display.
Window FindRunningPlayer(WindowSystem& system);

// Sends `message` to FindRunningPlayer. True when a player was found and the
// message sent.
bool SendToPlayer(WindowSystem& system, std::uint32_t message);

// The same over a connection of its own to the X display (`display_name` null:
// $DISPLAY). False with `error` set when there is no display or no player.
bool SendToPlayer(std::uint32_t message, std::string* error = nullptr, const char* display_name = nullptr);

}  // namespace vel::win
