/*
 * Plays a foreign X program for the window tests, over a connection of its own. Every operation
 * that changes something on the server ends in XSync, so its effect is in place before the test
 * looks through another connection. Opening the connection can fail, so callers check ok() before
 * using anything else.
 */
#include "x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace vel::win::testing {

RawX11Client::RawX11Client(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {}

RawX11Client::~RawX11Client() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

::Window RawX11Client::CreateWindow(::Window parent, const char* class_name, int x, int y, int w, int h,
                                    bool desktop_type) {
  const ::Window win = XCreateSimpleWindow(display_, parent, x, y, static_cast<unsigned>(w),
                                           static_cast<unsigned>(h), 0, 0, 0);
  XClassHint hint;
  // XClassHint takes mutable char pointers, hence the local copy, which has to live until
  // XSetClassHint has read it.
  std::string name = class_name;
  hint.res_name = name.data();
  hint.res_class = name.data();
  XSetClassHint(display_, win, &hint);
  if (desktop_type) {
    const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    // Format 32 property data is passed to Xlib as an array of long, even where long has 64 bits.
    const long desktop = static_cast<long>(XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
    XChangeProperty(display_, win, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
  }
  XMapWindow(display_, win);
  XSync(display_, False);
  return win;
}

void RawX11Client::Destroy(::Window w) {
  XDestroyWindow(display_, w);
  XSync(display_, False);
}

void RawX11Client::SendClientMessage(::Window to, const char* type, long l0, long l1, long l2) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = to;
  event.xclient.message_type = XInternAtom(display_, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever that client has selected.
  XSendEvent(display_, to, False, NoEventMask, &event);
  XSync(display_, False);
}

void RawX11Client::SetClientList(const std::vector<::Window>& windows) {
  std::vector<long> values(windows.begin(), windows.end());
  XChangeProperty(display_, root(), XInternAtom(display_, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  XSync(display_, False);
}

void RawX11Client::Raise(::Window w) {
  XRaiseWindow(display_, w);
  XSync(display_, False);
}

}  // namespace vel::win::testing
