#pragma once
// Bindings: controls that push a parameter's changes into the object owning
// it, by calling one of the owner's member functions.
//
//   DS_FunLightCtrl<T, Owner>   calls owner->callback(value) on every change
//   DS_FunLightCtrl2<Owner>     calls owner->callback() on every change
//   ParamBindings<Owner>        the record an owner keeps of the bindings it made;
//                               it owns them and deletes them with itself
//
// Typical use, in an owner's constructor after its parameters exist:
//
//   bindings_.SetOwner(this);
//   bindings_.Bind(count_, &DS_Flow::OnCount);     // calls OnCount(count) now
//   bindings_.Bind2(colour_, &DS_Flow::Rebuild);   // first call at the next change
//
// A copied owner builds its own bindings in its copy constructor: the record
// itself cannot be copied, since its controls observe the source's parameters.
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "params/media_param.h"

namespace vel {

template <class T, class Owner>
class DS_FunLightCtrl final : public MediaControlT<MediaParamTB<T>> {
 public:
  using Callback = void (Owner::*)(T);

  DS_FunLightCtrl(Owner* owner, Callback callback) : owner_(owner), callback_(callback) {}

  void OnChanged(MediaControl*) override {
    if (this->target_ && owner_ && callback_) (owner_->*callback_)(this->target_->Value());
  }

  Owner* GetOwner() const { return owner_; }

 private:
  Owner* owner_;
  Callback callback_;
};

template <class Owner>
class DS_FunLightCtrl2 final : public MediaControl {
 public:
  using Callback = void (Owner::*)();

  DS_FunLightCtrl2(Owner* owner, Callback callback) : owner_(owner), callback_(callback) {}
  ~DS_FunLightCtrl2() override {
    if (target_) target_->RemoveObserver(this);
  }

  // Observes p without calling the callback.
  void Observe(MediaParam* p) { detail::Retarget<MediaParam>(this, target_, p); }

  void Detach() override { target_ = nullptr; }
  void OnChanged(MediaControl*) override {
    if (owner_ && callback_) (owner_->*callback_)();
  }

  MediaParam* Target() const { return target_; }
  Owner* GetOwner() const { return owner_; }

 private:
  Owner* owner_;
  Callback callback_;
  MediaParam* target_ = nullptr;
};

template <class Owner>
class ParamBindings {
 public:
  ParamBindings() = default;
  ParamBindings(const ParamBindings&) = delete;
  ParamBindings& operator=(const ParamBindings&) = delete;

  // Deletes every control (each leaves its parameter), then the owner if the
  // record owns it.
  ~ParamBindings() {
    controls_.clear();
    if (ownsOwner_) delete owner_;
  }

  // The enclosing object as owner: not owned by the record.
  void SetOwner(Owner* owner) {
    ReleaseOwner();
    owner_ = owner;
    ownsOwner_ = false;
  }
  // A separate owner object the record deletes with itself.
  void AdoptOwner(std::unique_ptr<Owner> owner) {
    ReleaseOwner();
    owner_ = owner.release();
    ownsOwner_ = true;
  }

  // Binds p to owner->callback(value) and calls it once now with the current
  // value. The callback may be a member of a base class of Owner. The owner
  // must be set first (std::logic_error otherwise).
  template <class T, class C>
    requires std::is_base_of_v<C, Owner>
  DS_FunLightCtrl<T, C>& Bind(MediaParamTB<T>& p, void (C::*callback)(T)) {
    RequireOwner();
    auto control = std::make_unique<DS_FunLightCtrl<T, C>>(owner_, callback);
    auto& ref = *control;
    controls_.push_back(std::move(control));
    ref.Attach(&p);
    return ref;
  }

  // Binds p to owner->callback() without calling it now.
  template <class C>
    requires std::is_base_of_v<C, Owner>
  DS_FunLightCtrl2<C>& Bind2(MediaParam& p, void (C::*callback)()) {
    RequireOwner();
    auto control = std::make_unique<DS_FunLightCtrl2<C>>(owner_, callback);
    auto& ref = *control;
    controls_.push_back(std::move(control));
    ref.Observe(&p);
    return ref;
  }

  Owner* GetOwner() const { return owner_; }
  bool OwnsOwner() const { return ownsOwner_; }
  std::size_t Size() const { return controls_.size(); }

 private:
  // A binding without an owner would never call anything: a programming error.
  void RequireOwner() const {
    if (!owner_) throw std::logic_error("ParamBindings: Bind before SetOwner/AdoptOwner");
  }
  void ReleaseOwner() {
    if (ownsOwner_) delete owner_;
    owner_ = nullptr;
  }

  Owner* owner_ = nullptr;
  bool ownsOwner_ = true;
  std::vector<std::unique_ptr<MediaControl>> controls_;
};

}  // namespace vel
