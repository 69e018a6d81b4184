/*
 * Each tick adds the time since the previous one to a running sum, and advance() turns that sum
 * into a published state between start and target. Both ends are held only while an animation
 * runs, and stopQuietly() clears them together with the times.
 */
#include "app/state/editor/viewport/viewport_zoom_animator.h"

#include <algorithm>
#include <utility>

#include "toolkit/async/clock.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

ViewportZoomAnimator::ViewportZoomAnimator(Apply apply)
    : apply_(std::move(apply)), curve_(toolkit::curves::cubic(0.215, 0.61, 0.355, 1.0)) {}

ViewportZoomAnimator::~ViewportZoomAnimator() { ticker_.stop(); }

void ViewportZoomAnimator::animate(const ViewportState& start, const ViewportState& target) {
  if (disposed_) return;
  from_ = start;
  target_ = target;
  elapsed_ = std::chrono::milliseconds(0);
  advance(std::chrono::milliseconds(0));
  // The first publication may have called stopQuietly(), which empties target_; a ticker started
  // then would have nothing to move.
  if (target_ && !tickerRunning_) {
    tickerRunning_ = true;
    tickerStart_ = toolkit::clock().now();
    ticker_.start(frameInterval, [this] { tick(); });
  }
}

void ViewportZoomAnimator::tick() {
  // The ticker's time since it started.
  const std::chrono::milliseconds t = toolkit::clock().now() - tickerStart_;
  const std::chrono::milliseconds delta = lastTick_ ? t - *lastTick_ : t;
  lastTick_ = t;
  accumulated_ += delta;
  advance(accumulated_);
}

void ViewportZoomAnimator::advance(std::chrono::milliseconds time) {
  if (!from_ || !target_) return;
  elapsed_ = time;
  const double micros = std::chrono::duration<double, std::micro>(time).count();
  // 120000 is the 120 ms duration in microseconds: 48 ms gives 0.4, and a tick at 128 ms is
  // clamped to 1.
  const double p = std::clamp(micros / 120000.0, 0.0, 1.0);
  if (p >= 1) {
    // Copied before stopQuietly() empties target_. Stopping comes before publishing so that an
    // animation started from the callback is not cleared.
    ViewportState last = *target_;
    stopQuietly();
    apply_(last);
    return;
  }
  const double e = curve(p);
  const ViewportState& from = *from_;
  ViewportState::Changes c;
  c.zoom = from.zoom + (target_->zoom - from.zoom) * e;
  c.pan = toolkit::Offset(from.pan.dx + (target_->pan.dx - from.pan.dx) * e,
                          from.pan.dy + (target_->pan.dy - from.pan.dy) * e);
  apply_(target_->copyWith(c));
}

void ViewportZoomAnimator::stopQuietly() {
  if (tickerRunning_) ticker_.stop();
  tickerRunning_ = false;
  from_.reset();
  target_.reset();
  lastTick_.reset();
  elapsed_ = std::chrono::milliseconds(0);
  accumulated_ = std::chrono::milliseconds(0);
}

void ViewportZoomAnimator::dispose() {
  disposed_ = true;
  stopQuietly();
}

}  // namespace kestrune
