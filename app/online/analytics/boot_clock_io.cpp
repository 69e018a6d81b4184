/*
 * Stores the start instant in one process-wide atomic tick count, where zero doubles as the mark
 * that running() and elapsed() read as not started.
 */
#include "app/online/analytics/boot_clock_io.h"

#include <atomic>

namespace kestrune {

namespace {
// Steady-clock ticks at start(); zero while not started.
std::atomic<std::chrono::steady_clock::rep>& startTicks() {
  static std::atomic<std::chrono::steady_clock::rep> ticks{0};
  return ticks;
}
}  // namespace

void BootClock::start() {
  std::chrono::steady_clock::rep expected = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // Only a zero count is replaced, so a second start() keeps the first instant. A clock reading of
  // 0 is stored as 1 to stay distinct from that mark.
  startTicks().compare_exchange_strong(expected, now == 0 ? 1 : now);
}

bool BootClock::running() { return startTicks().load() != 0; }

std::optional<std::chrono::milliseconds> BootClock::elapsed() {
  const auto ticks = startTicks().load();
  if (ticks == 0) return std::nullopt;
  const auto started = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

}  // namespace kestrune
