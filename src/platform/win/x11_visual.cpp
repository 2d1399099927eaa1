/*
 * Queries a window's attributes with the error handler installed first, since a trap catches
 * nothing without it, and turns a failed query into 0.
 */
#include "platform/win/x11_visual.h"

#include <X11/Xlib.h>

#include "platform/win/x11_error_trap.h"

namespace vel::win {

unsigned long X11WindowVisualId(void* display, unsigned long window) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy || !window) return 0;
  InstallX11ErrorHandler();
  X11ErrorTrap trap(dpy);
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(dpy, window, &wa) || trap.Failed() || !wa.visual) return 0;
  return XVisualIDFromVisual(wa.visual);
}

}  // namespace vel::win
