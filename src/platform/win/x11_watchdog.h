#pragma once
// Watches the connection to the X server from a thread of its own, so that a
// server that dies while the program is inside a call that never returns on a
// dead connection (the software rasteriser's put-image during a buffer swap
// waits for a reply that cannot come, spinning) still ends the program.
// Xlib's own I/O error handler only runs when Xlib itself reads or writes.
#include <X11/Xlib.h>

#include <string>
#include <thread>

namespace vel::win {

// True when the connection's socket reports that the server closed it (or the
// socket is in error). Never reads from the socket, so it can be asked from
// any thread while Xlib uses the connection.
bool X11ConnectionLost(int fd);

// Writes "vellumine: lost the connection to X display NAME" to stderr (once per
// process, whichever thread comes first) and ends the process at once with
// status 1. Nothing else runs: destructors and exit handlers may block on the
// dead connection or on a thread stuck in it.
[[noreturn]] void ExitForLostDisplay(const char* display_name);

class X11ConnectionWatchdog {
 public:
  // Starts watching `display`'s socket; the destructor must run before the
  // display is closed. Sets SIGPIPE to be ignored for the process: a write to
  // the dead socket then fails and is reported instead of killing silently.
  explicit X11ConnectionWatchdog(Display* display);
  ~X11ConnectionWatchdog();
  X11ConnectionWatchdog(const X11ConnectionWatchdog&) = delete;
  X11ConnectionWatchdog& operator=(const X11ConnectionWatchdog&) = delete;

  // False when the thread could not be started.
  bool running() const { return thread_.joinable(); }

 private:
  void Stop();

  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace vel::win
