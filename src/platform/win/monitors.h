#pragma once
// Display monitors: a handle and the monitor's rectangle in virtual-screen pixels
// (the X root window's coordinate space).
#include <cstdint>
#include <vector>

#include "platform/win/message.h"

namespace vel::win {

struct Monitor {
  std::uint64_t handle = 0;  // opaque, non-zero, stable for one enumeration
  Rect rect;
  bool operator==(const Monitor&) const = default;
};

using MonitorList = std::vector<Monitor>;

// One monitor covering a screen of the given size, handle 1. The fallback when the
// display cannot describe its monitors, and the headless display's only monitor.
MonitorList SingleMonitor(int width, int height);

}  // namespace vel::win
