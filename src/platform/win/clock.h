#pragma once
// The monotonic clock the message loop, the window timers and the frame driver
// read. Injected everywhere so that tests and offline rendering control time.
// Below it, the wall clock that local-time displays read.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

namespace vel::win {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale; only differences are meaningful.
  virtual double Now() const = 0;
  // Lets the given number of seconds pass (the loop's idle sleep). A real clock
  // blocks the thread; a manual clock just moves its time forward.
  virtual void Sleep(double seconds) = 0;
};

// std::chrono::steady_clock, counted from the moment the clock was created.
class SteadyClock final : public Clock {
 public:
  SteadyClock();
  double Now() const override;
  void Sleep(double seconds) override;

 private:
  long long origin_ns_;
};

// Time moves only when told to. Starts at the given time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}
  double Now() const override { return now_; }
  void Sleep(double seconds) override { Advance(seconds); }
  void Set(double now) { now_ = now; }
  void Advance(double seconds) {
    if (seconds > 0) now_ += seconds;
  }

 private:
  double now_;
};

// The wall clock: seconds since 1970-01-01 00:00 UTC, what a clock face
// shows once broken down in the local time zone. The system's time unless a
// source is set; a source answering nothing stands for a failing query.
// Tests and offline renders set a source; an empty function restores the
// system's. Set it before the frames run (it is read on the render thread).
using WallTimeSource = std::function<std::optional<std::int64_t>()>;
void SetWallTimeSource(WallTimeSource source);
std::optional<std::int64_t> WallTimeNow();
// The local broken-down time of t in the process's time zone (TZ, with its
// daylight-saving rules); false when it cannot be represented.
bool ToLocalTime(std::int64_t t, std::tm* out);

}  // namespace vel::win
