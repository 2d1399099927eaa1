/*
 * Tests the parameter core: a parameter stores a value and tells its observers, in list order,
 * when SetValue brings a different one. MediaParamT keeps an undo record as its first observer,
 * while MediaParamTB starts with an empty list. Controls and parameters unlink from each other, so
 * either side may be destroyed first. The undo tests commit the current value before changing it
 * and then walk the history through that same undo record.
 */
#include <gtest/gtest.h>

#include <memory>

#include "params/media_param.h"
#include "test_controls.h"

namespace vel {
namespace {

using test::CountingControl;
using test::ValueRecorder;

template <class T>
int NotificationsFor(const T& initial, const T& next) {
  // The parameter is declared before the control, so the control is destroyed first and can still
  // remove itself from p.
  MediaParamT<T> p(initial);
  CountingControl c;
  c.Watch(p);
  p.SetValue(next);
  EXPECT_EQ(p.Value(), next);
  return c.count;
}

TEST(MediaParam, SetValueNotifiesOnlyOnChange) {
  EXPECT_EQ(NotificationsFor<std::uint32_t>(5, 5), 0);
  EXPECT_EQ(NotificationsFor<std::uint32_t>(5, 6), 1);
  EXPECT_EQ(NotificationsFor<std::int32_t>(-1, -1), 0);
  EXPECT_EQ(NotificationsFor<gfx::Vec3>({1, 2, 3}, {1, 2, 3}), 0);
  EXPECT_EQ(NotificationsFor<gfx::Vec3>({1, 2, 3}, {1, 2, 4}), 1);  // z alone
  EXPECT_EQ(NotificationsFor<gfx::Vec3>({1, 2, 3}, {0, 2, 3}), 1);
  // Same content in a different buffer is the same value.
  EXPECT_EQ(NotificationsFor<ds_string>(u"fish", ds_string(u"fi") + u"sh"), 0);
  EXPECT_EQ(NotificationsFor<ds_string>(u"fish", u"fist"), 1);
  EXPECT_EQ(NotificationsFor<Point>({1, 2}, {1, 2}), 0);
  EXPECT_EQ(NotificationsFor<Point>({1, 2}, {1, 3}), 1);
}

TEST(MediaParam, UndoRecordIsFirstAndSeesChangesFirst) {
  MediaParamT<std::uint32_t> p(3);
  ValueRecorder<std::uint32_t> r;
  r.Attach(&p);
  ASSERT_EQ(p.Observers().size(), 2u);
  EXPECT_EQ(p.Observers()[0], &p.UndoRecord());
  EXPECT_EQ(p.UndoRecord().Held(), 3u);
  p.SetValue(8);
  EXPECT_EQ(p.UndoRecord().Held(), 8u);
  EXPECT_EQ(r.seen, (std::vector<std::uint32_t>{3, 8}));  // Attach starts from the current value
}

TEST(MediaParam, CopyTakesValueButNoObservers) {
  MediaParamT<ds_string> src(u"leaf");
  CountingControl a, b;
  a.Watch(src);
  b.Watch(src);
  MediaParamT<ds_string> copy(src);
  EXPECT_EQ(copy.Value(), u"leaf");
  ASSERT_EQ(copy.Observers().size(), 1u);
  EXPECT_EQ(copy.Observers()[0], &copy.UndoRecord());
  EXPECT_EQ(copy.UndoRecord().Target(), &copy);
  EXPECT_EQ(copy.UndoRecord().Held(), u"leaf");
  copy.SetValue(u"other");
  // Both controls still watch src, so the change made to the copy must not reach them.
  EXPECT_EQ(a.count + b.count, 0);
  EXPECT_EQ(src.Value(), u"leaf");

  MediaParamTB<int> plain(4);
  CountingControl e;
  e.Watch(plain);
  MediaParamTB<int> plainCopy(plain);
  // With no undo record, a MediaParamTB copy has no observers at all, where the MediaParamT copy
  // above has one.
  EXPECT_TRUE(plainCopy.Observers().empty());
}

TEST(MediaParam, DestroyingParameterDetachesControls) {
  auto p = std::make_unique<MediaParamT<int>>(1);
  ValueRecorder<int> r;
  CountingControl c;
  r.Attach(p.get());
  c.Watch(*p);
  p.reset();
  EXPECT_EQ(r.Target(), nullptr);
  EXPECT_TRUE(c.detached);
  // r is destroyed at scope end without touching the freed parameter (ASan checks).
}

TEST(MediaParam, DestroyingControlFirstRemovesIt) {
  MediaParamT<int> p(1);
  {
    ValueRecorder<int> r;
    r.Attach(&p);
    EXPECT_EQ(p.Observers().size(), 2u);
  }
  ASSERT_EQ(p.Observers().size(), 1u);
  p.SetValue(2);  // would reach the dead recorder if it had stayed
}

TEST(MediaParam, AttachMovesControlBetweenParameters) {
  MediaParamT<int> a(1), b(2);
  ValueRecorder<int> r;
  r.Attach(&a);
  r.Attach(&b);
  EXPECT_EQ(a.Observers().size(), 1u);
  EXPECT_EQ(b.Observers().size(), 2u);
  a.SetValue(10);
  b.SetValue(20);
  // The 1 and 2 come from the two Attach calls and the 20 from b. The 10 set on a is missing
  // because the second Attach took r off a.
  EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 20}));
  r.Attach(nullptr);
  EXPECT_EQ(b.Observers().size(), 1u);
}

TEST(MediaParam, RemoveObserverRemovesEveryOccurrence) {
  MediaParamTB<int> p;
  CountingControl c, d;
  c.Watch(p);
  d.Watch(p);
  // Nothing filters duplicates, so c is now listed twice and one notification counts 2. Removal
  // has to drop both entries, because the control's destructor calls RemoveObserver once and a
  // leftover entry would point at a dead object.
  c.Watch(p);
  p.NotifyObservers(nullptr);
  EXPECT_EQ(c.count, 2);
  p.RemoveObserver(&c);
  ASSERT_EQ(p.Observers().size(), 1u);
  EXPECT_EQ(p.Observers()[0], &d);
}

// A control that removes another observer when told.
class Remover final : public MediaControl {
 public:
  // Keeps references, so the parameter and the victim must both outlive this object's last
  // notification.
  Remover(MediaParam& p, MediaControl& victim) : p_(p), victim_(victim) {}
  void OnChanged(MediaControl*) override { p_.RemoveObserver(&victim_); }

 private:
  MediaParam& p_;
  MediaControl& victim_;
};

TEST(MediaParam, ObserverRemovedDuringNotificationIsNotCalled) {
  MediaParamTB<int> p;
  CountingControl before, victim, after;
  Remover remover(p, victim);
  before.Watch(p);
  p.AddObserver(&remover);
  victim.Watch(p);
  after.Watch(p);
  // The list is before, remover, victim, after. The remover takes out the entry right behind it
  // while the pass is still running.
  p.SetValue(1);
  EXPECT_EQ(before.count, 1);
  EXPECT_EQ(victim.count, 0);
  EXPECT_EQ(after.count, 1);  // not skipped although the list shifted
  // Remover has no destructor that leaves the parameter, and it is destroyed before p, so it is
  // taken off by hand.
  p.RemoveObserver(&remover);
}

// ---- undo history ---------------------------------------------------------------

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { watcher.Watch(p); }
  // Commits the current value, then changes to v: the editor's order.
  void Edit(int v) {
    // Commit saves the old value. After Edit(2) and Edit(3) the history holds 2 and 1, and the
    // current value is 3.
    undo().Commit();
    p.SetValue(v);
  }
  UndoCtrlT<int>& undo() { return p.UndoRecord(); }

  MediaParamT<int> p{1};
  CountingControl watcher;
};

TEST_F(UndoTest, UndoAndRedoWalkTheHistory) {
  Edit(2);
  Edit(3);
  watcher.sources.clear();
  struct Step {
    bool undo;
    int value;
  };
  // Starts from 3. The third undo and the third redo run into the ends of the history and leave
  // the value as it is. The 3 was never committed by Edit, yet redo has to bring it back.
  const Step steps[] = {{true, 2}, {true, 1}, {true, 1}, {false, 2}, {false, 3}, {false, 3}};
  for (const auto& s : steps) {
    s.undo ? undo().Undo() : undo().Redo();
    EXPECT_EQ(p.Value(), s.value) << (s.undo ? "undo" : "redo");
  }
  // Only real changes notify, each with the undo record as source.
  EXPECT_EQ(watcher.sources, (std::vector<MediaControl*>(4, &undo())));
}

TEST_F(UndoTest, CommitAfterUndoDiscardsRedo) {
  Edit(2);
  Edit(3);
  undo().Undo();
  ASSERT_EQ(p.Value(), 2);
  undo().Commit();
  undo().Redo();
  EXPECT_EQ(p.Value(), 2);
  // Newest entry first. Committing the 2 that undo returned to drops the 3 and does not enter 2 a
  // second time, so redo finds nothing.
  EXPECT_EQ(undo().History(), (std::deque<int>{2, 1}));
  EXPECT_EQ(undo().Cursor(), 0u);
}

TEST_F(UndoTest, HistoryKeepsTwentyNewestEntries) {
  // Each edit commits the value before it, so 1 to 29 are committed and the 20 newest, 29 down to
  // 10, remain.
  for (int v = 2; v <= 30; ++v) Edit(v);
  ASSERT_EQ(undo().History().size(), UndoCtrlT<int>::kMaxHistory);
  EXPECT_EQ(undo().History().front(), 29);
  EXPECT_EQ(undo().History().back(), 10);
  // More undos than entries: the walk stops at the oldest one, 10.
  for (int i = 0; i < 25; ++i) undo().Undo();
  EXPECT_EQ(p.Value(), 10);
}

TEST_F(UndoTest, EmptyHistoryDoesNothing) {
  undo().Undo();
  undo().Redo();
  EXPECT_EQ(p.Value(), 1);
  EXPECT_EQ(watcher.count, 0);
}

}  // namespace
}  // namespace vel
