/*
 * Supplies monotonic time counted from a starting point, and wall time that a replaceable function
 * can answer in place of the system. SetWallTimeSource and WallTimeNow share that function without
 * a lock, so setting it must be over before another thread reads.
 */
#include "platform/win/clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vel::win {

namespace {
long long SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SteadyClock::SteadyClock() : origin_ns_(SteadyNanoseconds()) {}

double SteadyClock::Now() const {
  // Subtracting as integers first keeps nanoseconds that a double of the full count could lose.
  return static_cast<double>(SteadyNanoseconds() - origin_ns_) * 1e-9;
}

void SteadyClock::Sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {
WallTimeSource& Source() {
  // Built on first use, so it is ready even for a call made during static initialisation.
  static WallTimeSource source;
  return source;
}
}  // namespace

void SetWallTimeSource(WallTimeSource source) { Source() = std::move(source); }

std::optional<std::int64_t> WallTimeNow() {
  if (const WallTimeSource& source = Source()) return source();
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(now);
}

bool ToLocalTime(std::int64_t t, std::tm* out) {
  const auto tt = static_cast<std::time_t>(t);
  // Where time_t is narrower than 64 bits, a value it cannot hold does not survive the round trip.
  if (static_cast<std::int64_t>(tt) != t) return false;
  // localtime_r need not look at TZ again; tzset does, and costs a compare
  // when TZ is unchanged.
  tzset();
  return localtime_r(&tt, out) != nullptr;
}

}  // namespace vel::win
