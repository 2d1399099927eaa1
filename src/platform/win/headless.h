#pragma once
// The headless display: windows, stacking, visibility and cross-program messages
// kept in memory, with no screen behind them. Each `WindowSystem` created on one
// display is one "program" (one connection); tests add windows of other programs
// and send messages the way another program on the same display would.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/message.h"
#include "platform/win/monitors.h"

namespace vel::win {

class HeadlessDisplay {
 public:
  HeadlessDisplay(int width, int height);

  Window Root() const;
  // One monitor of the display's size.
  MonitorList Monitors() const;

  // A window of another program (no connection of this display owns it). With
  // `desktop_type` it is typed as the desktop and found as the icon host.
  Window CreateForeignWindow(Window parent, const std::string& class_name, const Rect& rect,
                             bool desktop_type = false);
  // Removes any window and its descendants; their owners learn they are gone.
  void DestroyAnyWindow(Window w);
  // Delivers a message as another program's ClientMessage would arrive. Numbers
  // the receiver does not accept are dropped by the receiver.
  void SendClientMessage(Window target, long number, long wParam, long lParam);
  // Messages that were sent to a window of another program, oldest first.
  std::vector<Msg> ReceivedByForeign(Window w) const;
  // Selection ownership, for any existing window (tests give it to windows of
  // other programs); an owner that is gone owns nothing.
  bool SetSelectionOwner(const std::string& name, Window owner);
  Window SelectionOwner(const std::string& name) const;

  // --- used by the headless backend -------------------------------------------
  enum class EventKind { kExpose, kClient, kDestroyed };
  struct Event {
    EventKind kind;
    Window window;
    long number = 0, wParam = 0, lParam = 0;
  };
  int Connect();
  void Disconnect(int connection);
  Window CreateWindowFor(int connection, Window parent, const std::string& class_name,
                         const std::string& title, const Rect& rect);
  bool Exists(Window w) const;
  bool SetVisible(Window w, bool visible);
  bool IsViewable(Window w) const;
  bool Restack(Window w, bool to_top);
  bool HasSiblingAbove(Window w) const;
  bool GetScreenRect(Window w, Rect* out) const;
  bool Move(Window w, const Rect& rect);
  Window Parent(Window w) const;
  std::vector<Window> Children(Window w) const;
  std::string ClassName(Window w) const;
  Window FindDesktopWindow() const;
  bool Send(Window w, std::uint32_t message, WParam wParam, LParam lParam);
  std::vector<Event> TakeEvents(int connection);

 private:
  struct Node {
    std::uint64_t parent = 0;
    std::vector<std::uint64_t> children;  // bottom first
    std::string class_name, title;
    Rect rect;
    bool visible = false;
    bool desktop_type = false;
    int owner = 0;  // 0: another program
    std::vector<Msg> received;
  };
  const Node* Find(Window w) const;
  Node* Find(Window w);
  Window AddLocked(int owner, Window parent, const std::string& class_name, const std::string& title,
                   const Rect& rect, bool desktop_type);
  bool ViewableLocked(std::uint64_t id) const;
  void RemoveLocked(std::uint64_t id);
  void PushLocked(int owner, const Event& event);

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Node> nodes_;
  std::uint64_t root_ = 1;
  std::uint64_t next_id_ = 2;
  int next_connection_ = 1;
  std::map<int, std::vector<Event>> events_;
  std::map<std::string, std::uint64_t> selections_;
  const MonitorList monitors_;
};

}  // namespace vel::win
