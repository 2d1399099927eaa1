/*
 * Keeps a whole display in memory as a map of window nodes joined by parent and child ids, with
 * one event queue for each connection. The public methods that touch this changing state take the
 * mutex and then work through Find and the helpers named Locked, which expect it to be held. Owner
 * 0 marks windows of other programs, whose messages are stored on the node itself; windows of a
 * connection get theirs as queued events. The backend class adapts one connection to the
 * WindowBackend interface: its Pump takes the queue and hands each event to the caller's handler.
 * Dropping the backend disconnects it and removes its windows, while the display lives on for
 * others that share it.
 */
#include "platform/win/headless.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

#include "platform/win/window.h"
#include "platform/win/window_backend.h"

namespace vel::win {

// The root is the one node whose parent stays 0, and every walk up the tree ends there. It is
// visible from the start, since a window is viewable only when all its ancestors are.
HeadlessDisplay::HeadlessDisplay(int width, int height) : monitors_(SingleMonitor(width, height)) {
  Node& root = nodes_[root_];
  root.rect = Rect{0, 0, width, height};
  root.visible = true;
}

Window HeadlessDisplay::Root() const { return Window{root_}; }

MonitorList HeadlessDisplay::Monitors() const { return monitors_; }

// Expects mutex_ to be held. The pointer stays good while other nodes come and go, because
// std::map does not move its elements, but not once this node is removed.
const HeadlessDisplay::Node* HeadlessDisplay::Find(Window w) const {
  auto it = nodes_.find(w.id);
  return it == nodes_.end() ? nullptr : &it->second;
}

HeadlessDisplay::Node* HeadlessDisplay::Find(Window w) {
  auto it = nodes_.find(w.id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// A null parent means the root; an unknown parent gives the null handle and changes nothing. New
// windows start hidden.
Window HeadlessDisplay::AddLocked(int owner, Window parent, const std::string& class_name,
                                  const std::string& title, const Rect& rect, bool desktop_type) {
  const std::uint64_t parent_id = parent ? parent.id : root_;
  Node* p = Find(Window{parent_id});
  if (p == nullptr) return {};
  // Ids count up from 2 and are not used again, so an old handle cannot come to mean a newer
  // window.
  const std::uint64_t id = next_id_++;
  // The end of the list is the top of the stack, so a new window starts above its siblings.
  p->children.push_back(id);
  Node& node = nodes_[id];
  node.parent = parent_id;
  node.class_name = class_name;
  node.title = title;
  node.rect = rect;
  node.desktop_type = desktop_type;
  node.owner = owner;
  return Window{id};
}

Window HeadlessDisplay::CreateForeignWindow(Window parent, const std::string& class_name, const Rect& rect,
                                            bool desktop_type) {
  std::lock_guard lock(mutex_);
  const Window w = AddLocked(0, parent, class_name, class_name, rect, desktop_type);
  // Windows of other programs appear at once and without an expose event, as there is no
  // connection to tell.
  if (Node* node = Find(w)) node->visible = true;
  return w;
}

Window HeadlessDisplay::CreateWindowFor(int connection, Window parent, const std::string& class_name,
                                        const std::string& title, const Rect& rect) {
  std::lock_guard lock(mutex_);
  // Like the X11 backend: a window of ours directly under the root is a desktop-type
  // wallpaper window; it is not mistaken for the desktop by the host search.
  const bool under_root = parent.id == root_;
  return AddLocked(connection, parent, class_name, title, rect, under_root);
}

// Owner 0 has no queue, so events for windows of other programs are dropped here.
void HeadlessDisplay::PushLocked(int owner, const Event& event) {
  if (owner != 0) events_[owner].push_back(event);
}

// Removes the children before the window itself, so their owners hear of it first: removing 2 with
// a child 3 queues kDestroyed for 3, then for 2. Unknown ids and the root are ignored.
void HeadlessDisplay::RemoveLocked(std::uint64_t id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end() || id == root_) return;
  // A copy is needed because each recursive call erases the child's id from this node's own list.
  const std::vector<std::uint64_t> children = it->second.children;
  for (std::uint64_t child : children) RemoveLocked(child);
  it = nodes_.find(id);
  PushLocked(it->second.owner, Event{EventKind::kDestroyed, Window{id}});
  if (Node* parent = Find(Window{it->second.parent})) std::erase(parent->children, id);
  nodes_.erase(it);
}

void HeadlessDisplay::DestroyAnyWindow(Window w) {
  std::lock_guard lock(mutex_);
  RemoveLocked(w.id);
}

// Reaches only windows that belong to a connection. For a window of another program nothing is
// recorded, unlike Send.
void HeadlessDisplay::SendClientMessage(Window target, long number, long wParam, long lParam) {
  std::lock_guard lock(mutex_);
  if (const Node* node = Find(target)) {
    PushLocked(node->owner, Event{EventKind::kClient, target, number, wParam, lParam});
  }
}

std::vector<Msg> HeadlessDisplay::ReceivedByForeign(Window w) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(w);
  return node ? node->received : std::vector<Msg>{};
}

bool HeadlessDisplay::SetSelectionOwner(const std::string& name, Window owner) {
  std::lock_guard lock(mutex_);
  if (Find(owner) == nullptr) return false;
  selections_[name] = owner.id;
  return true;
}

Window HeadlessDisplay::SelectionOwner(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = selections_.find(name);
  // Removing a window does not touch selections_, so the owner is looked up again here and a
  // removed one counts as none.
  if (it == selections_.end() || Find(Window{it->second}) == nullptr) return {};
  return Window{it->second};
}

int HeadlessDisplay::Connect() {
  std::lock_guard lock(mutex_);
  // Numbers start at 1 because 0 stands for other programs.
  return next_connection_++;
}

void HeadlessDisplay::Disconnect(int connection) {
  std::lock_guard lock(mutex_);
  // The ids are gathered first because RemoveLocked erases from the map being walked. Some may
  // already be gone with a parent by their turn, which RemoveLocked accepts.
  std::vector<std::uint64_t> owned;
  for (const auto& [id, node] : nodes_) {
    if (node.owner == connection) owned.push_back(id);
  }
  for (std::uint64_t id : owned) RemoveLocked(id);
  // Must come after the removals, since they queue kDestroyed events for this same connection and
  // would create the queue anew.
  events_.erase(connection);
}

bool HeadlessDisplay::Exists(Window w) const {
  std::lock_guard lock(mutex_);
  return Find(w) != nullptr;
}

// Climbs from the window to the root and stops at the first hidden node. An unknown id is not
// viewable.
bool HeadlessDisplay::ViewableLocked(std::uint64_t id) const {
  for (const Node* node = Find(Window{id}); node != nullptr; node = Find(Window{node->parent})) {
    if (!node->visible) return false;
    if (node->parent == 0) return true;
  }
  return false;
}

bool HeadlessDisplay::SetVisible(Window w, bool visible) {
  std::lock_guard lock(mutex_);
  Node* node = Find(w);
  if (node == nullptr || w.id == root_) return false;
  const bool was = node->visible;
  node->visible = visible;
  // Exposes a window only when it goes from hidden to shown with all its ancestors visible.
  // Showing a parent sends nothing for children that were already marked visible.
  if (visible && !was && ViewableLocked(w.id)) PushLocked(node->owner, Event{EventKind::kExpose, w});
  return true;
}

bool HeadlessDisplay::IsViewable(Window w) const {
  std::lock_guard lock(mutex_);
  return ViewableLocked(w.id);
}

bool HeadlessDisplay::Restack(Window w, bool to_top) {
  std::lock_guard lock(mutex_);
  Node* node = Find(w);
  if (node == nullptr || w.id == root_) return false;
  // A wallpaper window of ours under the root stays below the applications.
  if (to_top && node->desktop_type && node->owner != 0) return true;
  // The parent is sure to be in the map, because a window is removed together with its
  // descendants.
  std::vector<std::uint64_t>& siblings = nodes_.at(node->parent).children;
  auto it = std::find(siblings.begin(), siblings.end(), w.id);
  if (it == siblings.end()) return false;
  if (to_top) {
    // With siblings 2, 3, 4 from the bottom, raising 2 gives 3, 4, 2 and lowering 4 gives 4, 2, 3.
    // The others keep their order.
    std::rotate(it, it + 1, siblings.end());
  } else {
    std::rotate(siblings.begin(), it, it + 1);
  }
  return true;
}

bool HeadlessDisplay::HasSiblingAbove(Window w) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(w);
  // Desktop-type windows of a connection report nothing above them, in step with Restack, which
  // leaves them in place when asked to raise them.
  if (node == nullptr || w.id == root_ || (node->desktop_type && node->owner != 0)) return false;
  const std::vector<std::uint64_t>& siblings = nodes_.at(node->parent).children;
  // Looks at stacking order alone: a hidden sibling on top counts too.
  return !siblings.empty() && siblings.back() != w.id;
}

bool HeadlessDisplay::GetScreenRect(Window w, Rect* out) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(w);
  if (node == nullptr) return false;
  // Stored rectangles are relative to the parent, so each ancestor's left and top are added. A
  // child at 10,10 to 30,30 in a parent at 100,50 comes out as 110,60 to 130,80. On failure the
  // output is left alone.
  Rect r = node->rect;
  for (const Node* p = Find(Window{node->parent}); p != nullptr; p = Find(Window{p->parent})) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  *out = r;
  return true;
}

// Takes a rectangle relative to the parent, not the screen position GetScreenRect returns.
// Descendants move along because theirs are relative too. No event is queued.
bool HeadlessDisplay::Move(Window w, const Rect& rect) {
  std::lock_guard lock(mutex_);
  Node* node = Find(w);
  if (node == nullptr || w.id == root_) return false;
  node->rect = rect;
  return true;
}

Window HeadlessDisplay::Parent(Window w) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(w);
  // For the root this is id 0, the null handle, so climbing by Parent ends by itself.
  return node ? Window{node->parent} : Window{};
}

std::vector<Window> HeadlessDisplay::Children(Window w) const {
  std::lock_guard lock(mutex_);
  std::vector<Window> out;
  if (const Node* node = Find(w)) {
    for (std::uint64_t id : node->children) out.push_back(Window{id});
  }
  return out;
}

std::string HeadlessDisplay::ClassName(Window w) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(w);
  return node ? node->class_name : std::string();
}

Window HeadlessDisplay::FindDesktopWindow() const {
  std::lock_guard lock(mutex_);
  // Searches level by level, bottom sibling first, so a desktop window near the root wins over a
  // deeper one. Visibility plays no part.
  std::deque<std::uint64_t> pending{root_};
  while (!pending.empty()) {
    const Node& node = nodes_.at(pending.front());
    pending.pop_front();
    for (std::uint64_t id : node.children) {
      const Node& child = nodes_.at(id);
      // Windows created through a connection are passed over even when typed as the desktop, so a
      // wallpaper window is not taken for its own host.
      if (child.desktop_type && child.owner == 0) return Window{id};
      pending.push_back(id);
    }
  }
  return {};
}

bool HeadlessDisplay::Send(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  std::lock_guard lock(mutex_);
  Node* node = Find(w);
  if (node == nullptr) return false;
  // A window of another program keeps the message for ReceivedByForeign, with time 0. One owned by
  // a connection, even the sender's own, gets it as a client event at its next Pump.
  if (node->owner == 0) {
    node->received.push_back(Msg{w, message, wParam, lParam, 0});
  } else {
    PushLocked(node->owner, Event{EventKind::kClient, w, static_cast<long>(message), static_cast<long>(wParam),
                                  static_cast<long>(lParam)});
  }
  return true;
}

std::vector<HeadlessDisplay::Event> HeadlessDisplay::TakeEvents(int connection) {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  auto it = events_.find(connection);
  // Swapping empties the queue in one step, so each event is handed out once.
  if (it != events_.end()) out.swap(it->second);
  return out;
}

namespace {

class HeadlessBackend final : public WindowBackend {
 public:
  explicit HeadlessBackend(std::shared_ptr<HeadlessDisplay> display)
      : display_(std::move(display)), connection_(display_->Connect()) {}
  ~HeadlessBackend() override { display_->Disconnect(connection_); }

  Window Root() override { return display_->Root(); }
  Window Create(const NativeWindowParams& native) override {
    return display_->CreateWindowFor(connection_, native.parent, native.class_name, native.title, native.rect);
  }
  // Works on any window of the display, not just those of this connection.
  void Destroy(Window w) override { display_->DestroyAnyWindow(w); }
  bool Exists(Window w) override { return display_->Exists(w); }
  bool SetVisible(Window w, bool visible) override { return display_->SetVisible(w, visible); }
  bool IsVisible(Window w) override { return display_->IsViewable(w); }
  bool Raise(Window w) override { return display_->Restack(w, true); }
  bool Lower(Window w) override { return display_->Restack(w, false); }
  bool HasSiblingAbove(Window w) override { return display_->HasSiblingAbove(w); }
  bool GetRect(Window w, Rect* out) override { return display_->GetScreenRect(w, out); }
  bool Move(Window w, const Rect& rect) override { return display_->Move(w, rect); }
  Window Parent(Window w) override { return display_->Parent(w); }
  std::vector<Window> Children(Window w) override { return display_->Children(w); }
  std::string ClassName(Window w) override { return display_->ClassName(w); }
  Window FindDesktopWindow() override { return display_->FindDesktopWindow(); }
  bool SendForeign(Window w, std::uint32_t message, WParam wParam, LParam lParam) override {
    return display_->Send(w, message, wParam, lParam);
  }
  bool SetSelectionOwner(const std::string& name, Window owner) override {
    return display_->SetSelectionOwner(name, owner);
  }
  Window SelectionOwner(const std::string& name) override { return display_->SelectionOwner(name); }
  void Pump(BackendEvents& events) override {
    // TakeEvents has released the display's mutex by the time the handlers run, so they may call
    // back into the display. What they queue waits for the next Pump.
    for (const HeadlessDisplay::Event& e : display_->TakeEvents(connection_)) {
      switch (e.kind) {
        case HeadlessDisplay::EventKind::kExpose:
          events.OnExpose(e.window);
          break;
        case HeadlessDisplay::EventKind::kClient:
          events.OnForeignMessage(e.window, e.number, e.wParam, e.lParam);
          break;
        case HeadlessDisplay::EventKind::kDestroyed:
          events.OnDestroyed(e.window);
          break;
      }
    }
  }
  // Returns at once whatever time is asked for, so runs on this display are not slowed.
  void Wait(double) override {}
  MonitorList Monitors() override { return display_->Monitors(); }
  std::unique_ptr<ModalBox> OpenMessageBox(const std::string& text, const std::string& caption,
                                           std::uint32_t) override {
    // There is nobody to answer a box, so the text goes to stderr and the null result tells that
    // none is open.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return nullptr;
  }
  void* NativeDisplay() override { return nullptr; }

 private:
  std::shared_ptr<HeadlessDisplay> display_;
  int connection_;
};

}  // namespace

std::shared_ptr<HeadlessDisplay> CreateHeadlessDisplay(int width, int height) {
  return std::make_shared<HeadlessDisplay>(width, height);
}

std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem(std::shared_ptr<HeadlessDisplay> display,
                                                         Clock* clock) {
  // The backend calls Connect on the display as it is built, so a null one has to be turned away
  // first. Calling this twice with one display gives two programs that can see each other's
  // windows.
  if (!display) return nullptr;
  return std::make_unique<WindowSystem>(std::make_unique<HeadlessBackend>(std::move(display)), clock);
}

// The display made here is handed straight to the backend. To add windows of other programs,
// create the display separately and use the overload above.
std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem(int width, int height, Clock* clock) {
  return CreateHeadlessWindowSystem(CreateHeadlessDisplay(width, height), clock);
}

}  // namespace vel::win
