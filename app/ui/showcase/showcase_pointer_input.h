#pragma once
// How the showcase's views read wheels, trackpads and pinches. A wheel event without a
// scroll phase is a scroll signal of 60 logical pixels per notch (120 angle units),
// positive when scrolling down or right. A phased wheel event (a trackpad) is a pan-zoom
// gesture: start, update and end, its pan delta following the fingers. A pinch is a
// native zoom gesture turned into a pan-zoom gesture whose scale is the product of
// (1 + value) since the pinch began.
#include <variant>
#include <vector>

#include "toolkit/canvas/geometry.h"

class QNativeGestureEvent;
class QWheelEvent;

namespace kestrune {

// Logical pixels of one wheel notch (120 angle units).
inline constexpr double kShowcaseWheelNotchPx = 60;

// True while Meta, Control or Alt is held on the hardware keyboard.
bool showcaseZoomKeyHeld();

struct ShowcaseScrollSignal {
  toolkit::Offset scrollDelta;  // logical pixels, positive scrolling down (and right)
  bool operator==(const ShowcaseScrollSignal&) const = default;
};

struct ShowcasePanZoom {
  enum class Phase { start, update, end };
  Phase phase = Phase::update;
  toolkit::Offset panDelta;  // logical pixels the fingers moved (down and right positive)
  double scale = 1.0;        // cumulative since the gesture began
  bool operator==(const ShowcasePanZoom&) const = default;
};

// Nothing (a momentum step after the fingers lifted), a scroll signal or a pan-zoom step.
using ShowcaseWheelInput = std::variant<std::monostate, ShowcaseScrollSignal, ShowcasePanZoom>;

// What a wheel event is to the showcase. Pan-zoom steps of a trackpad carry scale 1.
ShowcaseWheelInput showcaseWheelInput(const QWheelEvent& event);

// Follows one pinch from its begin to its end. A zoom step that arrives without a begin
// starts the pinch itself.
class ShowcasePinchTracker {
 public:
  // The pan-zoom steps of a native gesture event: a start for a begin, an update for a zoom
  // step (a start first when none came), an end for an end of a pinch; none for other
  // kinds of gestures.
  std::vector<ShowcasePanZoom> handle(const QNativeGestureEvent& event);
  bool active() const { return active_; }
  double scale() const { return scale_; }

 private:
  bool active_ = false;
  double scale_ = 1.0;
};

}  // namespace kestrune
