#include "app/ui/showcase/showcase_pointer_input.h"

#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace kestrune {

namespace {

constexpr double kAngleUnitsPerNotch = 120;

// Pixels of a wheel event: the exact ones when the device gives them, else the notches.
toolkit::Offset pixelsOf(const QWheelEvent& event) {
  const QPoint pixels = event.pixelDelta();
  if (!pixels.isNull()) return {double(pixels.x()), double(pixels.y())};
  const QPoint angle = event.angleDelta();
  return toolkit::Offset(angle.x(), angle.y()) * (kShowcaseWheelNotchPx / kAngleUnitsPerNotch);
}

}  // namespace

bool showcaseZoomKeyHeld() {
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  return (held & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
}

ShowcaseWheelInput showcaseWheelInput(const QWheelEvent& event) {
  switch (event.phase()) {
    case Qt::NoScrollPhase: {
      // A notch turned away from the hand (positive angle) scrolls up: negative here.
      const QPoint angle = event.angleDelta();
      return ShowcaseScrollSignal{toolkit::Offset(-angle.x(), -angle.y()) *
                                  (kShowcaseWheelNotchPx / kAngleUnitsPerNotch)};
    }
    case Qt::ScrollBegin:
      return ShowcasePanZoom{ShowcasePanZoom::Phase::start, {}, 1.0};
    case Qt::ScrollUpdate: {
      // Deltas follow the wheel convention (fingers moving away are positive) unless the
      // system inverts them for natural scrolling; the pan follows the fingers either way.
      const toolkit::Offset d = pixelsOf(event);
      return ShowcasePanZoom{ShowcasePanZoom::Phase::update, event.inverted() ? d : -d, 1.0};
    }
    case Qt::ScrollEnd:
      return ShowcasePanZoom{ShowcasePanZoom::Phase::end, {}, 1.0};
    case Qt::ScrollMomentum:
      break;  // the fingers have lifted: the gesture is over
  }
  return std::monostate{};
}

std::vector<ShowcasePanZoom> ShowcasePinchTracker::handle(const QNativeGestureEvent& event) {
  std::vector<ShowcasePanZoom> steps;
  switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
      active_ = true;
      scale_ = 1.0;
      steps.push_back({ShowcasePanZoom::Phase::start, {}, scale_});
      break;
    case Qt::ZoomNativeGesture:
      if (!active_) {
        active_ = true;
        scale_ = 1.0;
        steps.push_back({ShowcasePanZoom::Phase::start, {}, scale_});
      }
      scale_ *= 1 + event.value();
      steps.push_back({ShowcasePanZoom::Phase::update, {}, scale_});
      break;
    case Qt::EndNativeGesture:
      if (active_) steps.push_back({ShowcasePanZoom::Phase::end, {}, scale_});
      active_ = false;
      scale_ = 1.0;
      break;
    default:
      break;
  }
  return steps;
}

}  // namespace kestrune
