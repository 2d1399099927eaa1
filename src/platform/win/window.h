#pragma once
// Windows, the message queue and window timers, with the vocabulary of the
// desktop platform the player was designed for.
//
// Contract:
// - One `WindowSystem` per connection to a display (X11) or per headless display.
//   All calls come from the one thread that runs the message loop, except
//   `PostMessage` to this system's own windows and `PostQuitMessage`, which any
//   thread may call (the audio graph posts WM_APP from its worker).
// - Windows of this system belong to a registered class whose procedure receives
//   their messages. Windows of other programs can be found, queried and sent the
//   messages other programs accept (see `IsAcceptedForeignMessage`); they are never
//   destroyed or dispatched to.
// - `PeekMessage` never blocks. It hands out, in this order: posted messages in
//   the order they were posted; WM_QUIT once `PostQuitMessage` was called and no
//   posted message is left; WM_PAINT for a window that needs painting (retrieving
//   it with PM_REMOVE marks the window painted); WM_TIMER for the earliest due timer.
//   Paint and timer messages are generated on demand, so they never pile up.
// - Time comes from the injected `Clock`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/message.h"
#include "platform/win/monitors.h"
#include "platform/win/window_backend.h"

namespace vel::win {

// Window procedure: (window, message, wParam, lParam) -> result.
using WindowProc = std::function<LResult(Window, std::uint32_t, WParam, LParam)>;

struct WindowClass {
  std::string name;  // carried as the window's WM_CLASS, e.g. "OrvManager"
  WindowProc proc;
};

struct CreateWindowParams {
  std::string class_name;  // a registered class
  std::string title;
  // Null: a top-level application window (with a close button that sends WM_CLOSE).
  // The root window: a desktop-type window that stays below applications.
  // Any other window, also of another program: a child of it.
  Window parent;
  Rect rect;  // relative to the parent
  bool visible = false;
  std::uint64_t visual_id = 0;  // X visual for the graphics surface; 0 = default
};

// MessageBox flags and result.
inline constexpr std::uint32_t MB_OK = 0x00000000;
inline constexpr std::uint32_t MB_ICONERROR = 0x00000010;
inline constexpr std::uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;

inline constexpr std::uint32_t kMinTimerPeriodMs = 10;

// Posted messages a queue holds at most (as many as a Windows thread queue):
// beyond it, messages from other programs are dropped and PostMessage to an
// own window fails; the first drop is reported once on stderr.
inline constexpr std::size_t kMaxQueuedMessages = 10000;

class WindowSystem : private BackendEvents {
 public:
  // `clock` must outlive the system; null uses an internal steady clock.
  WindowSystem(std::unique_ptr<WindowBackend> backend, Clock* clock);
  ~WindowSystem() override;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  Clock& clock() { return *clock_; }
  // The Xlib Display* (for EGL); null for headless.
  void* NativeDisplay() { return backend_->NativeDisplay(); }
  // The connection to the display, watched from a thread of its own: when the
  // server goes away the process prints "lost the connection to X display …"
  // and ends with status 1, whatever the loop's thread is doing. For a
  // program that should not outlive its display (the player). False headless.
  bool WatchDisplayConnection() { return backend_->WatchConnection(); }
  // Ends the process the same way when the connection is already gone, before
  // work (presenting a frame) that could hang on it.
  // Ends the program with its message when the display connection is gone.
  // After a failure, `grace` seconds are given for a server that is going
  // away to show it (the failure may come first, from another connection).
  void CheckDisplayConnection(double grace = 0.0) { backend_->CheckConnection(grace); }

  // --- classes and windows ---------------------------------------------------
  // False for an empty name, a missing procedure or a class registered before.
  bool RegisterClass(const WindowClass& cls);
  // Null on failure: unknown class, parent gone, backend refused.
  Window CreateWindow(const CreateWindowParams& params);
  // A hidden child of `parent` at (0, 0) with the parent's size.
  Window CreateChildWindow(const std::string& class_name, Window parent);
  // Own windows only: WM_DESTROY goes to the window, then to its descendants,
  // then the native windows go away. False if `w` is not a window of this system.
  bool DestroyWindow(Window w);
  // True for any existing window, own or foreign.
  bool IsWindow(Window w);
  bool IsOwnWindow(Window w) const;
  // True when the window exists and the request was made (not the earlier state).
  bool ShowWindow(Window w, bool show);
  bool IsWindowVisible(Window w);
  // Top of the siblings' stacking order (HWND_TOP) and bottom (HWND_BOTTOM).
  // A desktop-type window under the root is never raised above applications.
  bool BringToTop(Window w);
  bool SendToBottom(Window w);
  bool HasSiblingAbove(Window w);
  // In virtual-screen coordinates.
  bool GetWindowRect(Window w, Rect* out);
  bool MoveWindow(Window w, const Rect& rect_in_parent);
  Window GetParent(Window w);
  std::string GetClassName(Window w);
  Window GetRootWindow();

  // --- finding windows -------------------------------------------------------
  // The desktop's icon host: the window typed _NET_WM_WINDOW_TYPE_DESKTOP, else
  // the root window. A found desktop window is remembered while it exists.
  Window FindDesktopHost();
  // The topmost child of `parent` whose class is `class_name` (windows of other
  // programs included; for the root, also windows reparented into frames).
  Window FindChildWindow(Window parent, const std::string& class_name);
  // Any window of the display with that class, searched breadth first.
  Window FindWindowByClass(const std::string& class_name);

  // --- selections --------------------------------------------------------------
  // Makes the own window `owner` the owner of the selection `name` (see
  // WindowBackend::SetSelectionOwner). False for a window that is not ours or
  // when the display refused.
  bool SetSelectionOwner(const std::string& name, Window owner);
  // The owner of the selection, of any program; null when none.
  Window SelectionOwner(const std::string& name);
  int ScreenNumber() { return backend_->ScreenNumber(); }

  // --- messages --------------------------------------------------------------
  bool PeekMessage(Msg& msg, std::uint32_t remove_flags);
  // Own window: queued (false when the queue is full). Foreign window: sent
  // through the display (only the numbers `IsAcceptedForeignMessage` lists will
  // be acted on by a receiving player).
  bool PostMessage(Window w, std::uint32_t message, WParam wParam, LParam lParam);
  // Own window: the procedure runs now and its result is returned. Foreign window:
  // sent like PostMessage, result 0.
  LResult SendMessage(Window w, std::uint32_t message, WParam wParam, LParam lParam);
  // Calls the procedure of the message's window; WM_QUIT and messages for
  // windows that are gone are not dispatched (result 0).
  LResult DispatchMessage(const Msg& msg);
  void PostQuitMessage(int exit_code);
  // WM_CLOSE destroys the window; WM_PAINT marks it painted; everything else 0.
  LResult DefWindowProc(Window w, std::uint32_t message, WParam wParam, LParam lParam);
  // The window gets a WM_PAINT when the queue has nothing else.
  void InvalidateWindow(Window w);
  // Blocks until a native event or timer may be due, at most `max_seconds`.
  void WaitMessage(double max_seconds);

  // --- timers ----------------------------------------------------------------
  // (Re)starts timer `id` of an own window: WM_TIMER (wParam = id) each
  // `period_ms` (at least kMinTimerPeriodMs) from now. Returns id, or 0 on failure.
  std::uintptr_t SetTimer(Window w, std::uintptr_t id, std::uint32_t period_ms);
  bool KillTimer(Window w, std::uintptr_t id);

  // --- monitors and message boxes --------------------------------------------
  MonitorList Monitors();
  // Tests inject a monitor list here; nullopt returns to the display's own.
  void OverrideMonitors(std::optional<MonitorList> monitors);
  // Modal: returns when the user closed the box. Messages of this system keep being
  // dispatched meanwhile (so timers keep frames coming). A WM_QUIT ends the box and
  // is posted again for the outer loop. Headless: prints "caption: text" to stderr.
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags);

 private:
  struct OwnWindow {
    std::string class_name;
    Window parent;
    bool needs_paint = false;
    bool destroying = false;
    int width = 0, height = 0;
  };
  struct Timer {
    double period = 0;
    double due = 0;
  };
  using TimerKey = std::pair<std::uint64_t, std::uintptr_t>;

  // BackendEvents
  void OnExpose(Window w) override;
  void OnForeignMessage(Window w, long number, long wParam, long lParam) override;
  void OnCloseRequest(Window w) override;
  void OnDestroyed(Window w) override;
  void OnResized(Window w, int width, int height) override;
  void OnInput(Window w, std::uint32_t message, WParam wParam, LParam lParam) override;

  const WindowProc* ProcFor(Window w) const;
  void Enqueue(Window w, std::uint32_t message, WParam wParam, LParam lParam);
  // With queue_mutex_ held: true when one more message fits.
  bool RoomLocked();
  void TearDown(Window w, bool destroy_native);
  std::optional<TimerKey> DueTimer(double now) const;

  std::unique_ptr<WindowBackend> backend_;
  std::unique_ptr<Clock> own_clock_;
  Clock* clock_;
  std::unordered_map<std::string, WindowProc> classes_;
  std::map<std::uint64_t, OwnWindow> windows_;  // touched by the loop's thread only
  std::map<TimerKey, Timer> timers_;
  Window desktop_host_;
  std::optional<MonitorList> monitor_override_;

  // Guarded by queue_mutex_: the posted queue, the quit flag, and the ids of own
  // windows that other threads check in PostMessage.
  mutable std::mutex queue_mutex_;
  std::unordered_set<std::uint64_t> own_ids_;
  std::deque<Msg> queue_;
  bool quit_posted_ = false;
  int quit_code_ = 0;
  bool overflow_reported_ = false;
};

// The headless backend: an in-process display with no screen. Several
// `WindowSystem`s on one `HeadlessDisplay` behave like programs on one display.
class HeadlessDisplay;
std::shared_ptr<HeadlessDisplay> CreateHeadlessDisplay(int width, int height);
std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem(std::shared_ptr<HeadlessDisplay> display,
                                                         Clock* clock);
// A system on a display of its own with one monitor of the given size.
std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem(int width, int height, Clock* clock);

// The X11 backend. `display_name` null uses $DISPLAY. Returns null and sets
// `error` when no display can be opened.
std::unique_ptr<WindowSystem> CreateX11WindowSystem(Clock* clock, std::string* error,
                                                    const char* display_name = nullptr);

}  // namespace vel::win
