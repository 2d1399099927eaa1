#pragma once
// Window messages: the numbers the player and its peers exchange, the message
// record the queue hands out, and the helpers that pack message parameters.
#include <cstdint>

namespace vel::win {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// A window handle. For the X11 backend the id is the X window id (windows of
// other programs included); for the headless backend an id of its own display.
// The null handle (id 0) means "no window".
struct Window {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Window&) const = default;
};

// A rectangle in pixels, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Message numbers.
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
// Keys: wParam the X keysym, lParam the Unicode character it types (0: none).
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
// Pointer: lParam the position (MakeLParam), wParam the MK_* modifiers.
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;  // 514
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;  // 517
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// The player's own messages.
inline constexpr std::uint32_t WM_TRAY_CALLBACK = WM_USER + 1;  // 1025: notification icon
inline constexpr std::uint32_t WM_PLAYER_PAUSE = WM_USER + 2;   // 1026: release scene, pause, hide
inline constexpr std::uint32_t WM_PLAYER_RESUME = WM_USER + 3;  // 1027: resume, show
inline constexpr std::uint32_t WM_PLAYER_SETTINGS = WM_USER + 4;  // 1028: show the settings dialog

// PeekMessage removal flags.
inline constexpr std::uint32_t PM_NOREMOVE = 0;
inline constexpr std::uint32_t PM_REMOVE = 1;

// One queued message. `time` is the clock time at which it was queued or generated.
struct Msg {
  Window hwnd;
  std::uint32_t message = WM_NULL;
  WParam wParam = 0;
  LParam lParam = 0;
  double time = 0;
};

constexpr std::uint16_t LoWord(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t HiWord(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
constexpr LParam MakeLParam(int lo, int hi) {
  return static_cast<LParam>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16));
}

// Other programs on the same display may send exactly these messages to a window
// of this process: pause (1026), resume (1027), show the settings (1028) and
// WM_CLOSE. Every other number that
// arrives from outside is dropped before it reaches the queue.
constexpr bool IsAcceptedForeignMessage(long number) {
  return number == WM_PLAYER_PAUSE || number == WM_PLAYER_RESUME || number == WM_PLAYER_SETTINGS ||
         number == WM_CLOSE;
}

}  // namespace vel::win
