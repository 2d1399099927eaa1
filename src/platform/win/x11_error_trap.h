#pragma once
// Traps X protocol errors so that a window vanishing between a query and its use
// (another program's window above all) never ends the process. Xlib reports errors
// through one process-wide handler; InstallX11ErrorHandler puts ours in place.
// Errors of requests made while a trap is active land in that trap; any other
// error is written to stderr and ignored.
#include <X11/Xlib.h>

namespace vel::win {

// Idempotent. Also installs a handler for a lost display connection that
// explains it and ends the process (ExitForLostDisplay).
void InstallX11ErrorHandler();

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to process every request made so far and reports whether
  // any request made inside this trap failed.
  bool Failed();
  // Whether an error arrived so far, without a round trip.
  bool FailedSoFar() const { return error_code_ != 0; }

 private:
  friend int HandleX11Error(Display*, XErrorEvent*);
  Display* display_;
  unsigned long first_serial_;
  int error_code_ = 0;
  X11ErrorTrap* outer_;
};

}  // namespace vel::win
