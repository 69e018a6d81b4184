#pragma once
#include <chrono>
#include <cstdint>

namespace corvane::rendering {

// Frame times are steady-clock nanoseconds: the wall clock can jump (NTP, a user
// changing the time) and would make animations stall or leap.
inline uint64_t steadyClockNanos() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace corvane::rendering
