/*
 * Keeps a per-thread stack of traps, linked through outer_, and files a protocol error under the
 * innermost trap on the same display that was open when the failing request was made. Traps must
 * end in reverse order of creation, since the destructor just puts outer_ back.
 */
#include "platform/win/x11_error_trap.h"

#include "platform/win/x11_watchdog.h"

#include <cstdio>
#include <mutex>


namespace vel::win {

namespace {
// Traps are strictly nested per thread; Xlib calls the handler on the thread
// whose request got the reply.
thread_local X11ErrorTrap* g_innermost = nullptr;

int HandleIoError(Display* display) { ExitForLostDisplay(DisplayString(display)); }
}  // namespace

int HandleX11Error(Display* display, XErrorEvent* event) {
  for (X11ErrorTrap* trap = g_innermost; trap != nullptr; trap = trap->outer_) {
    // The serial decides, not the arrival time: with an outer trap from 10 and an inner one from
    // 20, a late error for request 15 passes the inner trap and lands in the outer.
    if (trap->display_ == display && event->serial >= trap->first_serial_) {
      if (trap->error_code_ == 0) trap->error_code_ = event->error_code;
      return 0;
    }
  }
  char text[160] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr, "vellumine: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
               event->request_code, event->minor_code, event->resourceid);
  return 0;
}

void InstallX11ErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(HandleX11Error);
    XSetIOErrorHandler(HandleIoError);
  });
}

X11ErrorTrap::X11ErrorTrap(Display* display)
    : display_(display), first_serial_(NextRequest(display)), outer_(g_innermost) {
  g_innermost = this;
}

X11ErrorTrap::~X11ErrorTrap() { g_innermost = outer_; }

bool X11ErrorTrap::Failed() {
  XSync(display_, False);
  return error_code_ != 0;
}

}  // namespace vel::win
