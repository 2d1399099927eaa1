#pragma once
// "Another program" on the X display, written with plain Xlib: a desktop that
// types its window as the desktop, a sender of raw client messages.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace vel::win::testing {

class RawX11Client {
 public:
  explicit RawX11Client(const std::string& display_name);
  ~RawX11Client();
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  ::Window root() const { return DefaultRootWindow(display_); }

  ::Window CreateWindow(::Window parent, const char* class_name, int x, int y, int w, int h,
                        bool desktop_type = false);
  void Destroy(::Window w);
  void SendClientMessage(::Window to, const char* type, long l0, long l1 = 0, long l2 = 0);
  void SetClientList(const std::vector<::Window>& windows);
  void Raise(::Window w);
  void Sync() { XSync(display_, False); }

 private:
  Display* display_;
};

}  // namespace vel::win::testing
