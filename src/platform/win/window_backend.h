#pragma once
// The native half of the window system: one table of operations per backend
// (X11, headless). `WindowSystem` owns exactly one backend and is its only caller;
// every call comes from the thread that runs the message loop. The backend knows
// native windows only; message queues, timers, window classes and procedures live
// in `WindowSystem`.
//
// Windows passed in may belong to other programs and may vanish at any moment:
// every operation on them fails softly (false, an empty result) and never ends
// the process.
#include <memory>
#include <string>
#include <vector>

#include "platform/win/message.h"
#include "platform/win/monitors.h"

namespace vel::win {

// What the backend reports while it drains native events (`Pump`). Only events
// for windows this backend created are reported.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The window needs repainting (became visible, was uncovered).
  virtual void OnExpose(Window w) = 0;
  // A message another program sent; not yet filtered.
  virtual void OnForeignMessage(Window w, long number, long wParam, long lParam) = 0;
  // The window manager asks a top-level window to close.
  virtual void OnCloseRequest(Window w) = 0;
  // The native window is gone without our asking (its parent was destroyed).
  virtual void OnDestroyed(Window w) = 0;
  virtual void OnResized(Window w, int width, int height) = 0;
  // Pointer input, already numbered as a window message (WM_LBUTTONUP …).
  virtual void OnInput(Window w, std::uint32_t message, WParam wParam, LParam lParam) = 0;
};

struct NativeWindowParams {
  Window parent;           // null: a top-level application window
  Rect rect;               // relative to the parent
  std::string class_name;  // WM_CLASS
  std::string title;
  std::uint64_t visual_id = 0;  // 0: the screen's default visual
};

// A modal message box that a backend shows; `WindowSystem::MessageBox` runs the
// loop around it.
class ModalBox {
 public:
  virtual ~ModalBox() = default;
  virtual bool Done() const = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  virtual Window Root() = 0;
  // Null on failure (for example a parent that no longer exists). Created hidden.
  virtual Window Create(const NativeWindowParams& native) = 0;
  virtual void Destroy(Window w) = 0;
  virtual bool Exists(Window w) = 0;
  virtual bool SetVisible(Window w, bool visible) = 0;
  virtual bool IsVisible(Window w) = 0;
  virtual bool Raise(Window w) = 0;
  virtual bool Lower(Window w) = 0;
  virtual bool HasSiblingAbove(Window w) = 0;
  // In root (virtual-screen) coordinates.
  virtual bool GetRect(Window w, Rect* out) = 0;
  // Position and size relative to the parent.
  virtual bool Move(Window w, const Rect& rect) = 0;
  virtual Window Parent(Window w) = 0;
  // Bottom of the stacking order first. For the root this includes the windows a
  // window manager lists as its clients, which may sit inside frames.
  virtual std::vector<Window> Children(Window w) = 0;
  virtual std::string ClassName(Window w) = 0;
  // The window typed as the desktop (EWMH), excluding windows of this program; null if none.
  virtual Window FindDesktopWindow() = 0;
  // Sends a message to a window of another program. False if it could not be sent.
  virtual bool SendForeign(Window w, std::uint32_t message, WParam wParam, LParam lParam) = 0;
  // Selections (X11: what window and composite managers claim a screen with):
  // makes `owner`, a window of this backend, the owner of the selection `name`.
  // The display drops the ownership when the window goes, and a selection has
  // one owner at a time, so another program cannot pose as it unnoticed.
  // False when it could not be taken.
  virtual bool SetSelectionOwner(const std::string& name, Window owner) = 0;
  // The window (of any program) that owns the selection `name`; null if none.
  virtual Window SelectionOwner(const std::string& name) = 0;
  // The screen this connection works on (X11: the default screen's number).
  virtual int ScreenNumber() { return 0; }
  // Drains pending native events without blocking; at most a bounded number
  // per call, so that a flood from another program cannot hold the loop.
  virtual void Pump(BackendEvents& events) = 0;
  // Blocks until a native event may be pending or `seconds` have passed.
  virtual void Wait(double seconds) = 0;
  virtual MonitorList Monitors() = 0;
  // Shows a message box; null when it was shown without a loop (printed) or could not be shown.
  virtual std::unique_ptr<ModalBox> OpenMessageBox(const std::string& text, const std::string& caption,
                                                   std::uint32_t flags) = 0;
  // The Xlib Display* for the graphics layer; null for headless.
  virtual void* NativeDisplay() = 0;
  // Starts watching the connection from a thread of its own: when the server
  // goes away the process ends with a message on stderr, even while the loop's
  // thread is stuck in a call on the dead connection. False when the backend
  // has no connection to lose (headless) or the watch could not be started.
  virtual bool WatchConnection() { return false; }
  // Ends the process with the same message when the connection is already
  // known to be gone; returns otherwise. Cheap: no round trip to the server.
  virtual void CheckConnection(double /*grace*/) {}
};

}  // namespace vel::win
