#pragma once
// Observed parameters. Every setting of a scene object is a parameter: a typed
// value plus an ordered list of controls that are told when the value changes.
//
//   MediaParam            the observer list and its notification
//   MediaParamTB<T>       + the value
//   MediaParamT<T>        + an embedded undo record, always the first observer
//   MediaControl          what an observer implements
//   MediaControlT<P>      an observer of one parameter of type P
//   UndoCtrl/UndoCtrlT<T> the editor's undo history of one parameter
//
// Ownership: a parameter owns only its embedded undo record; every other
// observer is owned elsewhere (bindings by ParamBindings, see bindings.h).
// Observers are never copied: a copied parameter starts with an empty list
// (plus its own fresh undo record). Parameters are not assignable and not
// movable, since observers hold their address.
//
// Lifetime: destroying a parameter tells each remaining observer `Detach()`
// (its target becomes null); a control destroyed first removes itself from its
// target. Either order is safe.
//
// Single-threaded: parameters are only touched on the player's thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "document/ds_string.h"
#include "platform/gfx/math.h"

namespace vel {

// Two signed 32-bit coordinates, the value type of point parameters.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

class MediaParam;

// An observer of a parameter.
class MediaControl {
 public:
  MediaControl() = default;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;
  virtual ~MediaControl() = default;

  // The observed parameter is being destroyed: forget it. The base does nothing.
  virtual void Detach() {}
  // Unused query kept for the interface; false in every control.
  virtual bool ReservedQuery() { return false; }
  // Called after the target's value changed; `source` is the control that
  // made the change (an undo record undoing), or null.
  virtual void OnChanged(MediaControl* source) = 0;
};

class MediaParam {
 public:
  MediaParam() = default;
  // Copies nothing: observers are never copied.
  MediaParam(const MediaParam&) {}
  MediaParam& operator=(const MediaParam&) = delete;
  // Tells every remaining observer to Detach, in list order.
  virtual ~MediaParam();

  // Hook with two arguments that no parameter uses.
  virtual void ParamHook(std::intptr_t, std::intptr_t) {}

  // Appends c; the same control may be added more than once.
  void AddObserver(MediaControl* c);
  // Removes every occurrence of c.
  void RemoveObserver(MediaControl* c);
  // OnChanged(source) on each observer in attachment order. A callback may
  // add or remove observers: a removed one is not called afterwards, an added
  // one is first told at the next notification.
  void NotifyObservers(MediaControl* source);

  const std::vector<MediaControl*>& Observers() const { return observers_; }

 private:
  std::vector<MediaControl*> observers_;
};

namespace detail {
// Moves the control `self` from `target`'s observers to p's and makes p the
// target; false when p is null (the control then observes nothing).
template <class P>
bool Retarget(MediaControl* self, P*& target, P* p) {
  if (target) target->RemoveObserver(self);
  target = p;
  if (!p) return false;
  p->AddObserver(self);
  return true;
}
}  // namespace detail

// A parameter holding a value of type T.
template <class T>
class MediaParamTB : public MediaParam {
 public:
  using value_type = T;

  MediaParamTB() = default;
  explicit MediaParamTB(T v) : value_(std::move(v)) {}
  // Copies the value only.
  MediaParamTB(const MediaParamTB& o) : MediaParam(o), value_(o.value_) {}

  const T& Value() const { return value_; }

  // Stores v and notifies (with a null source) when it differs from the
  // current value; does nothing otherwise. Vectors compare component by
  // component, strings by content.
  void SetValue(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    NotifyObservers(nullptr);
  }

  // Stores v without telling anybody (the raw reading form, the undo record).
  void SetRaw(T v) { value_ = std::move(v); }

 private:
  T value_{};
};

// An observer of one parameter of type P (a MediaParam subclass).
template <class P>
class MediaControlT : public MediaControl {
 public:
  MediaControlT() = default;
  // Still attached: leave the target's list.
  ~MediaControlT() override {
    if (target_) target_->RemoveObserver(this);
  }

  // Leaves the current target (if any), observes p and starts from its
  // current value with one OnChanged(null). A null p just detaches.
  void Attach(P* p) {
    if (detail::Retarget<P>(this, target_, p)) OnChanged(nullptr);
  }

  void Detach() override { target_ = nullptr; }

  P* Target() const { return target_; }

 protected:
  P* target_ = nullptr;
};

// The undo interface of an undo record.
class UndoCtrl : public MediaControl {
 public:
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void Commit() = 0;
};

// The undo record of a parameter of type T. `held` follows the target's value;
// `Commit` pushes it onto a history (newest first, at most 20 entries);
// `Undo`/`Redo` move a cursor through the history, exchanging the entry under
// it with `held` and writing `held` back to the target.
template <class T>
class UndoCtrlT final : public UndoCtrl {
 public:
  static constexpr std::size_t kMaxHistory = 20;

  UndoCtrlT() = default;
  ~UndoCtrlT() override {
    if (target_) target_->RemoveObserver(this);
  }

  // Observes p and copies its value into `held`.
  void Attach(MediaParamTB<T>* p) {
    if (detail::Retarget<MediaParamTB<T>>(this, target_, p)) OnChanged(nullptr);
  }

  void Detach() override { target_ = nullptr; }
  void OnChanged(MediaControl*) override {
    if (target_) held_ = target_->Value();
  }

  void Commit() override {
    if (!history_.empty()) {
      // Entries in front of the cursor were undone; a new commit forgets them.
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    }
    history_.push_front(held_);
    if (history_.size() > kMaxHistory) history_.pop_back();
    cursor_ = 0;
  }

  void Undo() override {
    if (cursor_ != history_.size()) {
      std::swap(history_[cursor_], held_);
      ++cursor_;
    }
    WriteBack();
  }

  void Redo() override {
    if (!history_.empty() && cursor_ != 0) {
      --cursor_;
      std::swap(history_[cursor_], held_);
    }
    WriteBack();
  }

  const T& Held() const { return held_; }
  const std::deque<T>& History() const { return history_; }
  std::size_t Cursor() const { return cursor_; }
  MediaParamTB<T>* Target() const { return target_; }

 private:
  // Puts `held` into the target when it differs, telling the observers that
  // this record made the change.
  void WriteBack() {
    if (!target_ || held_ == target_->Value()) return;
    target_->SetRaw(held_);
    target_->NotifyObservers(this);
  }

  T held_{};
  MediaParamTB<T>* target_ = nullptr;
  std::deque<T> history_;
  std::size_t cursor_ = 0;
};

// A parameter with its own undo record, attached as the first observer.
template <class T>
class MediaParamT : public MediaParamTB<T> {
 public:
  MediaParamT() { undo_.Attach(this); }
  explicit MediaParamT(T v) : MediaParamTB<T>(std::move(v)) { undo_.Attach(this); }
  // Copies the value; the copy gets a fresh undo record and no other observer.
  MediaParamT(const MediaParamT& o) : MediaParamTB<T>(o) { undo_.Attach(this); }

  UndoCtrlT<T>& UndoRecord() { return undo_; }
  const UndoCtrlT<T>& UndoRecord() const { return undo_; }

 private:
  UndoCtrlT<T> undo_;
};

}  // namespace vel
