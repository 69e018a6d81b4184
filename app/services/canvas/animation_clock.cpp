/*
 * Merges repaint requests into one timer, with due times measured on a replaceable clock source.
 */
#include "app/services/canvas/animation_clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrune {
namespace {

std::function<std::int64_t()>& clockSource() {
  static std::function<std::int64_t()> source;
  return source;
}

// Plain division would turn -1 microsecond into 0; adding 999 first gives -1.
std::int64_t wallClockMs() {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Floor division: a time before the epoch rounds down as well.
  return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

}  // namespace

AnimationClock& AnimationClock::instance() {
  static AnimationClock* clock = new AnimationClock();  // lives for the process
  return *clock;
}

std::int64_t AnimationClock::now() {
  const std::function<std::int64_t()>& source = clockSource();
  return source ? source() : wallClockMs();
}

void AnimationClock::setNow(std::function<std::int64_t()> source) { clockSource() = std::move(source); }

void AnimationClock::scheduleRepaintIn(std::int64_t delayMs) {
  const std::int64_t target = now() + (delayMs > 0 ? delayMs : 1);
  // An equal due time also returns here. With 100 ms pending since time 0, a request for 40 ms at
  // time 10 is due at 50 and replaces it.
  if (due_ && target >= *due_) return;
  timer_.cancel();
  due_ = target;
  timer_.start(std::chrono::milliseconds(std::max<std::int64_t>(0, target - now())), [this] {
    // Cleared before notifying, or a listener's next request would be compared with the time just
    // passed and dropped.
    due_.reset();
    notifyListeners();
  });
}

}  // namespace kestrune
