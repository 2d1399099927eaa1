#include "platform/win/clock.h"

#include <chrono>
#include <thread>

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
  return static_cast<double>(SteadyNanoseconds() - origin_ns_) * 1e-9;
}

void SteadyClock::Sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace vel::win
