#pragma once
// Moves the editor viewport from its current zoom and pan to a target state over 120 ms,
// one frame at a time, on an ease-out cubic curve. Each frame publishes the target with
// zoom and pan interpolated from the start; the last frame is the target itself.
//
// The frame ticker runs every 16 ms on the clock in effect (a VirtualClock in tests); the
// animation's time is the sum of the tick deltas since it started. UI thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QEasingCurve>

#include "app/state/viewport_state.h"
#include "toolkit/async/timers.h"

namespace kestrune {

class ViewportZoomAnimator {
 public:
  static constexpr std::chrono::milliseconds duration{120};
  static constexpr std::chrono::milliseconds frameInterval{16};

  using Apply = std::function<void(const ViewportState&)>;
  explicit ViewportZoomAnimator(Apply apply);
  ~ViewportZoomAnimator();
  ViewportZoomAnimator(const ViewportZoomAnimator&) = delete;
  ViewportZoomAnimator& operator=(const ViewportZoomAnimator&) = delete;

  // Starts (or restarts) towards `target`, publishing the first frame (the start's zoom and
  // pan) at once. Ignored after dispose. A restart while running keeps the ticker and the
  // time already accumulated.
  void animate(const ViewportState& start, const ViewportState& target);
  // Back to rest without publishing anything.
  void stopQuietly();
  // Stops for good: later animate calls do nothing.
  void dispose();

  bool isRunning() const { return target_.has_value(); }
  const std::optional<ViewportState>& target() const { return target_; }
  bool disposed() const { return disposed_; }

 private:
  void tick();
  void advance(std::chrono::milliseconds time);
  double curve(double progress) const { return curve_.valueForProgress(progress); }

  Apply apply_;
  QEasingCurve curve_;
  toolkit::PeriodicTimer ticker_;
  bool tickerRunning_ = false;
  std::chrono::milliseconds tickerStart_{0};

  std::optional<ViewportState> from_;
  std::optional<ViewportState> target_;
  std::chrono::milliseconds elapsed_{0};
  std::optional<std::chrono::milliseconds> lastTick_;
  std::chrono::milliseconds accumulated_{0};
  bool disposed_ = false;
};

}  // namespace kestrune
