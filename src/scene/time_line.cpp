/*
 * Turns the show time into one item's visibility and local time. StepLocalTime runs once a frame:
 * in mode 1 it lets the phase machine move on, then it adds the elapsed time to the local time and
 * hands the sum to the object. Visibility and Kind only read the outcome, from the phase machine
 * in mode 1 and from the intervals in mode 2. Nothing here advances cycleTime, so the owner must
 * write it each frame for mode 2 to follow its intervals.
 */
#include "scene/time_line.h"

#include <algorithm>
#include <cmath>

#include "params/visit.h"
#include "scene/scene_item.h"
#include "scene/visit_list.h"

namespace vel {

namespace {

// How far a fade of [start, end] has come at t, from 0 to 1. A fade without
// length is complete at once.
float FadeProgress(float t, float start, float end) {
  // Progress is linear: a fade from 2 to 4 is 0.25 done at t = 2.5. The negated test also catches
  // a NaN length, so the division only sees a positive one.
  const float length = end - start;
  if (!(length > 0.0f)) return 1.0f;
  return std::clamp((t - start) / length, 0.0f, 1.0f);
}

bool Finite(const VisibilityInterval& i) {
  return std::isfinite(i.start) && std::isfinite(i.end) && std::isfinite(i.fadeInEnd) &&
         std::isfinite(i.fadeOutStart);
}

}  // namespace

// --- Phases ---

float AnimationState::Visibility(float) const { return 1.0f; }
// The end is fixed once on entry, so a later change of the duration does not affect the phase
// already running.
void AnimationState::Enter(float t, const DS_TimeLineControl& timeLine) {
  endTime = t + timeLine.visibleDuration.Value();
}
int AnimationState::Kind() const { return kPhaseVisible; }

float AnimationState_Invisible::Visibility(float) const { return 0.0f; }
void AnimationState_Invisible::Enter(float t, const DS_TimeLineControl& timeLine) {
  endTime = t + timeLine.hiddenDuration.Value();
}
int AnimationState_Invisible::Kind() const { return kPhaseInvisible; }

float AnimationState_FadeIn::Visibility(float t) const { return FadeProgress(t, startTime, endTime); }
void AnimationState_FadeIn::Enter(float t, const DS_TimeLineControl& timeLine) {
  startTime = t;
  endTime = t + timeLine.fadeIn.Seconds();
}
int AnimationState_FadeIn::Kind() const { return kPhaseFadeIn; }

float AnimationState_FadeOut::Visibility(float t) const { return 1.0f - FadeProgress(t, startTime, endTime); }
void AnimationState_FadeOut::Enter(float t, const DS_TimeLineControl& timeLine) {
  startTime = t;
  endTime = t + timeLine.fadeOut.Seconds();
}
int AnimationState_FadeOut::Kind() const { return kPhaseFadeOut; }

// --- Cycle ---

VisibilityCycle::VisibilityCycle()
    : states{std::make_unique<AnimationState_Invisible>(), std::make_unique<AnimationState_FadeIn>(),
             std::make_unique<AnimationState>(), std::make_unique<AnimationState_FadeOut>()} {}

bool VisibilityCycle::Step(float t, const DS_TimeLineControl& timeLine) {
  // All ends are 0 at the start, so the first t above 0 leaves the invisible phase for the
  // fade-in. After a long gap the new phase still starts at t, not at the old end, and skipped
  // phases are not caught up.
  if (t > states[current]->endTime) {
    current = (current + 1) % kStateCount;
    states[current]->Enter(t, timeLine);
  }
  return true;
}

// --- Time line ---

DS_TimeLineControl::DS_TimeLineControl() : cycle(std::make_unique<VisibilityCycle>()) {}

DS_TimeLineControl::DS_TimeLineControl(const DS_TimeLineControl& o)
    : DS_IOF_Item(o),
      mode(o.mode),
      speedMode(o.speedMode),
      hiddenDuration(o.hiddenDuration),
      visibleDuration(o.visibleDuration),
      fadeIn(o.fadeIn),
      fadeOut(o.fadeOut),
      intervals(o.intervals),
      cycleTime(0.0f),
      cycle(std::make_unique<VisibilityCycle>()),
      reservedA(o.reservedA),
      reservedB(o.reservedB),
      reservedC(o.reservedC),
      levelVersion_(o.levelVersion_) {}

DS_TimeLineControl::~DS_TimeLineControl() = default;

void DS_TimeLineControl::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_TimeLineControl", levelVersion_);
  VisitParam(v, "mode", mode);
  VisitParam(v, "speedMode", speedMode);
  VisitParam(v, "hiddenDuration", hiddenDuration);
  VisitParam(v, "visibleDuration", visibleDuration);
  VisitParam(v, "fadeIn", fadeIn, ReadForm::SetNotify);
  VisitParam(v, "fadeOut", fadeOut, ReadForm::SetNotify);

  // Loaded intervals pass through AddInterval, so one that overlaps an earlier one or is no real
  // span is dropped without failing the load.
  VisitList<VisibilityInterval>(
      v, "intervals", intervals,
      [&v](VisibilityInterval& i) {
        v.Float("start", i.start);
        v.Float("end", i.end);
        v.Float("fadeInEnd", i.fadeInEnd);
        v.Float("fadeOutStart", i.fadeOutStart);
      },
      [this](const VisibilityInterval& i) { AddInterval(i); });
  v.EndLevel();
}

bool DS_TimeLineControl::AddInterval(const VisibilityInterval& interval) {
  // The set's order is only sound for real spans; anything else could not
  // be found again and would disturb the lookups of its neighbours.
  if (!Finite(interval) || interval.end < interval.start) return false;
  return intervals.insert(interval).second;
}

// May return an interval that has not begun but starts within 3 seconds, so callers must compare
// its start themselves. With [1, 2] and [6, 8], time 2.5 gives null because 6 is beyond 5.5, while
// 3.5 gives [6, 8].
const VisibilityInterval* DS_TimeLineControl::IntervalAtCycleTime() const {
  const VisibilityInterval probe{cycleTime, cycleTime + 3.0f, 0.0f, 0.0f};
  const auto it = intervals.lower_bound(probe);  // the first one with end >= cycleTime
  if (it == intervals.end() || it->start > cycleTime + 3.0f) return nullptr;
  return &*it;
}

float DS_TimeLineControl::Visibility() const {
  switch (mode.Value()) {
    case 0:
      return 1.0f;
    case 2: {
      const VisibilityInterval* i = IntervalAtCycleTime();
      if (!i) return 0.0f;
      const float x = cycleTime;
      if (x < i->start || x > i->end) return 0.0f;
      // Here start <= x < fadeInEnd, so the divisor is above 0. An interval from 10 to 20 with
      // fadeInEnd 12 gives 0.5 at 11.
      if (x < i->fadeInEnd) return (x - i->start) / (i->fadeInEnd - i->start);
      if (x < i->fadeOutStart) return 1.0f;
      // A fade-out without length: x is at the interval's end, invisible.
      if (!(i->end > i->fadeOutStart)) return 0.0f;
      return 1.0f - (x - i->fadeOutStart) / (i->end - i->fadeOutStart);
    }
    default:
      return cycle->Current().Visibility(cycle->lastTime);
  }
}

// Makes the same comparisons as Visibility in the same order; change both together or the phase
// and the factor disagree.
int DS_TimeLineControl::Kind() const {
  switch (mode.Value()) {
    case 0:
      return kPhaseVisible;
    case 2: {
      const VisibilityInterval* i = IntervalAtCycleTime();
      if (!i) return kPhaseInvisible;
      const float x = cycleTime;
      if (x < i->start || x > i->end) return kPhaseInvisible;
      if (x < i->fadeInEnd) return kPhaseFadeIn;
      if (x < i->fadeOutStart) return kPhaseVisible;
      return kPhaseFadeOut;
    }
    default:
      return cycle->Current().Kind();
  }
}

float DS_TimeLineControl::CycleLength() const {
  if (mode.Value() == 2) {
    if (const VisibilityInterval* i = IntervalAtCycleTime()) return i->end - i->start;
  }
  // Also the answer in mode 2 when no interval is near. The minimum is in hundredths of a second:
  // 200 adds 2 seconds.
  return fadeOut.Seconds() + fadeIn.Seconds() + static_cast<float>(visibleDuration.min.Value()) * 0.01f;
}

void DS_TimeLineControl::StepLocalTime(float t, DS_ABObj* object) {
  float dt = t - cycle->lastTime;
  cycle->lastTime = t;
  // Must come before the local time is advanced, so that the visibility used below belongs to the
  // phase that holds at t.
  if (mode.Value() == 1) cycle->active = cycle->Step(t, *this);
  if (cycle->active) {
    if (speedMode.Value() == 2) dt *= mode.Value() == 0 ? 1.0f : cycle->Current().Visibility(t);
    cycle->localTime += dt;
  }
  if (object) object->Advance(cycle->localTime);
}

// With lastTime at 0, the next StepLocalTime counts its elapsed time from show time 0.
void DS_TimeLineControl::Reset() {
  cycle->localTime = 0.0f;
  cycle->lastTime = 0.0f;
  for (auto& state : cycle->states) state->endTime = 0.0f;
  cycle->current = 0;
}

}  // namespace vel
