/*
 * Provides a Win32-style window and message model on top of a WindowBackend. A message loop calls
 * PeekMessage, hands the result to DispatchMessage and sleeps in WaitMessage when idle; the first
 * and last pump the backend, whose events come back through the On... methods and mostly end up in
 * the queue. Paint and timer messages are not queued by the system but made on demand from flags
 * and due times. queue_mutex_ guards the queue, own_ids_ and the quit state; the window, class and
 * timer tables are used without it.
 */
#include "platform/win/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace vel::win {

namespace {
// Timer due times are compared with a little slack so that a clock advanced in
// steps that add up to the period (0.01 + 0.01 + 0.01) still meets it.
constexpr double kTimeSlack = 1e-9;
// Upper bound on the windows a breadth-first search of a display looks at.
constexpr std::size_t kMaxSearchedWindows = 20000;
}  // namespace

// A clock passed in is borrowed and must outlive this object; with null the object creates and
// owns a SteadyClock.
WindowSystem::WindowSystem(std::unique_ptr<WindowBackend> backend, Clock* clock)
    : backend_(std::move(backend)) {
  if (clock == nullptr) {
    own_clock_ = std::make_unique<SteadyClock>();
    clock = own_clock_.get();
  }
  clock_ = clock;
}

WindowSystem::~WindowSystem() {
  // Native windows go away without messages: their procedures may refer to
  // objects that are already gone at this point.
  for (const auto& [id, w] : windows_) {
    // Destroys just the windows whose parent is not one of ours, because native children disappear
    // with their parent.
    if (windows_.count(w.parent.id) == 0) backend_->Destroy(Window{id});
  }
}

// A second registration under a known name is refused and the first procedure stays. No method
// here removes a class, which keeps the pointers handed out by ProcFor usable.
bool WindowSystem::RegisterClass(const WindowClass& cls) {
  if (cls.name.empty() || !cls.proc || classes_.count(cls.name) != 0) return false;
  classes_.emplace(cls.name, cls.proc);
  return true;
}

// The native window comes first because its id is the key for all the bookkeeping. Showing it
// comes last, when the window is already known as our own and can receive messages. No creation
// message is sent to the procedure.
Window WindowSystem::CreateWindow(const CreateWindowParams& params) {
  if (classes_.count(params.class_name) == 0) return {};
  NativeWindowParams native;
  native.parent = params.parent;
  native.rect = params.rect;
  native.class_name = params.class_name;
  native.title = params.title;
  native.visual_id = params.visual_id;
  const Window w = backend_->Create(native);
  if (!w) return {};
  OwnWindow& own = windows_[w.id];
  own.class_name = params.class_name;
  own.parent = params.parent;
  own.width = params.rect.Width();
  own.height = params.rect.Height();
  {
    std::lock_guard lock(queue_mutex_);
    // own_ids_ repeats the keys of windows_ under the mutex, so that PostMessage can recognise our
    // windows without reading the unguarded table.
    own_ids_.insert(w.id);
  }
  if (params.visible) ShowWindow(w, true);
  return w;
}

Window WindowSystem::CreateChildWindow(const std::string& class_name, Window parent) {
  Rect host;
  if (!GetWindowRect(parent, &host)) return {};
  CreateWindowParams params;
  params.class_name = class_name;
  params.title = class_name;
  params.parent = parent;
  // The rectangle is relative to the parent, so just the host's size is taken and the child covers
  // it from its origin.
  params.rect = Rect{0, 0, host.Width(), host.Height()};
  return CreateWindow(params);
}

bool WindowSystem::DestroyWindow(Window w) {
  auto it = windows_.find(w.id);
  // A window already being destroyed is refused too, for example when its WM_DESTROY handler calls
  // DestroyWindow again.
  if (it == windows_.end() || it->second.destroying) return false;
  TearDown(w, true);
  return true;
}

// Takes a window and its descendants out of every table. destroy_native is false when the native
// window is already gone or goes with its parent's.
void WindowSystem::TearDown(Window w, bool destroy_native) {
  auto it = windows_.find(w.id);
  if (it == windows_.end() || it->second.destroying) return;
  // Set before the procedure runs, so a nested teardown of the same window returns at once. The
  // table entry still exists during WM_DESTROY, so the handler can query its window. The iterator
  // is not used after that call, since the handler may change windows_.
  it->second.destroying = true;
  if (const WindowProc* proc = ProcFor(w)) (*proc)(w, WM_DESTROY, 0, 0);

  // Children after their parent; the native children go with the parent's native window.
  std::vector<std::uint64_t> children;
  for (const auto& [id, own] : windows_) {
    if (own.parent == w) children.push_back(id);
  }
  for (std::uint64_t child : children) TearDown(Window{child}, false);

  std::erase_if(timers_, [&](const auto& entry) { return entry.first.first == w.id; });
  {
    // Dropping the id and its pending messages under one lock leaves no gap in which another post
    // could queue a message for the dead window.
    std::lock_guard lock(queue_mutex_);
    own_ids_.erase(w.id);
    std::erase_if(queue_, [&](const Msg& m) { return m.hwnd == w; });
  }
  if (destroy_native) backend_->Destroy(w);
  windows_.erase(w.id);
  if (desktop_host_ == w) desktop_host_ = {};
}

bool WindowSystem::IsWindow(Window w) {
  if (!w) return false;
  return windows_.count(w.id) != 0 || backend_->Exists(w);
}

bool WindowSystem::IsOwnWindow(Window w) const { return w && windows_.count(w.id) != 0; }

bool WindowSystem::ShowWindow(Window w, bool show) { return w && backend_->SetVisible(w, show); }

bool WindowSystem::IsWindowVisible(Window w) { return w && backend_->IsVisible(w); }

bool WindowSystem::BringToTop(Window w) { return w && backend_->Raise(w); }

bool WindowSystem::SendToBottom(Window w) { return w && backend_->Lower(w); }

bool WindowSystem::HasSiblingAbove(Window w) { return w && backend_->HasSiblingAbove(w); }

bool WindowSystem::GetWindowRect(Window w, Rect* out) { return w && backend_->GetRect(w, out); }

bool WindowSystem::MoveWindow(Window w, const Rect& rect_in_parent) {
  if (!w || !backend_->Move(w, rect_in_parent)) return false;
  // Records the new size at once and queues WM_SIZE if it changed. A later backend report of the
  // same size then finds nothing new, and a plain move sends no WM_SIZE.
  OnResized(w, rect_in_parent.Width(), rect_in_parent.Height());
  return true;
}

Window WindowSystem::GetParent(Window w) { return w ? backend_->Parent(w) : Window{}; }

std::string WindowSystem::GetClassName(Window w) {
  auto it = windows_.find(w.id);
  if (it != windows_.end()) return it->second.class_name;
  return w ? backend_->ClassName(w) : std::string();
}

Window WindowSystem::GetRootWindow() { return backend_->Root(); }

Window WindowSystem::FindDesktopHost() {
  // The remembered host is reused only while it still exists; otherwise the search runs again.
  if (desktop_host_ && backend_->Exists(desktop_host_)) return desktop_host_;
  desktop_host_ = backend_->FindDesktopWindow();
  if (desktop_host_) return desktop_host_;
  // The root is not remembered: a desktop window may appear later.
  return backend_->Root();
}

Window WindowSystem::FindChildWindow(Window parent, const std::string& class_name) {
  if (!parent) return {};
  const std::vector<Window> children = backend_->Children(parent);
  // Goes from the last listed child to the first, so among several matches the last listed one
  // wins.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (GetClassName(*it) == class_name) return *it;
  }
  return {};
}

// Searches breadth first, so a match nearer the root is found before a deeper one; the root itself
// is not tested. The limit is checked between windows, so a child list already begun is finished
// even if it passes the bound.
Window WindowSystem::FindWindowByClass(const std::string& class_name) {
  std::deque<Window> pending{backend_->Root()};
  std::unordered_set<std::uint64_t> seen{pending.front().id};
  while (!pending.empty() && seen.size() < kMaxSearchedWindows) {
    const Window w = pending.front();
    pending.pop_front();
    const std::vector<Window> children = backend_->Children(w);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (!seen.insert(it->id).second) continue;
      if (GetClassName(*it) == class_name) return *it;
      pending.push_back(*it);
    }
  }
  return {};
}

bool WindowSystem::SetSelectionOwner(const std::string& name, Window owner) {
  return !name.empty() && IsOwnWindow(owner) && backend_->SetSelectionOwner(name, owner);
}

Window WindowSystem::SelectionOwner(const std::string& name) {
  return name.empty() ? Window{} : backend_->SelectionOwner(name);
}

// Null for a foreign window or one already removed, which callers use to tell whether there is a
// procedure to run.
const WindowProc* WindowSystem::ProcFor(Window w) const {
  auto it = windows_.find(w.id);
  if (it == windows_.end()) return nullptr;
  auto cls = classes_.find(it->second.class_name);
  return cls == classes_.end() ? nullptr : &cls->second;
}

// The caller must hold queue_mutex_. A full queue keeps its old messages and refuses the new one;
// the flag stops each refusal from printing its own line.
bool WindowSystem::RoomLocked() {
  if (queue_.size() < kMaxQueuedMessages) return true;
  if (!overflow_reported_) {
    overflow_reported_ = true;
    std::fprintf(stderr, "vellumine: the message queue is full (%zu messages); dropping messages until it drains\n",
                 kMaxQueuedMessages);
  }
  return false;
}

// A full queue drops the message without telling the caller, unlike PostMessage, which returns
// false.
void WindowSystem::Enqueue(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  const double now = clock_->Now();
  std::lock_guard lock(queue_mutex_);
  if (RoomLocked()) queue_.push_back(Msg{w, message, wParam, lParam, now});
}

std::optional<WindowSystem::TimerKey> WindowSystem::DueTimer(double now) const {
  std::optional<TimerKey> best;
  double best_due = 0;
  for (const auto& [key, timer] : timers_) {
    // The strict comparison keeps the first timer met when two are due at the same time.
    if (timer.due <= now + kTimeSlack && (!best || timer.due < best_due)) {
      best = key;
      best_due = timer.due;
    }
  }
  return best;
}

// Sources are tried in a fixed order: queued messages, quit, paint, then timers. WM_QUIT therefore
// waits until the queue is empty, and a busy queue holds back painting and timers. Without
// PM_REMOVE the source is left as it was, so the same message can be returned again.
bool WindowSystem::PeekMessage(Msg& msg, std::uint32_t remove_flags) {
  backend_->Pump(*this);
  const bool remove = (remove_flags & PM_REMOVE) != 0;
  const double now = clock_->Now();
  {
    std::lock_guard lock(queue_mutex_);
    if (!queue_.empty()) {
      msg = queue_.front();
      if (remove) queue_.pop_front();
      return true;
    }
    if (quit_posted_) {
      msg = Msg{Window{}, WM_QUIT, static_cast<WParam>(quit_code_), 0, now};
      if (remove) quit_posted_ = false;
      return true;
    }
  }
  for (auto& [id, own] : windows_) {
    if (own.needs_paint && !own.destroying) {
      msg = Msg{Window{id}, WM_PAINT, 0, 0, now};
      // Cleared on retrieval, before the handler runs, so that a window invalidated after this
      // point gets a further WM_PAINT.
      if (remove) own.needs_paint = false;
      return true;
    }
  }
  if (const std::optional<TimerKey> key = DueTimer(now)) {
    msg = Msg{Window{key->first}, WM_TIMER, key->second, 0, now};
    if (remove) {
      // One message however many periods were missed; the timer stays on its grid.
      Timer& timer = timers_[*key];
      // With a period of 0.01 s, a due time of 1.00 and now at 1.035, the quotient floors to 3,
      // missed is 4 and the next due time is 1.04.
      const double missed = std::max(1.0, std::floor((now + kTimeSlack - timer.due) / timer.period) + 1.0);
      timer.due += missed * timer.period;
    }
    return true;
  }
  return false;
}

bool WindowSystem::PostMessage(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!w) return false;
  {
    std::lock_guard lock(queue_mutex_);
    if (own_ids_.count(w.id) != 0) {
      if (!RoomLocked()) return false;
      queue_.push_back(Msg{w, message, wParam, lParam, clock_->Now()});
      return true;
    }
  }
  // Reached with the mutex released, so the backend call does not hold up other users of the
  // queue.
  return backend_->SendForeign(w, message, wParam, lParam);
}

// Runs the procedure of one of our windows directly, ahead of anything queued, and returns its
// result. A foreign window is merely sent the message; no reply is awaited here and the result is
// 0.
LResult WindowSystem::SendMessage(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  if (const WindowProc* proc = ProcFor(w)) return (*proc)(w, message, wParam, lParam);
  if (w && !IsOwnWindow(w)) backend_->SendForeign(w, message, wParam, lParam);
  return 0;
}

LResult WindowSystem::DispatchMessage(const Msg& msg) {
  if (msg.message == WM_QUIT) return 0;
  // The window may have been destroyed since the message was fetched; there is then no procedure
  // and the result is 0.
  const WindowProc* proc = ProcFor(msg.hwnd);
  return proc ? (*proc)(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

// Quit is a flag, not a queue entry, so it gets through even when the queue is full. A second call
// before delivery replaces the exit code and still yields one WM_QUIT.
void WindowSystem::PostQuitMessage(int exit_code) {
  std::lock_guard lock(queue_mutex_);
  quit_posted_ = true;
  quit_code_ = exit_code;
}

LResult WindowSystem::DefWindowProc(Window w, std::uint32_t message, WParam, LParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_PAINT: {
      auto it = windows_.find(w.id);
      // Matters for a WM_PAINT peeked without PM_REMOVE: if the flag stayed set, PeekMessage would
      // keep returning the same paint.
      if (it != windows_.end()) it->second.needs_paint = false;
      return 0;
    }
    default:
      return 0;
  }
}

// Sets a flag, so several invalidations before the next paint give a single WM_PAINT.
void WindowSystem::InvalidateWindow(Window w) {
  auto it = windows_.find(w.id);
  if (it != windows_.end()) it->second.needs_paint = true;
}

void WindowSystem::WaitMessage(double max_seconds) {
  // Pumping first lets events that have already arrived fill the queue, so the checks below see
  // them and do not sleep.
  backend_->Pump(*this);
  {
    std::lock_guard lock(queue_mutex_);
    if (!queue_.empty() || quit_posted_) return;
  }
  for (const auto& [id, own] : windows_) {
    if (own.needs_paint) return;
  }
  double wait = max_seconds;
  const double now = clock_->Now();
  // Sleeps no longer than the nearest timer allows: with max_seconds 0.5 and a timer due in 0.02 s
  // the wait is 0.02. An overdue timer makes it negative, and the wait is skipped.
  for (const auto& [key, timer] : timers_) wait = std::min(wait, timer.due - now);
  if (wait > 0) backend_->Wait(wait);
}

// Setting an id again on the same window restarts that timer with the new period. Id 0 is refused
// because 0 is the failure result.
std::uintptr_t WindowSystem::SetTimer(Window w, std::uintptr_t id, std::uint32_t period_ms) {
  auto it = windows_.find(w.id);
  if (it == windows_.end() || it->second.destroying || id == 0) return 0;
  const double period = std::max(period_ms, kMinTimerPeriodMs) * 0.001;
  timers_[TimerKey{w.id, id}] = Timer{period, clock_->Now() + period};
  return id;
}

// PeekMessage makes WM_TIMER from this table, so erasing the entry leaves none of its own messages
// waiting in the queue.
bool WindowSystem::KillTimer(Window w, std::uintptr_t id) { return timers_.erase(TimerKey{w.id, id}) != 0; }

MonitorList WindowSystem::Monitors() {
  if (monitor_override_) return *monitor_override_;
  return backend_->Monitors();
}

void WindowSystem::OverrideMonitors(std::optional<MonitorList> monitors) {
  monitor_override_ = std::move(monitors);
}

// Runs a nested message loop until the box is done, so our other windows keep painting and
// handling messages, and their procedures can be entered during this call. Each path returns IDOK,
// including the one where the backend opens no box.
int WindowSystem::MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags) {
  std::unique_ptr<ModalBox> box = backend_->OpenMessageBox(text, caption, flags);
  if (!box) return IDOK;
  while (!box->Done()) {
    Msg msg;
    while (!box->Done() && PeekMessage(msg, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // This loop has consumed the quit message, so it is posted again with its exit code for
        // the outer loop to end as well.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return IDOK;
      }
      DispatchMessage(msg);
    }
    // The short limit makes the loop look at Done() again soon, even if no message arrives.
    if (!box->Done()) WaitMessage(0.005);
  }
  return IDOK;
}

void WindowSystem::OnExpose(Window w) { InvalidateWindow(w); }

void WindowSystem::OnForeignMessage(Window w, long number, long wParam, long lParam) {
  // Messages from outside pass two tests before queuing: the number must be an accepted one and
  // the target must be our own window.
  if (!IsAcceptedForeignMessage(number) || !IsOwnWindow(w)) return;
  Enqueue(w, static_cast<std::uint32_t>(number), static_cast<WParam>(wParam), static_cast<LParam>(lParam));
}

// Queues a request instead of destroying the window, so its procedure can decide; DefWindowProc
// answers WM_CLOSE by destroying it.
void WindowSystem::OnCloseRequest(Window w) {
  if (IsOwnWindow(w)) Enqueue(w, WM_CLOSE, 0, 0);
}

// The native window is already gone, so just the bookkeeping is undone. If the teardown began
// here, the window is marked or already erased and this does nothing.
void WindowSystem::OnDestroyed(Window w) { TearDown(w, false); }

void WindowSystem::OnResized(Window w, int width, int height) {
  auto it = windows_.find(w.id);
  // Repeated reports of an unchanged size stop here, so WM_SIZE is queued for real changes only.
  if (it == windows_.end() || (it->second.width == width && it->second.height == height)) return;
  it->second.width = width;
  it->second.height = height;
  Enqueue(w, WM_SIZE, 0, MakeLParam(width, height));
}

void WindowSystem::OnInput(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  if (IsOwnWindow(w)) Enqueue(w, message, wParam, lParam);
}

}  // namespace vel::win
