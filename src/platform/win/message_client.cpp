/*
 * Turns a command word into a message number, finds the player's window and posts the message to
 * it. The player claims a selection named after the screen, and senders look that up before they
 * fall back on the window class.
 */
#include "platform/win/message_client.h"

namespace vel::win {

// Matches exactly, including case. WM_PLAYER_SETTINGS has no word here.
std::optional<std::uint32_t> PlayerMessageFromName(std::string_view name) {
  if (name == "pause") return WM_PLAYER_PAUSE;
  if (name == "resume") return WM_PLAYER_RESUME;
  if (name == "close") return WM_CLOSE;
  return std::nullopt;
}

std::string PlayerSelection(WindowSystem& system) {
  return "_VELLUMINE_PLAYER_S" + std::to_string(system.ScreenNumber());
}

bool ClaimPlayerSelection(WindowSystem& system, Window player) {
  return system.SetSelectionOwner(PlayerSelection(system), player);
}

Window FindRunningPlayer(WindowSystem& system) {
  if (const Window owner = system.SelectionOwner(PlayerSelection(system))) return owner;
  if (const Window w = system.FindChildWindow(system.FindDesktopHost(), kPlayerWindowClass)) return w;
  return system.FindWindowByClass(kPlayerWindowClass);
}

bool SendToPlayer(WindowSystem& system, std::uint32_t message) {
  const Window player = FindRunningPlayer(system);
  return player && system.PostMessage(player, message, 0, 0);
}

bool SendToPlayer(std::uint32_t message, std::string* error, const char* display_name) {
  // The connection lasts for this call only; when it cannot be made, CreateX11WindowSystem reports
  // through `error`.
  std::unique_ptr<WindowSystem> system = CreateX11WindowSystem(nullptr, error, display_name);
  if (!system) return false;
  if (SendToPlayer(*system, message)) return true;
  if (error != nullptr) *error = "no running player was found on this display";
  return false;
}

}  // namespace vel::win
