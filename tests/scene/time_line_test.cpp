/*
 * Steps a DS_TimeLineControl through chosen times and checks the phase, visibility and local time
 * it gives back. In mode 1 the state sits in the control's cycle (current phase, its end, last
 * time), so each result depends on the steps before it and times must rise. In mode 2 the tests
 * set cycleTime themselves and the intervals decide the visibility. A RecordingObj collects the
 * local times handed on. The archive tests build a document with MemoryWriter, read it into a
 * control and compare fields, intervals or bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/archive.h"
#include "params/random.h"
#include "scene/time_line.h"
#include "scene_test_items.h"

namespace vel {
namespace {

using test::ReadItem;
using test::RecordingObj;
using test::WriteItem;

// All values are whole hundredths of a second, so 100 is 1 s. The visible range gets equal ends,
// which fixes its length but still costs one random draw per visible phase.
void SetDurations(DS_TimeLineControl& tl, std::uint32_t hiddenMin, std::uint32_t hiddenMax,
                  std::uint32_t visible, std::uint32_t fadeIn, std::uint32_t fadeOut) {
  tl.hiddenDuration.min.SetValue(hiddenMin);
  tl.hiddenDuration.max.SetValue(hiddenMax);
  tl.visibleDuration.min.SetValue(visible);
  tl.visibleDuration.max.SetValue(visible);
  tl.fadeIn.SetValue(fadeIn);
  tl.fadeOut.SetValue(fadeOut);
}

// --- Mode 0 ---

TEST(TimeLineTest, ModeZeroIsAlwaysVisibleAndFollowsRealTime) {
  // Speed mode 2 scales time by visibility, which is 1 throughout mode 0, so both speed modes must
  // hand on the same times.
  for (int speedMode : {0, 2}) {
    SCOPED_TRACE(speedMode);
    DS_TimeLineControl tl;
    tl.speedMode.SetValue(speedMode);
    RecordingObj obj;
    for (float t : {0.5f, 1.0f, 4.0f}) {
      tl.StepLocalTime(t, &obj);
      EXPECT_EQ(tl.Visibility(), 1.0f);
      EXPECT_EQ(tl.Kind(), kPhaseVisible);
    }
    EXPECT_EQ(obj.times, (std::vector<float>{0.5f, 1.0f, 4.0f}));
  }
}

// --- Mode 1 ---

// Hidden 1-5 s, visible 1 s, fades 0.5 s, stepped in 10 ms frames: the
// phases cycle fade-in, visible, fade-out, invisible; each starts at the
// frame that first passes the previous end and lasts its own duration.
TEST(TimeLineTest, ModeOnePhaseSequenceWithAFixedSeed) {
  constexpr std::uint32_t kSeed = 12345;
  // The draws the phases will make: one for each visible phase (a range of
  // one value), one for each invisible phase.
  vel::srand(kSeed);
  std::vector<std::uint32_t> hidden;
  for (int i = 0; i < 10; ++i) {
    // The visible phase comes before the invisible one in a cycle, so the first draw of each pair
    // belongs to it and is thrown away.
    vel::rand();
    // The range includes both ends: 500 - 100 + 1 = 401 values. A draw of 401 wraps to 100, or 1
    // s; a draw of 400 gives 500, or 5 s.
    hidden.push_back(100 + static_cast<std::uint32_t>(vel::rand()) % 401);
  }
  // Seeding again rewinds the generator, so the control gets the very draws predicted above. Any
  // other draw between here and the end of the loop would shift the hidden lengths.
  vel::srand(kSeed);

  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  SetDurations(tl, 100, 500, 100, 50, 50);

  const int expectedKinds[4] = {kPhaseFadeIn, kPhaseVisible, kPhaseFadeOut, kPhaseInvisible};
  int changes = 0;
  std::size_t hiddenIndex = 0;
  // Both start at 0 to match a fresh cycle, whose end time is 0: the first frame, at 0.01 s,
  // already lies past it and must enter the fade-in as change 0.
  float previousT = 0.0f;
  float previousEnd = 0.0f;
  for (int k = 1; k <= 4000; ++k) {
    const float t = static_cast<float>(k) * 0.01f;
    const std::size_t before = tl.cycle->current;
    tl.StepLocalTime(t, nullptr);
    if (tl.cycle->current == before) {
      // A frame exactly at the end still belongs to the old phase, hence less or equal here and
      // strictly greater at a change.
      EXPECT_LE(t, tl.cycle->Current().endTime) << "a phase ran past its end at " << t;
      previousT = t;
      continue;
    }
    // The first frame past the old end, never a later one.
    EXPECT_GT(t, previousEnd);
    // The frame before had not passed the old end, so the change could not have come sooner.
    EXPECT_LE(previousT, previousEnd);
    const int kind = tl.Kind();
    EXPECT_EQ(kind, expectedKinds[changes % 4]) << "change " << changes;
    const AnimationState& now = tl.cycle->Current();
    float length = 0.0f;
    switch (kind) {
      case kPhaseFadeIn:
        EXPECT_EQ(static_cast<const AnimationState_FadeIn&>(now).startTime, t);
        length = tl.fadeIn.Seconds();
        break;
      case kPhaseFadeOut:
        EXPECT_EQ(static_cast<const AnimationState_FadeOut&>(now).startTime, t);
        length = tl.fadeOut.Seconds();
        break;
      case kPhaseVisible:
        // Computed as hundredths times 0.01f, in the same way as the hidden length, because the
        // end time below is compared exactly and another rounding could fail it.
        length = static_cast<float>(100) * 0.01f;
        break;
      default:
        // Ten predicted lengths are enough: after the first 2 s, invisible phases begin at least 3
        // s apart, but a control that cycles too fast would run off the list.
        ASSERT_LT(hiddenIndex, hidden.size());
        length = static_cast<float>(hidden[hiddenIndex++]) * 0.01f;
        break;
    }
    // The new phase starts at this frame's time, not at the old end.
    EXPECT_EQ(now.endTime, t + length) << "change " << changes << " at " << t;
    previousEnd = now.endTime;
    previousT = t;
    ++changes;
  }
  // A cycle lasts at most about 7 s (0.5 + 1 + 0.5 + 5, plus a frame per change), so 40 s must
  // reach the fifth invisible phase, near 30 s at the latest.
  EXPECT_GE(hiddenIndex, 5u);
  // The invisible phases did not all last the same time.
  EXPECT_NE(std::count(hidden.begin(), hidden.begin() + 5, hidden[0]), 5);
}

TEST(TimeLineTest, ModeOneChangesPhaseOnlyOnTheFirstFramePastTheEnd) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  SetDurations(tl, 100, 100, 100, 50, 50);
  struct Frame {
    float t;
    int kind;
    float visibility;
  };
  // Each row depends on the rows above it. At 0.7 the fade-in gives (0.7 - 0.3) / 0.5 = 0.8. The
  // late frame at 10.0 starts an invisible phase lasting until 11.0, so 10.5 is still hidden and
  // 11.2 fades in again.
  const Frame frames[] = {
      {0.3f, kPhaseFadeIn, 0.0f},     // the first frame after a reset fades in, from 0.3 to 0.8
      {0.7f, kPhaseFadeIn, 0.8f},
      {0.8f, kPhaseFadeIn, 1.0f},     // at the end, not past it
      {0.95f, kPhaseVisible, 1.0f},   // visible until 1.95
      {2.0f, kPhaseFadeOut, 1.0f},    // fade-out from 2.0, not from 1.95
      {2.25f, kPhaseFadeOut, 0.5f},
      {10.0f, kPhaseInvisible, 0.0f}, // one change per frame however late
      {10.5f, kPhaseInvisible, 0.0f},
      {11.2f, kPhaseFadeIn, 0.0f},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.t);
    tl.StepLocalTime(f.t, nullptr);
    EXPECT_EQ(tl.Kind(), f.kind);
    EXPECT_NEAR(tl.Visibility(), f.visibility, 1e-5f);
  }
}

// Each step adds the time since the last step times the visibility at the new time. From 1.0 to
// 1.25 that is 0.25 * 0.5 = 0.125; from 1.6 to 2.7 it is 1.1 * 1, which takes 0.475 to 1.575.
TEST(TimeLineTest, SpeedModeTwoScalesLocalTimeByVisibility) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  tl.speedMode.SetValue(2);
  SetDurations(tl, 100, 100, 100, 50, 50);
  struct Frame {
    float t;
    float local;
  };
  const Frame frames[] = {
      {1.0f, 0.0f},     // fade-in entered: visibility 0
      {1.25f, 0.125f},  // middle of the fade: half speed
      {1.5f, 0.375f},
      {1.6f, 0.475f},   // visible
      {2.7f, 1.575f},   // fade-out entered at full visibility
      {2.95f, 1.7f},    // half speed
      {3.3f, 1.7f},     // invisible: standing still
      {4.0f, 1.7f},
      {4.4f, 1.7f},     // fade-in entered again
  };
  RecordingObj obj;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.t);
    tl.StepLocalTime(f.t, &obj);
    EXPECT_NEAR(tl.LocalTime(), f.local, 1e-5f);
    ASSERT_FALSE(obj.times.empty());
    // The object gets the scaled local time, not the time passed to the step.
    EXPECT_EQ(obj.times.back(), tl.LocalTime());
  }
}

TEST(TimeLineTest, ZeroFadeTimeGivesTheFadesEndValue) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  tl.speedMode.SetValue(2);
  SetDurations(tl, 100, 100, 100, 0, 0);
  tl.StepLocalTime(1.0f, nullptr);
  ASSERT_EQ(tl.Kind(), kPhaseFadeIn);
  EXPECT_EQ(tl.Visibility(), 1.0f);
  EXPECT_EQ(tl.LocalTime(), 1.0f);  // scaled by 1, not by 0 / 0
  // A fade of no length still holds the frame that entered it. Its end is 1.0, so 1.01 is past it,
  // and the visible phase then runs to 2.01.
  tl.StepLocalTime(1.01f, nullptr);
  ASSERT_EQ(tl.Kind(), kPhaseVisible);
  tl.StepLocalTime(2.5f, nullptr);
  ASSERT_EQ(tl.Kind(), kPhaseFadeOut);
  EXPECT_EQ(tl.Visibility(), 0.0f);
  EXPECT_FALSE(std::isnan(tl.LocalTime()));
}

// --- Mode 2 ---

TEST(TimeLineTest, ModeTwoFollowsTheIntervalOnTheCycleTime) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(2);
  // The fields are start, end, end of fade-in and start of fade-out: visibility rises from 2 to 3,
  // stays at 1 until 5 and falls to 0 at 6.
  ASSERT_TRUE(tl.AddInterval({2, 6, 3, 5}));
  struct Case {
    float cycleTime;
    float visibility;
    int kind;
  };
  const Case cases[] = {
      {1.0f, 0.0f, kPhaseInvisible}, {2.5f, 0.5f, kPhaseFadeIn}, {4.0f, 1.0f, kPhaseVisible},
      {5.5f, 0.5f, kPhaseFadeOut},   {7.0f, 0.0f, kPhaseInvisible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cycleTime);
    // No step is needed in mode 2: visibility and phase are worked out from cycleTime when asked
    // for.
    tl.cycleTime = c.cycleTime;
    EXPECT_FLOAT_EQ(tl.Visibility(), c.visibility);
    EXPECT_EQ(tl.Kind(), c.kind);
  }
}

TEST(TimeLineTest, ModeTwoLooksAtTheNextIntervalWithinThreeSeconds) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(2);
  ASSERT_TRUE(tl.AddInterval({2, 6, 3, 5}));
  ASSERT_TRUE(tl.AddInterval({10, 14, 11, 12}));
  ASSERT_TRUE(tl.AddInterval({20, 21, 20.5f, 20.5f}));
  struct Case {
    float cycleTime;
    float visibility;
    int kind;
    float cycleLength;
  };
  // Fades are measured within the interval found: at 13.0, (14 - 13) / (14 - 12) = 0.5, and at
  // 20.75, (21 - 20.75) / (21 - 20.5) = 0.5.
  const Case cases[] = {
      {4.0f, 1.0f, kPhaseVisible, 4.0f},
      {6.9f, 0.0f, kPhaseInvisible, 2.0f},  // next interval starts more than 3 s later: none
      {7.5f, 0.0f, kPhaseInvisible, 4.0f},  // within 3 s: found, but not begun
      {13.0f, 0.5f, kPhaseFadeOut, 4.0f},
      {20.75f, 0.5f, kPhaseFadeOut, 1.0f},
      {21.0f, 0.0f, kPhaseFadeOut, 1.0f},   // the last instant of the fade-out
      {30.0f, 0.0f, kPhaseInvisible, 2.0f}, // past every interval: fades + visible.min
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cycleTime);
    tl.cycleTime = c.cycleTime;
    EXPECT_FLOAT_EQ(tl.Visibility(), c.visibility);
    EXPECT_EQ(tl.Kind(), c.kind);
    // The length tells apart two cases that look alike above. At 6.9 and 7.5 the item is equally
    // invisible, but 7.5 reports the 4 s of the interval starting at 10, while 6.9 reports the
    // fallback of 2 s.
    EXPECT_FLOAT_EQ(tl.CycleLength(), c.cycleLength);
  }
}

TEST(TimeLineTest, FadeOutWithoutLengthEndsInvisibleNotNaN) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(2);
  ASSERT_TRUE(tl.AddInterval({2, 6, 3, 6}));
  // The fade-out starts and ends at 6, so dividing the time left by the fade's length would be 0 /
  // 0 here.
  tl.cycleTime = 6.0f;
  EXPECT_EQ(tl.Visibility(), 0.0f);
  EXPECT_EQ(tl.Kind(), kPhaseFadeOut);
}

TEST(TimeLineTest, OverlappingOrTouchingIntervalsAreNotAdded) {
  DS_TimeLineControl tl;
  struct Case {
    VisibilityInterval interval;
    bool added;
  };
  const Case cases[] = {
      {{2, 6, 3, 5}, true},
      {{6, 8, 7, 7}, false},     // touches the end
      {{1, 2, 1.5f, 1.5f}, false},  // touches the start
      {{1, 2.5f, 2, 2}, false},  // overlaps
      {{0, 1.9f, 1, 1}, true},
      {{6.1f, 7, 6.5f, 6.5f}, true},
      {{0, 10, 1, 9}, false},    // spans several
      {{9, 8, 8.5f, 8.5f}, false},  // ends before it starts
      {{NAN, 30, 25, 25}, false},
      {{40, INFINITY, 41, 42}, false},
  };
  // The cases share one control, so each is tried against those accepted before it and their order
  // matters.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval.start << ".." << c.interval.end);
    EXPECT_EQ(tl.AddInterval(c.interval), c.added);
  }
  std::vector<float> starts;
  for (const auto& i : tl.intervals) starts.push_back(i.start);
  // The intervals are kept in order of start, not of adding, and a refused one leaves the set as
  // it was.
  EXPECT_EQ(starts, (std::vector<float>{0.0f, 2.0f, 6.1f}));
}

TEST(TimeLineTest, ModeTwoWithSpeedModeTwoStandsStill) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(2);
  tl.speedMode.SetValue(2);
  // The interval covers all the steps at full visibility from 0.5 on, so the standstill below does
  // not come from being hidden.
  tl.AddInterval({0, 100, 0.5f, 99});
  RecordingObj obj;
  for (float t : {1.0f, 2.0f, 3.0f}) {
    tl.cycleTime = t;
    tl.StepLocalTime(t, &obj);
  }
  EXPECT_EQ(tl.Visibility(), 1.0f);
  EXPECT_EQ(obj.times, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  // Without speed mode 2 the local time runs.
  tl.speedMode.SetValue(0);
  // The last time moved on while local time stood still: this step adds 4 - 3 = 1, not the whole 4
  // s.
  tl.StepLocalTime(4.0f, &obj);
  EXPECT_EQ(obj.times.back(), 1.0f);
}

// --- Reset and copy ---

TEST(TimeLineTest, ResetStartsOverAndTheNextStepAddsTheWholeTime) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  for (float t = 0.1f; t < 5.0f; t += 0.1f) tl.StepLocalTime(t, nullptr);
  // The cycle must have left its first state, or the check after the reset would prove nothing.
  ASSERT_NE(tl.cycle->current, 0u);
  // Set by hand to show that Reset leaves this flag alone while it clears the times and the phase.
  tl.cycle->active = true;
  tl.Reset();
  EXPECT_EQ(tl.LocalTime(), 0.0f);
  EXPECT_EQ(tl.cycle->lastTime, 0.0f);
  EXPECT_EQ(tl.cycle->current, 0u);
  // With every end at 0, the next step at a positive time passes it and changes phase at once.
  for (const auto& s : tl.cycle->states) EXPECT_EQ(s->endTime, 0.0f);
  EXPECT_TRUE(tl.cycle->active);

  tl.StepLocalTime(50.0f, nullptr);
  EXPECT_EQ(tl.LocalTime(), 50.0f);
  EXPECT_EQ(tl.Kind(), kPhaseFadeIn);  // and a mode 1 item starts by fading in
}

TEST(TimeLineTest, CopyKeepsSettingsAndStartsAFreshCycle) {
  DS_TimeLineControl tl;
  tl.mode.SetValue(1);
  tl.speedMode.SetValue(2);
  SetDurations(tl, 10, 20, 30, 40, 60);
  // Turned off for one duration only, so the copy must carry each flag separately.
  tl.hiddenDuration.random = false;
  tl.AddInterval({1, 2, 1.5f, 1.5f});
  tl.reservedA = 1;
  tl.reservedB = 2;
  tl.reservedC = 3;
  tl.cycleTime = 9.0f;
  // Moves the original's cycle and local time off their starting values, so the zeros expected of
  // the copy show a fresh start.
  tl.StepLocalTime(3.0f, nullptr);

  const DS_TimeLineControl copy(tl);
  EXPECT_EQ(copy.mode.Value(), 1);
  EXPECT_EQ(copy.speedMode.Value(), 2);
  EXPECT_EQ(copy.hiddenDuration.min.Value(), 10u);
  EXPECT_EQ(copy.hiddenDuration.max.Value(), 20u);
  EXPECT_FALSE(copy.hiddenDuration.random);
  EXPECT_TRUE(copy.visibleDuration.random);
  EXPECT_EQ(copy.visibleDuration.min.Value(), 30u);
  EXPECT_FLOAT_EQ(copy.fadeIn.Seconds(), 0.4f);
  EXPECT_FLOAT_EQ(copy.fadeOut.Seconds(), 0.6f);
  EXPECT_EQ(copy.intervals, tl.intervals);
  EXPECT_EQ(copy.reservedA, 1);
  EXPECT_EQ(copy.reservedB, 2);
  EXPECT_EQ(copy.reservedC, 3);
  EXPECT_EQ(copy.cycleTime, 0.0f);
  // Each control owns its cycle; if they shared one, stepping either would move the other.
  ASSERT_NE(copy.cycle.get(), tl.cycle.get());
  EXPECT_EQ(copy.cycle->current, 0u);
  EXPECT_EQ(copy.LocalTime(), 0.0f);
  EXPECT_EQ(copy.cycle->lastTime, 0.0f);
}

// --- Archive ---

void WriteIntervalDocument(MemoryWriter& w, const std::vector<VisibilityInterval>& intervals) {
  w.WriteString(u"DS_TimeLineControl");
  w.WriteDword(1);
  w.WriteInt(2);
  w.WriteInt(2);
  // In order: hidden min and max, visible min and max, fade-in, fade-out, all in hundredths of a
  // second.
  for (std::uint32_t v : {10u, 20u, 30u, 40u, 25u, 75u}) w.WriteUInt(v);
  w.WriteDword(static_cast<std::uint32_t>(intervals.size()));
  // Intervals are written in the order given, with no sorting or overlap check, so a test can
  // store ones the control would refuse.
  for (const auto& i : intervals) {
    w.WriteFloat(i.start);
    w.WriteFloat(i.end);
    w.WriteFloat(i.fadeInEnd);
    w.WriteFloat(i.fadeOutStart);
  }
}

TEST(TimeLineArchiveTest, ReadsEveryFieldAndWritesTheSameBytes) {
  MemoryWriter w;
  WriteIntervalDocument(w, {{1, 2, 1.25f, 1.75f}, {5, 9, 6, 8}});
  const auto bytes = w.TakeBytes();

  DS_TimeLineControl tl;
  ASSERT_TRUE(ReadItem(bytes, tl));
  EXPECT_EQ(tl.mode.Value(), 2);
  EXPECT_EQ(tl.speedMode.Value(), 2);
  EXPECT_EQ(tl.hiddenDuration.min.Value(), 10u);
  EXPECT_EQ(tl.hiddenDuration.max.Value(), 20u);
  EXPECT_EQ(tl.visibleDuration.min.Value(), 30u);
  EXPECT_EQ(tl.visibleDuration.max.Value(), 40u);
  EXPECT_FLOAT_EQ(tl.fadeIn.Seconds(), 0.25f);
  EXPECT_FLOAT_EQ(tl.fadeOut.Seconds(), 0.75f);
  ASSERT_EQ(tl.intervals.size(), 2u);
  EXPECT_EQ(*tl.intervals.begin(), (VisibilityInterval{1, 2, 1.25f, 1.75f}));
  // The bytes can match because the intervals were written in ascending order, the order in which
  // the control keeps them.
  EXPECT_EQ(WriteItem(tl), bytes);
}

TEST(TimeLineArchiveTest, AnOverlappingIntervalReadLaterIsDropped) {
  MemoryWriter w;
  WriteIntervalDocument(w, {{5, 9, 6, 8}, {8, 12, 9, 11}, {1, 2, 1.5f, 1.5f}});
  DS_TimeLineControl tl;
  // A refused interval does not fail the read or end it: 8..12 overlaps 5..9 and is dropped, yet
  // 1..2 after it is still read.
  ASSERT_TRUE(ReadItem(w.TakeBytes(), tl));
  std::vector<float> starts;
  for (const auto& i : tl.intervals) starts.push_back(i.start);
  EXPECT_EQ(starts, (std::vector<float>{1.0f, 5.0f}));
}

TEST(TimeLineArchiveTest, AHugeCountInATruncatedDocumentReadsNoInterval) {
  MemoryWriter w;
  WriteIntervalDocument(w, {});
  auto bytes = w.TakeBytes();
  // Replace the count 0 with 0xFFFFFFFF and give one and a half intervals.
  bytes.resize(bytes.size() - 4);
  for (int i = 0; i < 4; ++i) bytes.push_back(0xFF);
  MemoryWriter tail;
  for (float f : {1.0f, 2.0f, 1.5f, 1.5f, 3.0f, 4.0f}) tail.WriteFloat(f);
  bytes.insert(bytes.end(), tail.Bytes().begin(), tail.Bytes().end());

  // The count exceeds the bytes left: the reader fails at once rather than
  // looping over data that cannot be there.
  DS_TimeLineControl tl;
  EXPECT_FALSE(ReadItem(bytes, tl));
  // Even the first interval, which is complete in the data, must not have been added.
  EXPECT_TRUE(tl.intervals.empty());
}

}  // namespace
}  // namespace vel
