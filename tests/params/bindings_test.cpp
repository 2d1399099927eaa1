/*
 * Checks how member functions of an owner are bound to parameters, using an Owner that records
 * each call it gets. Bind calls the member at once with the current value and again on changes,
 * while Bind2 calls it on changes alone. An owner has to be set or adopted before binding.
 * Lifetimes are tested by destroying the bindings or the parameter first and then looking at the
 * observers or targets that remain.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "params/bindings.h"

namespace vel {
namespace {

struct OwnerBase {
  void OnBaseCount(std::uint32_t v) { baseSeen.push_back(v); }
  std::vector<std::uint32_t> baseSeen;
};

struct Owner : OwnerBase {
  // The flag may be null. Otherwise the destructor writes through it, so the bool must outlive the
  // Owner.
  explicit Owner(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Owner() {
    if (destroyed_) *destroyed_ = true;
  }
  void OnCount(std::uint32_t v) { seen.push_back(v); }
  void OnOffset(std::int32_t v) { signedSeen.push_back(v); }
  void OnAny() { ++anyCalls; }

  std::vector<std::uint32_t> seen;
  std::vector<std::int32_t> signedSeen;
  int anyCalls = 0;
  bool* destroyed_;
};

TEST(ParamBindings, BindCallsNowAndOnEachChange) {
  Owner owner;
  MediaParamT<std::uint32_t> count(7);
  MediaParamT<std::int32_t> offset(-3);
  // Declared after the owner and both parameters, so b is destroyed first and its controls leave
  // parameters that still exist.
  ParamBindings<Owner> b;
  b.SetOwner(&owner);
  auto& ctrl = b.Bind(count, &Owner::OnCount);
  b.Bind(offset, &Owner::OnOffset);
  b.Bind(count, &Owner::OnBaseCount);  // a base-class member
  EXPECT_EQ(ctrl.Target(), &count);
  EXPECT_EQ(owner.seen, (std::vector<std::uint32_t>{7}));
  // The value is already 7, so this is no change: seen goes from {7} to {7, 9} with no second 7.
  count.SetValue(7);
  count.SetValue(9);
  offset.SetValue(4);
  EXPECT_EQ(owner.seen, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(owner.baseSeen, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(owner.signedSeen, (std::vector<std::int32_t>{-3, 4}));
  // Bindings follow the undo record.
  EXPECT_EQ(count.Observers()[0], &count.UndoRecord());
}

TEST(ParamBindings, Bind2WaitsForTheFirstChange) {
  Owner owner;
  MediaParamT<gfx::Vec3> pos;
  ParamBindings<Owner> b;
  b.SetOwner(&owner);
  auto& ctrl = b.Bind2(pos, &Owner::OnAny);
  EXPECT_EQ(ctrl.Target(), &pos);
  EXPECT_EQ(owner.anyCalls, 0);
  pos.SetValue({0, 0, 1});
  EXPECT_EQ(owner.anyCalls, 1);
}

TEST(ParamBindings, DestroyedRecordLeavesItsParameters) {
  Owner owner;
  MediaParamT<std::uint32_t> count;
  {
    ParamBindings<Owner> b;
    b.SetOwner(&owner);
    b.Bind(count, &Owner::OnCount);
    b.Bind2(count, &Owner::OnAny);
    // The undo record plus one control for each of the two bindings.
    EXPECT_EQ(count.Observers().size(), 3u);
  }
  EXPECT_EQ(count.Observers().size(), 1u);
  count.SetValue(5);
  EXPECT_EQ(owner.anyCalls, 0);
}

TEST(ParamBindings, ParameterDestroyedBeforeRecord) {
  Owner owner;
  ParamBindings<Owner> b;
  b.SetOwner(&owner);
  auto count = std::make_unique<MediaParamT<std::uint32_t>>(1);
  auto& c1 = b.Bind(*count, &Owner::OnCount);
  auto& c2 = b.Bind2(*count, &Owner::OnAny);
  count.reset();
  // The references stay usable because b still holds the controls. The dying parameter has cleared
  // their targets.
  EXPECT_EQ(c1.Target(), nullptr);
  EXPECT_EQ(c2.Target(), nullptr);
  // b's destructor deletes both controls without touching the freed parameter.
}

TEST(ParamBindings, OwnershipOfTheOwner) {
  bool adoptedGone = false, enclosingGone = false;
  Owner enclosing(&enclosingGone);
  {
    ParamBindings<Owner> b;
    EXPECT_TRUE(b.OwnsOwner());
    b.AdoptOwner(std::make_unique<Owner>(&adoptedGone));
    EXPECT_TRUE(b.OwnsOwner());
  }
  EXPECT_TRUE(adoptedGone);
  {
    ParamBindings<Owner> b;
    b.SetOwner(&enclosing);
    EXPECT_FALSE(b.OwnsOwner());
  }
  EXPECT_FALSE(enclosingGone);
}

TEST(ParamBindings, BindWithoutOwnerIsRefused) {
  MediaParamT<std::uint32_t> count;
  ParamBindings<Owner> b;
  EXPECT_THROW(b.Bind(count, &Owner::OnCount), std::logic_error);
  EXPECT_THROW(b.Bind2(count, &Owner::OnAny), std::logic_error);
  // The refused calls leave no control behind; the one observer is the undo record.
  EXPECT_EQ(count.Observers().size(), 1u);
}

}  // namespace
}  // namespace vel
