/*
 * Carries out the window system's operations on an X server through Xlib and turns the server's
 * events into callbacks. Windows made by Create are recorded in own_; Pump uses that table to
 * decide which events to report, and Raise, SetVisible and HasSiblingAbove look there for the
 * wallpaper flag. X errors arrive asynchronously and windows of other programs can vanish, so
 * requests on windows run under an X11ErrorTrap whose verdict becomes a soft failure. Open message
 * boxes sit in boxes_ and take their events before own_ is consulted. CreateX11WindowSystem opens
 * the connection, and the backend keeps it until its destructor closes it.
 */
#include "platform/win/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "platform/win/window.h"
#include "platform/win/x11_error_trap.h"
#include "platform/win/x11_message_box.h"
#include "platform/win/x11_watchdog.h"

namespace vel::win {

namespace {

// Only Control and Shift are translated; Lock, Alt and held buttons in the X state are dropped.
// Control with Shift gives MK_CONTROL | MK_SHIFT.
WParam Modifiers(unsigned state) {
  return ((state & ControlMask) ? MK_CONTROL : 0) | ((state & ShiftMask) ? MK_SHIFT : 0);
}

// The Unicode character a keysym types: Latin-1 keysyms are their own code
// points, 0x01000000 + c is c; the keypad and everything else type nothing.
std::uint32_t KeysymCharacter(KeySym k) {
  // The gap from 0x7F to 0x9F holds control codes, which type no character.
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<std::uint32_t>(k);
  // Example: keysym 0x010020AC gives 0x20AC, the euro sign. The range starts at 0x100 above the
  // offset because the characters below that have the Latin-1 keysyms handled above.
  if (k >= 0x01000100 && k <= 0x0110FFFF) return static_cast<std::uint32_t>(k - 0x01000000);
  return 0;
}

}  // namespace

namespace {

// Every window this program creates carries this property, so that the search
// for the desktop never settles on one of our own desktop-type windows.
constexpr const char* kAtomNames[] = {
    "_VELLUMINE_MESSAGE",
    "_VELLUMINE_WINDOW",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_CLIENT_LIST",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "UTF8_STRING",
};

// Events drained per Pump at most: a client flooding us with events cannot
// keep the loop from its frames.
constexpr int kMaxEventsPerPump = 1000;

// The desktop search walks this deep below the root (root > frame > client > …)
// and looks at no more windows than this.
constexpr int kDesktopSearchDepth = 3;
constexpr std::size_t kDesktopSearchLimit = 4096;

// Replaces the whole property with the given atoms. Xlib expects format-32 data as an array of C
// longs, whatever their size on the machine, hence the copy into a vector of long.
void SetAtomList(Display* d, ::Window w, Atom property, const std::vector<Atom>& atoms) {
  std::vector<long> values(atoms.begin(), atoms.end());
  XChangeProperty(d, w, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

}  // namespace

X11Backend::X11Backend(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  // atoms_ is indexed by the k… constants, so kAtomNames must list its names in the same order as
  // those constants. The assertion compares only the counts and would not notice two swapped
  // names.
  static_assert(sizeof(kAtomNames) / sizeof(kAtomNames[0]) == kAtomCount);
  // Resolves the whole table in one call instead of a round trip per name; False makes the server
  // create atoms that do not exist yet.
  XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, False, atoms_);
}

X11Backend::~X11Backend() {
  watchdog_.reset();  // before the socket it watches is closed
  for (const auto& [w, own] : own_) {
    if (own.colormap != 0) XFreeColormap(display_, own.colormap);
  }
  // Windows still listed in own_ are not destroyed one by one: the server removes a client's
  // windows when its connection closes.
  XCloseDisplay(display_);
}

// Writes the title twice: WM_NAME for older window managers, and _NET_WM_NAME as UTF-8, which EWMH
// window managers prefer.
void X11Backend::SetTitle(::Window w, const std::string& title) {
  XStoreName(display_, w, title.c_str());
  XChangeProperty(display_, w, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void X11Backend::SetWindowType(::Window w, bool dialog) {
  SetAtomList(display_, w, atoms_[kNetWmWindowType],
              {dialog ? atoms_[kNetWmWindowTypeDialog] : atoms_[kNetWmWindowTypeDesktop]});
}

// Creates the window hidden, sets its properties, and enters it in own_ only if the whole sequence
// went through. SetVisible maps it later, so a window manager finds type, state and protocols in
// place when the window first appears.
Window X11Backend::Create(const NativeWindowParams& native) {
  // A null parent and the root as parent both become children of the root natively. Which of the
  // two was asked for still matters below, where it selects an application window or a wallpaper.
  const ::Window parent = native.parent ? static_cast<::Window>(native.parent.id) : root_;
  const int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  int depth = DefaultDepth(display_, screen);
  Colormap colormap = DefaultColormap(display_, screen);
  Colormap own_colormap = 0;
  // A requested visual brings its own depth and needs a colormap created for that same visual; the
  // server rejects a window whose visual, depth and colormap do not match.
  if (native.visual_id != 0) {
    XVisualInfo templ{};
    templ.visualid = static_cast<VisualID>(native.visual_id);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask, &templ, &count);
    if (info == nullptr || count == 0) return {};
    visual = info->visual;
    depth = info->depth;
    XFree(info);
    // This colormap belongs to the window: it is kept in Own and released by Forget, by the
    // destructor, or on the failure path below.
    own_colormap = XCreateColormap(display_, root_, visual, AllocNone);
    colormap = own_colormap;
  }

  X11ErrorTrap trap(display_);
  // No background: the device paints every pixel, and the server must not clear
  // the window to a colour between frames. A colormap and a border pixel of our own
  // let the window have a depth that differs from another program's parent.
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.border_pixel = 0;
  attrs.colormap = colormap;
  // Pointer and keys reach the player window (the desktop icons over the
  // scene take them). Selecting all motion keeps it from the window below
  // too: a file manager's desktop would show tooltips for its hidden icons.
  attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask;
  // Xlib picks the window id on the client side, so a nonzero id does not prove that the server
  // created the window; the trap decides that below. Width and height are raised to 1 because X
  // refuses a zero size.
  const ::Window w = XCreateWindow(
      display_, parent, native.rect.left, native.rect.top, static_cast<unsigned>(std::max(1, native.rect.Width())),
      static_cast<unsigned>(std::max(1, native.rect.Height())), 0, depth, InputOutput, visual,
      CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attrs);

  // Instance and class name are set to the same string; ClassName reads the class part back, so a
  // window created here is found under native.class_name.
  XClassHint hint;
  hint.res_name = const_cast<char*>(native.class_name.c_str());
  hint.res_class = const_cast<char*>(native.class_name.c_str());
  XSetClassHint(display_, w, &hint);
  SetTitle(w, native.title);
  // Held in a long because Xlib reads format-32 property data as C longs; a pointer to a 4-byte
  // pid_t would be read past its end where long has 8 bytes.
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display_, w, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // Only the presence of the marker counts: IsDesktopTyped tests whether the list is empty and
  // ignores the value.
  const long marker = 1;
  XChangeProperty(display_, w, atoms_[kMarker], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&marker), 1);
  Own own;
  own.colormap = own_colormap;
  if (!native.parent) {
    // With WM_DELETE_WINDOW announced, the window manager's close button sends a ClientMessage,
    // which Pump reports as OnCloseRequest. Without it the window manager would typically cut the
    // whole connection.
    Atom protocols[] = {atoms_[kWmDeleteWindow]};
    XSetWMProtocols(display_, w, protocols, 1);
  } else if (parent == root_) {
    // Without a desktop window the player becomes the desktop itself: a window
    // manager keeps it below every application, on every workspace, out of task lists.
    own.wallpaper = true;
    SetWindowType(w, false);
    SetAtomList(display_, w, atoms_[kNetWmState],
                {atoms_[kNetWmStateBelow], atoms_[kNetWmStateSticky], atoms_[kNetWmStateSkipTaskbar],
                 atoms_[kNetWmStateSkipPager]});
  }
  // A failure in any request since the trap was opened discards the window as a whole. The window
  // may never have existed, so its destruction runs under a second trap whose result is ignored.
  if (trap.Failed()) {
    if (w != 0) {
      X11ErrorTrap cleanup(display_);
      XDestroyWindow(display_, w);
      cleanup.Failed();
    }
    if (own_colormap != 0) XFreeColormap(display_, own_colormap);
    return {};
  }
  // Pump reports events only for windows in this table, so the entry must be made before the
  // caller's next Pump.
  own_[w] = own;
  return Window{w};
}

// Does nothing for an unknown window, so Destroy may pass windows that have no entry.
void X11Backend::Forget(::Window w) {
  auto it = own_.find(w);
  if (it == own_.end()) return;
  if (it->second.colormap != 0) XFreeColormap(display_, it->second.colormap);
  own_.erase(it);
}

// The entry goes at once, so the DestroyNotify that the server sends later finds nothing in own_
// and Pump does not report our own destruction as OnDestroyed.
void X11Backend::Destroy(Window w) {
  X11ErrorTrap trap(display_);
  XDestroyWindow(display_, static_cast<::Window>(w.id));
  trap.Failed();
  Forget(static_cast<::Window>(w.id));
}

bool X11Backend::Exists(Window w) {
  X11ErrorTrap trap(display_);
  XWindowAttributes attrs;
  return XGetWindowAttributes(display_, static_cast<::Window>(w.id), &attrs) != 0 && !trap.FailedSoFar();
}

bool X11Backend::SetVisible(Window w, bool visible) {
  const ::Window xw = static_cast<::Window>(w.id);
  X11ErrorTrap trap(display_);
  if (visible) {
    XMapWindow(display_, xw);
    auto it = own_.find(xw);
    // Mapping does not put a window at the bottom, so a wallpaper is lowered each time it is
    // shown.
    if (it != own_.end() && it->second.wallpaper) XLowerWindow(display_, xw);
  } else {
    XUnmapWindow(display_, xw);
  }
  return !trap.Failed();
}

bool X11Backend::IsVisible(Window w) {
  X11ErrorTrap trap(display_);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display_, static_cast<::Window>(w.id), &attrs) == 0 || trap.FailedSoFar()) return false;
  // IsViewable requires that the ancestors are mapped too; a mapped window inside a hidden parent
  // counts as not visible.
  return attrs.map_state == IsViewable;
}

bool X11Backend::Raise(Window w) {
  const ::Window xw = static_cast<::Window>(w.id);
  auto it = own_.find(xw);
  // Reports success although the stacking order stays as it is, so a caller need not treat
  // wallpapers differently.
  if (it != own_.end() && it->second.wallpaper) return true;  // never above applications
  X11ErrorTrap trap(display_);
  XRaiseWindow(display_, xw);
  return !trap.Failed();
}

bool X11Backend::Lower(Window w) {
  X11ErrorTrap trap(display_);
  XLowerWindow(display_, static_cast<::Window>(w.id));
  return !trap.Failed();
}

bool X11Backend::HasSiblingAbove(Window w) {
  const ::Window xw = static_cast<::Window>(w.id);
  auto it = own_.find(xw);
  // Matches Raise: a wallpaper is meant to lie below its siblings, so windows above it are not
  // reported.
  if (it != own_.end() && it->second.wallpaper) return false;
  const Window parent = Parent(w);
  if (!parent) return false;
  // The parent's children in stacking order, bottom first.
  X11ErrorTrap trap(display_);
  ::Window root_return = 0, parent_return = 0, *children = nullptr;
  unsigned count = 0;
  // Queries the tree directly because Children appends the window manager's clients for the root,
  // and those entries have no place in the stacking order.
  if (XQueryTree(display_, static_cast<::Window>(parent.id), &root_return, &parent_return, &children, &count) == 0) {
    return false;
  }
  bool above = false;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == xw) {
      // With children A, B, C from the bottom up, B has index 1 and 2 < 3 gives true; C has index
      // 2 and 3 < 3 gives false. A window missing from the list leaves the result false.
      above = i + 1 < count;
      break;
    }
  }
  if (children != nullptr) XFree(children);
  return above;
}

bool X11Backend::GetRect(Window w, Rect* out) {
  const ::Window xw = static_cast<::Window>(w.id);
  X11ErrorTrap trap(display_);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display_, xw, &attrs) == 0 || trap.FailedSoFar()) return false;
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes hold a position relative to the parent, so the window's own origin is
  // translated to the root instead. A borderless child at (10, 20) in a parent at (100, 50) yields
  // left 110 and top 70. The root needs no translation and stays at (0, 0).
  if (xw != root_ && !XTranslateCoordinates(display_, xw, root_, 0, 0, &x, &y, &child)) return false;
  if (trap.FailedSoFar()) return false;
  *out = Rect{x, y, x + attrs.width, y + attrs.height};
  return true;
}

// The size is raised to at least 1 by 1, as in Create. True means that the server raised no error;
// for a top-level window a window manager may still choose another geometry.
bool X11Backend::Move(Window w, const Rect& rect) {
  X11ErrorTrap trap(display_);
  XMoveResizeWindow(display_, static_cast<::Window>(w.id), rect.left, rect.top,
                    static_cast<unsigned>(std::max(1, rect.Width())), static_cast<unsigned>(std::max(1, rect.Height())));
  return !trap.Failed();
}

// For a window that a window manager has reparented this is the frame, not the root. The root
// itself has no parent, and the server returns 0 for it.
Window X11Backend::Parent(Window w) {
  X11ErrorTrap trap(display_);
  ::Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, static_cast<::Window>(w.id), &root_return, &parent, &children, &count) == 0) return {};
  if (children != nullptr) XFree(children);
  return trap.FailedSoFar() ? Window{} : Window{parent};
}

std::vector<Window> X11Backend::Children(Window w) {
  std::vector<Window> out;
  {
    X11ErrorTrap trap(display_);
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, static_cast<::Window>(w.id), &root_return, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count; ++i) out.push_back(Window{children[i]});
      if (children != nullptr) XFree(children);
    }
  }
  if (w.id == root_) {
    // Under a reparenting window manager the root's logical children sit inside
    // frames; the manager lists them as its clients.
    std::set<std::uint64_t> have;
    // A client that is also a direct child keeps its stacking position and is not added twice.
    // Children 5, 9 with clients 9, 12 give 5, 9, 12, so framed clients come last, at the end
    // where callers expect the topmost windows.
    for (Window c : out) have.insert(c.id);
    for (unsigned long c : ReadList(root_, atoms_[kNetClientList], XA_WINDOW)) {
      if (have.insert(c).second) out.push_back(Window{c});
    }
  }
  return out;
}

std::string X11Backend::ClassName(Window w) {
  X11ErrorTrap trap(display_);
  XClassHint hint{};
  if (XGetClassHint(display_, static_cast<::Window>(w.id), &hint) == 0) return {};
  // Copied before the strings are freed; Xlib allocates name and class separately, and each needs
  // its own XFree.
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return trap.FailedSoFar() ? std::string() : name;
}

// Reads a format-32 property as a list. A missing property, another type or format, or a window
// that vanished gives an empty list, so callers cannot tell these cases apart.
std::vector<unsigned long> X11Backend::ReadList(::Window w, Atom property, Atom type) {
  X11ErrorTrap trap(display_);
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length counts 32-bit units, so at most 65536 items are fetched and the rest of a longer
  // list is left out.
  if (XGetWindowProperty(display_, w, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                         &remaining, &data) == Success &&
      actual_type == type && actual_format == 32 && data != nullptr) {
    // Format-32 data comes back as an array of C longs.
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<unsigned long>(values[i]));
  }
  if (data != nullptr) XFree(data);
  if (trap.FailedSoFar()) out.clear();
  return out;
}

bool X11Backend::IsDesktopTyped(::Window w) {
  const std::vector<unsigned long> types = ReadList(w, atoms_[kNetWmWindowType], XA_ATOM);
  if (std::find(types.begin(), types.end(), atoms_[kNetWmWindowTypeDesktop]) == types.end()) return false;
  // Windows created by this backend carry the marker in whichever process they live, so the
  // wallpaper of a second running player is passed over as well.
  return ReadList(w, atoms_[kMarker], XA_CARDINAL).empty();
}

Window X11Backend::FindDesktopWindow() {
  // The client list is tried first because it needs a single query plus a look at each client,
  // where the walk below queries window by window.
  for (unsigned long c : ReadList(root_, atoms_[kNetClientList], XA_WINDOW)) {
    if (IsDesktopTyped(c)) return Window{c};
  }
  // No window manager list, or the desktop is not in it: walk the tree.
  std::deque<std::pair<::Window, int>> pending{{root_, 0}};
  // Counts the windows examined, each of which costs at least one round trip, so a display with
  // very many windows cannot stall the caller for long.
  std::size_t visited = 0;
  while (!pending.empty() && visited < kDesktopSearchLimit) {
    const auto [w, depth] = pending.front();
    pending.pop_front();
    X11ErrorTrap trap(display_);
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window can vanish between being queued and being queried; it is skipped and the search
    // goes on.
    if (XQueryTree(display_, w, &root_return, &parent, &children, &count) == 0) continue;
    std::vector<::Window> list(children, children + count);
    if (children != nullptr) XFree(children);
    // Topmost first, as a window manager would stack a later desktop above an older one.
    for (auto it = list.rbegin(); it != list.rend() && visited < kDesktopSearchLimit; ++it, ++visited) {
      if (IsDesktopTyped(*it)) return Window{*it};
      // Children of the root are queued with depth 1 and their children with depth 2. The children
      // of those are still examined but not queued, since 3 < 3 is false, so the search covers
      // three levels below the root.
      if (depth + 1 < kDesktopSearchDepth) pending.emplace_back(*it, depth + 1);
    }
  }
  return {};
}

// The sending side of Pump's ClientMessage case: message, wParam and lParam travel in data.l[0] to
// data.l[2], and the receiver recognises them by the atom kMessage.
bool X11Backend::SendForeign(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(w.id);
  event.xclient.message_type = atoms_[kMessage];
  event.xclient.format = 32;
  // 32 bits of each value cross the connection.
  event.xclient.data.l[0] = static_cast<long>(message);
  // The upper half of a 64-bit value is lost here: 0x100000005 arrives as 5. lParam goes through a
  // signed type, so -1 stays -1.
  event.xclient.data.l[1] = static_cast<long>(static_cast<std::uint32_t>(wParam));
  event.xclient.data.l[2] = static_cast<long>(static_cast<std::int32_t>(lParam));
  X11ErrorTrap trap(display_);
  // No event mask: the event goes to the program that created the window.
  const Status status = XSendEvent(display_, static_cast<::Window>(w.id), False, NoEventMask, &event);
  // Two kinds of failure are checked: the trap catches a window that no longer exists, while a
  // zero status means that Xlib could not encode the event.
  return !trap.Failed() && status != 0;
}

bool X11Backend::SetSelectionOwner(const std::string& name, Window owner) {
  const Atom selection = XInternAtom(display_, name.c_str(), False);
  X11ErrorTrap trap(display_);
  XSetSelectionOwner(display_, selection, static_cast<::Window>(owner.id), CurrentTime);
  // The server ignores a refused claim without raising an error, so the only way to learn the
  // outcome is to ask who owns the selection now.
  const ::Window now = XGetSelectionOwner(display_, selection);
  return !trap.Failed() && now == static_cast<::Window>(owner.id);
}

Window X11Backend::SelectionOwner(const std::string& name) {
  const Atom selection = XInternAtom(display_, name.c_str(), False);
  X11ErrorTrap trap(display_);
  const ::Window owner = XGetSelectionOwner(display_, selection);
  return trap.FailedSoFar() ? Window{} : Window{owner};
}

void X11Backend::RefuseSelectionRequest(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  // A property of None tells the requestor that the conversion was refused. Without an answer it
  // would wait until its own timeout.
  reply.xselection.property = None;
  reply.xselection.time = request.time;
  X11ErrorTrap trap(display_);  // the requestor may be gone already
  XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  trap.Failed();
}

// Takes events off the queue one at a time and routes each by window: first to an open message
// box, otherwise by type to the callbacks. What exceeds the limit stays queued for the next call.
void X11Backend::Pump(BackendEvents& events) {
  // XPending flushes our requests and reads what has arrived without blocking; since it reported
  // an event, the XNextEvent below returns at once.
  for (int drained = 0; drained < kMaxEventsPerPump && XPending(display_) > 0; ++drained) {
    XEvent event;
    XNextEvent(display_, &event);
    const ::Window w = event.xany.window;
    auto box = std::find_if(boxes_.begin(), boxes_.end(), [&](X11MessageBox* b) { return b->window() == w; });
    if (box != boxes_.end()) {
      (*box)->Handle(event);
      continue;
    }
    switch (event.type) {
      case Expose:
        // count is the number of Expose events still to follow for the same exposure, so only the
        // last one asks for a repaint.
        if (event.xexpose.count == 0 && own_.count(w) != 0) events.OnExpose(Window{w});
        break;
      case ClientMessage:
        // data.l is meaningful only in format 32; other formats fill the same bytes as chars or
        // shorts.
        if (own_.count(w) == 0 || event.xclient.format != 32) break;
        if (event.xclient.message_type == atoms_[kMessage]) {
          events.OnForeignMessage(Window{w}, event.xclient.data.l[0], event.xclient.data.l[1],
                                  event.xclient.data.l[2]);
        } else if (event.xclient.message_type == atoms_[kWmProtocols] &&
                   static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow]) {
          events.OnCloseRequest(Window{w});
        }
        break;
      // Any client can send any event to our windows (XSendEvent): structure
      // and input events count only when the server itself reports them.
      case DestroyNotify: {
        if (event.xany.send_event) break;
        // The event's own window field names the window the event was selected on; the destroyed
        // one has a field of its own.
        const ::Window gone = event.xdestroywindow.window;
        if (own_.count(gone) != 0) {
          // Forgotten before the callback, so the backend no longer counts the window as its own
          // while OnDestroyed runs.
          Forget(gone);
          events.OnDestroyed(Window{gone});
        }
        break;
      }
      case ConfigureNotify:
        // A window manager's synthetic ConfigureNotify only restates the size.
        if (!event.xany.send_event && event.xconfigure.window == w && own_.count(w) != 0) {
          events.OnResized(Window{w}, event.xconfigure.width, event.xconfigure.height);
        }
        break;
      case ButtonPress:
      case ButtonRelease: {
        // Only the left and right buttons are passed on; the middle button and the wheel, which X
        // delivers as buttons 4 and 5, are dropped.
        if (event.xany.send_event || own_.count(w) == 0 ||
            (event.xbutton.button != Button1 && event.xbutton.button != Button3)) {
          break;
        }
        const bool left = event.xbutton.button == Button1;
        const bool press = event.type == ButtonPress;
        {
          // A click gives the window the keyboard, as a desktop takes it; again
          // on the release, since a window manager focuses the desktop window
          // around us on the press.
          X11ErrorTrap trap(display_);
          // The server answers with an error if the window is not viewable at that moment, which
          // the trap absorbs. The event's time stamp lets the server ignore this request when the
          // focus has changed more recently.
          XSetInputFocus(display_, w, RevertToParent, event.xbutton.time);
        }
        events.OnInput(Window{w}, press ? (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN) : (left ? WM_LBUTTONUP : WM_RBUTTONUP),
                       Modifiers(event.xbutton.state), MakeLParam(event.xbutton.x, event.xbutton.y));
        break;
      }
      case MotionNotify:
        if (event.xany.send_event || own_.count(w) == 0) break;
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(display_, w, MotionNotify, &event)) {
        }
        events.OnInput(Window{w}, WM_MOUSEMOVE, Modifiers(event.xmotion.state),
                       MakeLParam(event.xmotion.x, event.xmotion.y));
        break;
      case KeyPress: {
        if (event.xany.send_event || own_.count(w) == 0) break;
        char buffer[8];
        KeySym keysym = NoSymbol;
        // The keysym already reflects Shift and Lock: Shift with the A key gives 0x41, passed as
        // both wParam and lParam. Return gives 0xFF0D with character 0. The text in buffer is not
        // used.
        XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        events.OnInput(Window{w}, WM_KEYDOWN, static_cast<WParam>(keysym), static_cast<LParam>(KeysymCharacter(keysym)));
        break;
      }
      case SelectionRequest:
        // A selection is held here only as a claim and has no content to hand out, so requests for
        // it are refused.
        if (own_.count(event.xselectionrequest.owner) != 0) RefuseSelectionRequest(event.xselectionrequest);
        break;
      default:
        break;
    }
  }
}

void X11Backend::Wait(double seconds) {
  // Requests still in Xlib's buffer must go out before sleeping; otherwise the server would not
  // see them and the replies or events we wait for might not come.
  XFlush(display_);
  // Events Xlib has already read from the socket do not make it readable again, so poll would
  // sleep although there is work to do.
  if (XEventsQueued(display_, QueuedAlready) > 0) return;
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  // Rounded up so that a short remainder still sleeps: 0.0004 s becomes 1 ms, where rounding down
  // would give 0 and make the loop spin. Negative times become 0.
  const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
  poll(&fd, 1, ms);
}

bool X11Backend::WatchConnection() {
  // The watchdog is created once; later calls only report whether it is running.
  if (!watchdog_) watchdog_ = std::make_unique<X11ConnectionWatchdog>(display_);
  return watchdog_->running();
}

void X11Backend::CheckConnection(double grace) {
  const int fd = ConnectionNumber(display_);
  // The first check looks at the socket without waiting, which keeps the call cheap for a caller
  // that passes no grace.
  if (X11ConnectionLost(fd)) ExitForLostDisplay(DisplayString(display_));
  if (grace <= 0.0) return;
  // Waits only for a hang-up or an error on the socket, never for events.
  pollfd p{fd, POLLRDHUP, 0};
  const int ms = static_cast<int>(grace * 1000.0);
  // POLLHUP, POLLERR and POLLNVAL are reported by poll without being requested. When the grace
  // time runs out with none of them, the connection counts as alive and the method returns.
  if (::poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
    ExitForLostDisplay(DisplayString(display_));
}

MonitorList X11Backend::Monitors() {
  MonitorList out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors exists since RandR 1.5, so a server offering 1.4 takes the fallback below.
  if (XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    X11ErrorTrap trap(display_);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count);
    for (int i = 0; monitors != nullptr && i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (m.width <= 0 || m.height <= 0) continue;
      // Ids are the server's index plus 1, so none is 0. Skipped entries leave a gap: if the first
      // monitor has no size, the second still gets id 2.
      out.push_back(Monitor{static_cast<std::uint64_t>(i) + 1, Rect{m.x, m.y, m.x + m.width, m.y + m.height}});
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    if (trap.FailedSoFar()) out.clear();
  }
  // Reached without a recent enough RandR, after an error, or when no monitor had a size; the
  // whole default screen then stands in as one monitor.
  if (out.empty()) {
    const int screen = DefaultScreen(display_);
    out = SingleMonitor(DisplayWidth(display_, screen), DisplayHeight(display_, screen));
  }
  return out;
}

std::unique_ptr<ModalBox> X11Backend::OpenMessageBox(const std::string& text, const std::string& caption,
                                                     std::uint32_t flags) {
  return std::make_unique<X11MessageBox>(*this, text, caption, flags);
}

// Stores a plain pointer without owning the box. Pump dereferences it, so a box must be
// unregistered before it is destroyed.
void X11Backend::RegisterBox(X11MessageBox* box) { boxes_.push_back(box); }

void X11Backend::UnregisterBox(X11MessageBox* box) { std::erase(boxes_, box); }

std::unique_ptr<WindowSystem> CreateX11WindowSystem(Clock* clock, std::string* error, const char* display_name) {
  // Xlib requires this call before any other when several threads use it. The error handler comes
  // next because Xlib's default one ends the process on a protocol error.
  XInitThreads();
  InstallX11ErrorHandler();
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    if (error != nullptr) {
      // XDisplayName(nullptr) yields the value of DISPLAY, or an empty string when it is unset,
      // which selects the second message.
      const char* name = display_name != nullptr ? display_name : XDisplayName(nullptr);
      *error = name != nullptr && *name != '\0'
                   ? std::string("cannot open the X display \"") + name + "\""
                   : std::string("cannot open the X display: DISPLAY is not set");
    }
    return nullptr;
  }
  // The connection passes to the backend, whose destructor closes it, and the backend passes to
  // the returned system.
  return std::make_unique<WindowSystem>(std::make_unique<X11Backend>(display), clock);
}

}  // namespace vel::win
