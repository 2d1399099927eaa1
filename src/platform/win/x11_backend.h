#pragma once
// The X11 backend of the window system (Xlib, EWMH, XRandR). Internal to
// platform/win: the rest of the program reaches it through WindowSystem.
#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/window_backend.h"

namespace vel::win {

class X11ConnectionWatchdog;
class X11MessageBox;

class X11Backend final : public WindowBackend {
 public:
  // Takes ownership of an open display.
  explicit X11Backend(Display* display);
  ~X11Backend() override;

  Window Root() override { return Window{root_}; }
  Window Create(const NativeWindowParams& native) override;
  void Destroy(Window w) override;
  bool Exists(Window w) override;
  bool SetVisible(Window w, bool visible) override;
  bool IsVisible(Window w) override;
  bool Raise(Window w) override;
  bool Lower(Window w) override;
  bool HasSiblingAbove(Window w) override;
  bool GetRect(Window w, Rect* out) override;
  bool Move(Window w, const Rect& rect) override;
  Window Parent(Window w) override;
  std::vector<Window> Children(Window w) override;
  std::string ClassName(Window w) override;
  Window FindDesktopWindow() override;
  bool SendForeign(Window w, std::uint32_t message, WParam wParam, LParam lParam) override;
  bool SetSelectionOwner(const std::string& name, Window owner) override;
  Window SelectionOwner(const std::string& name) override;
  int ScreenNumber() override { return DefaultScreen(display_); }
  void Pump(BackendEvents& events) override;
  void Wait(double seconds) override;
  MonitorList Monitors() override;
  std::unique_ptr<ModalBox> OpenMessageBox(const std::string& text, const std::string& caption,
                                           std::uint32_t flags) override;
  void* NativeDisplay() override { return display_; }
  bool WatchConnection() override;
  void CheckConnection(double grace) override;

  // --- for the message box ----------------------------------------------------
  Display* display() const { return display_; }
  ::Window root() const { return root_; }
  Atom wm_protocols() const { return atoms_[kWmProtocols]; }
  Atom wm_delete_window() const { return atoms_[kWmDeleteWindow]; }
  void SetWindowType(::Window w, bool dialog);
  void SetTitle(::Window w, const std::string& title);
  void RegisterBox(X11MessageBox* box);
  void UnregisterBox(X11MessageBox* box);

 private:
  enum AtomIndex {
    kMessage,
    kMarker,
    kWmProtocols,
    kWmDeleteWindow,
    kNetClientList,
    kNetWmWindowType,
    kNetWmWindowTypeDesktop,
    kNetWmWindowTypeDialog,
    kNetWmState,
    kNetWmStateBelow,
    kNetWmStateSticky,
    kNetWmStateSkipTaskbar,
    kNetWmStateSkipPager,
    kNetWmName,
    kNetWmPid,
    kUtf8String,
    kAtomCount
  };
  struct Own {
    bool wallpaper = false;  // desktop-type window directly under the root
    Colormap colormap = 0;   // ours to free, when a visual was chosen
  };

  // Format-32 property values (atoms, windows, cardinals); empty on any failure.
  std::vector<unsigned long> ReadList(::Window w, Atom property, Atom type);
  bool IsDesktopTyped(::Window w);
  void Forget(::Window w);
  // Refuses a request to convert one of our selections: we own them to be
  // found, not to hand out data.
  void RefuseSelectionRequest(const XSelectionRequestEvent& request);

  Display* display_;
  ::Window root_;
  Atom atoms_[kAtomCount] = {};
  std::map<::Window, Own> own_;
  std::vector<X11MessageBox*> boxes_;
  std::unique_ptr<X11ConnectionWatchdog> watchdog_;
};

}  // namespace vel::win
