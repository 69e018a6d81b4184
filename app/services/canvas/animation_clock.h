#pragma once
// The repaint clock of animated layers: painters that show a frame ask for a repaint when
// the next frame is due, and the requests collapse into one pending one-shot timer, the
// earliest asked for. Listeners are told when it fires. UI thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "toolkit/async/timers.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

class AnimationClock : public toolkit::ChangeNotifier {
 public:
  static AnimationClock& instance();

  // The clock source: wall-clock milliseconds (microseconds since the epoch, floor-divided by
  // 1000) unless another source is set.
  static std::int64_t now();
  // Replaces the clock source; an empty function puts the wall clock back.
  static void setNow(std::function<std::int64_t()> source);

  // A notification in `delayMs` (values <= 0 count as 1), unless one is already due no later.
  void scheduleRepaintIn(std::int64_t delayMs);

  // The due time of the pending repaint, on the clock source.
  std::optional<std::int64_t> dueTime() const { return due_; }
  bool hasPendingRepaint() const { return timer_.isActive(); }

 private:
  AnimationClock() = default;

  std::optional<std::int64_t> due_{};
  toolkit::OneShotTimer timer_;
};

}  // namespace kestrune
