/*
 * Builds a list of one monitor whose rectangle starts at 0,0.
 */
#include "platform/win/monitors.h"

namespace vel::win {

MonitorList SingleMonitor(int width, int height) {
  return {Monitor{1, Rect{0, 0, width, height}}};
}

}  // namespace vel::win
