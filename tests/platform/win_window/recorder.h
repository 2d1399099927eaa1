#pragma once
// A window procedure that records what it receives, shared by the window tests.
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/win/window.h"

namespace vel::win {
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const Window& w, std::ostream* os) { *os << "Window 0x" << std::hex << w.id << std::dec; }
}  // namespace vel::win

namespace vel::win::testing {

struct Received {
  Window hwnd;
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
  bool operator==(const Received&) const = default;
};

// Records every message, closes through the default procedure and, like the
// player, posts WM_QUIT when its window is destroyed.
class Recorder {
 public:
  WindowClass Class(const char* name) {
    return WindowClass{name, [this](Window w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
                         log.push_back(Received{w, m, wp, lp});
                         if (m == WM_DESTROY) system->PostQuitMessage(0);
                         if (m == WM_CLOSE || m == WM_PAINT) return system->DefWindowProc(w, m, wp, lp);
                         return static_cast<LResult>(m) + 1000;
                       }};
  }

  std::vector<std::uint32_t> Messages() const {
    std::vector<std::uint32_t> out;
    for (const Received& r : log) out.push_back(r.message);
    return out;
  }

  WindowSystem* system = nullptr;
  std::vector<Received> log;
};

// Retrieves and dispatches messages until the queue is empty; returns what was retrieved.
inline std::vector<Msg> Drain(WindowSystem& system) {
  std::vector<Msg> out;
  Msg msg;
  while (system.PeekMessage(msg, PM_REMOVE)) {
    out.push_back(msg);
    system.DispatchMessage(msg);
  }
  return out;
}

inline std::vector<std::uint32_t> Numbers(const std::vector<Msg>& msgs) {
  std::vector<std::uint32_t> out;
  for (const Msg& m : msgs) out.push_back(m.message);
  return out;
}

}  // namespace vel::win::testing
