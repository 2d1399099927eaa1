#pragma once
// The visibility time line every scene item owns. Each frame it decides how
// visible the item is (0 to 1, multiplied into alpha by the drawing code),
// which phase of its visibility the item is in, and how far the item's local
// time advances.
//
//   mode 0  always visible
//   mode 1  a random cycle: fade-in, visible, fade-out, invisible, fade-in, ...
//   mode 2  visibility intervals on the slide's repeating cycle time
//
// speedMode 2 makes the local time advance at real time x visibility.
//
// Phase codes (Kind): 0 visible, 1 invisible, 2 fading in, 3 fading out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "document/item.h"
#include "document/persist.h"
#include "params/duration.h"
#include "params/media_param.h"
#include "params/scaled.h"

namespace vel {

class DS_ABObj;
class DS_TimeLineControl;

// Phase codes.
enum AnimationKind : int { kPhaseVisible = 0, kPhaseInvisible = 1, kPhaseFadeIn = 2, kPhaseFadeOut = 3 };

// One visibility interval of mode 2, in seconds of cycle time.
struct VisibilityInterval {
  float start = 0.0f;
  float end = 0.0f;
  float fadeInEnd = 0.0f;
  float fadeOutStart = 0.0f;
  bool operator==(const VisibilityInterval&) const = default;
};

// Intervals order by time: a comes before b when a ends before b starts. Two
// intervals that overlap or touch are the same key, so a set of them keeps
// only the first one added.
struct VisibilityIntervalOrder {
  bool operator()(const VisibilityInterval& a, const VisibilityInterval& b) const { return a.end < b.start; }
};
using VisibilityIntervalSet = std::set<VisibilityInterval, VisibilityIntervalOrder>;

// One phase of mode 1. The class itself is the visible phase.
class AnimationState {
 public:
  AnimationState() = default;
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;
  virtual ~AnimationState() = default;

  // The visibility factor at time t.
  virtual float Visibility(float t) const;
  // The phase begins at time t: sets its end (and start) time.
  virtual void Enter(float t, const DS_TimeLineControl& timeLine);
  // The phase code.
  virtual int Kind() const;

  float endTime = 0.0f;
};

class AnimationState_Invisible final : public AnimationState {
 public:
  float Visibility(float t) const override;
  void Enter(float t, const DS_TimeLineControl& timeLine) override;
  int Kind() const override;
};

// A fade keeps its start time. A fade of length 0 has the visibility of its
// end (1 for a fade-in, 0 for a fade-out) rather than 0 / 0.
class AnimationState_FadeIn final : public AnimationState {
 public:
  float Visibility(float t) const override;
  void Enter(float t, const DS_TimeLineControl& timeLine) override;
  int Kind() const override;

  float startTime = 0.0f;
};

class AnimationState_FadeOut final : public AnimationState {
 public:
  float Visibility(float t) const override;
  void Enter(float t, const DS_TimeLineControl& timeLine) override;
  int Kind() const override;

  float startTime = 0.0f;
};

// The per-item clock and phase machine. The states are, in order: invisible,
// fade-in, visible, fade-out; `current` indexes them.
class VisibilityCycle {
 public:
  static constexpr std::size_t kStateCount = 4;

  VisibilityCycle();
  VisibilityCycle(const VisibilityCycle&) = delete;
  VisibilityCycle& operator=(const VisibilityCycle&) = delete;

  // Moves to the next phase (after the last comes the first) when t is past
  // the current phase's end; the new phase starts at t. At most one change
  // per call. Returns true.
  bool Step(float t, const DS_TimeLineControl& timeLine);

  const AnimationState& Current() const { return *states[current]; }
  AnimationState& Current() { return *states[current]; }

  float lastTime = 0.0f;
  float localTime = 0.0f;
  bool active = true;
  std::array<std::unique_ptr<AnimationState>, kStateCount> states;
  std::size_t current = 0;
};

class DS_TimeLineControl : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_TimeLineControl();
  // The copy of a clone: settings, intervals and reserved words; cycle time
  // 0 and a fresh cycle.
  DS_TimeLineControl(const DS_TimeLineControl& o);
  DS_TimeLineControl& operator=(const DS_TimeLineControl&) = delete;
  ~DS_TimeLineControl() override;

  // The "DS_TimeLineControl" level with its header.
  void Persist(FieldVisitor& v) override;

  // The current visibility factor, 0 to 1.
  float Visibility() const;
  // The current phase code.
  int Kind() const;
  // The length of one visibility cycle in seconds.
  float CycleLength() const;
  // One frame at slide show time t: advances the phase machine (mode 1) and
  // the local time, then calls object->Advance(local time) (object may be null).
  void StepLocalTime(float t, DS_ABObj* object);
  // Local time and clock to 0, every phase's end to 0, back to the first phase.
  void Reset();

  // Adds a mode-2 interval. False (nothing added) when it overlaps or touches
  // one already held, or when it is not a time span at all (a value that is
  // not finite, or an end before its start).
  bool AddInterval(const VisibilityInterval& interval);

  float LocalTime() const { return cycle->localTime; }
  std::uint32_t LevelVersion() const { return levelVersion_; }

  MediaParamT<std::int32_t> mode{0};
  MediaParamT<std::int32_t> speedMode{0};
  RandomDuration hiddenDuration;
  RandomDuration visibleDuration;
  TimeParam fadeIn{50};
  TimeParam fadeOut{50};
  VisibilityIntervalSet intervals;
  float cycleTime = 0.0f;
  std::unique_ptr<VisibilityCycle> cycle;
  std::int32_t reservedA = 0;
  std::int32_t reservedB = 0;
  std::int32_t reservedC = 0;

 private:
  // The interval that decides mode 2 at the current cycle time, or null.
  const VisibilityInterval* IntervalAtCycleTime() const;

  std::uint32_t levelVersion_ = kLevelVersion;
};

}  // namespace vel
