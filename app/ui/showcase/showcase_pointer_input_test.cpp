// Wheel events read as scroll signals or trackpad pan-zoom steps, pinches as pan-zoom steps
// with a cumulative scale, and the zoom keys read from the keyboard.
#include "app/ui/showcase/showcase_pointer_input.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace kestrune {
namespace {

using Phase = ShowcasePanZoom::Phase;

// The angle comes first here, but Qt's constructor takes the pixels before the angle, so the two
// are swapped on the way through. Both positions are fixed because the reading of a wheel event
// does not use them.
QWheelEvent wheelEvent(QPoint angle, QPoint pixels, Qt::ScrollPhase phase, bool inverted = false) {
  return QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
}

TEST(ShowcaseWheelInput, NotchesAreScrollSignalsAndPhasesArePanZoomSteps) {
  struct Case {
    const char* what;
    QPoint angle, pixels;
    Qt::ScrollPhase phase;
    bool inverted;
    ShowcaseWheelInput expected;
  };
  // The fine wheel row gives pixels as well, yet expects 30: without a phase just the angle
  // counts, and -60 units * 60 / 120, negated, is 30. The trackpad row without pixels takes the
  // fallback instead: a null pixel delta makes the angle count, so -120 units become -60 pixels
  // and then a pan of 60.
  const Case cases[] = {
      {"one notch down", {0, -120}, {}, Qt::NoScrollPhase, false, ShowcaseScrollSignal{{0, 60}}},
      {"one notch up", {0, 120}, {}, Qt::NoScrollPhase, false, ShowcaseScrollSignal{{0, -60}}},
      {"half a notch of a fine wheel", {0, -60}, {0, -7}, Qt::NoScrollPhase, false, ShowcaseScrollSignal{{0, 30}}},
      {"a horizontal notch to the right", {-120, 0}, {}, Qt::NoScrollPhase, false, ShowcaseScrollSignal{{60, 0}}},
      {"trackpad begins", {}, {}, Qt::ScrollBegin, false, ShowcasePanZoom{Phase::start, {}, 1.0}},
      // Fingers moving down and right give negative deltas in the wheel convention.
      {"fingers down and right", {-24, -12}, {-5, -3}, Qt::ScrollUpdate, false,
       ShowcasePanZoom{Phase::update, {5, 3}, 1.0}},
      {"the same fingers with natural scrolling", {24, 12}, {5, 3}, Qt::ScrollUpdate, true,
       ShowcasePanZoom{Phase::update, {5, 3}, 1.0}},
      {"a trackpad without pixels", {0, -120}, {}, Qt::ScrollUpdate, false, ShowcasePanZoom{Phase::update, {0, 60}, 1.0}},
      {"trackpad ends", {}, {}, Qt::ScrollEnd, false, ShowcasePanZoom{Phase::end, {}, 1.0}},
      {"momentum after the lift", {0, -30}, {0, -15}, Qt::ScrollMomentum, false, std::monostate{}},
  };
  for (const Case& c : cases) {
    const QWheelEvent e = wheelEvent(c.angle, c.pixels, c.phase, c.inverted);
    // The variants compare by alternative first, so the right numbers in the wrong kind of step
    // fail too.
    EXPECT_EQ(showcaseWheelInput(e), c.expected) << c.what;
  }
}

// What the value means depends on the type: a zoom step carries the change in scale, a rotation
// carries degrees. The 2 is the number of fingers.
QNativeGestureEvent gesture(Qt::NativeGestureType type, double value = 0) {
  return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5), QPointF(5, 5),
                             QPointF(5, 5), value, QPointF(), 0);
}

TEST(ShowcasePinchTracker, TheScaleIsTheProductSinceThePinchBegan) {
  ShowcasePinchTracker pinch;
  auto steps = pinch.handle(gesture(Qt::BeginNativeGesture));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, Phase::start);
  steps = pinch.handle(gesture(Qt::ZoomNativeGesture, 0.1));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, Phase::update);
  EXPECT_DOUBLE_EQ(steps[0].scale, 1.1);
  // The steps multiply, they do not add: 1.1 * (1 - 0.5) is 0.55, where a sum would give 0.6.
  steps = pinch.handle(gesture(Qt::ZoomNativeGesture, -0.5));
  EXPECT_DOUBLE_EQ(steps.at(0).scale, 0.55);
  // Taken for a zoom step, this rotation would multiply the scale by 11.
  EXPECT_TRUE(pinch.handle(gesture(Qt::RotateNativeGesture, 10)).empty()) << "only zoom changes the scale";
  steps = pinch.handle(gesture(Qt::EndNativeGesture));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].phase, Phase::end);
  EXPECT_FALSE(pinch.active());
  EXPECT_TRUE(pinch.handle(gesture(Qt::EndNativeGesture)).empty()) << "no second end";

  // A zoom without a begin starts the pinch from scale 1.
  steps = pinch.handle(gesture(Qt::ZoomNativeGesture, 0.2));
  // The end before this reset the scale, so one event yields a start at 1 and an update at 1.2,
  // not at 0.55 * 1.2.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].phase, Phase::start);
  EXPECT_EQ(steps[1].phase, Phase::update);
  EXPECT_DOUBLE_EQ(steps[1].scale, 1.2);
}

TEST(ShowcaseZoomKeyHeld, MetaControlOrAltOnTheKeyboard) {
  QWidget w;
  w.show();
  // The key events below are sent to the native window, which exists once the widget has been
  // shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWindow* window = w.windowHandle();
  EXPECT_FALSE(showcaseZoomKeyHeld());
  const std::pair<Qt::Key, Qt::KeyboardModifier> keys[] = {
      {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Alt, Qt::AltModifier}, {Qt::Key_Meta, Qt::MetaModifier}};
  for (auto [key, modifier] : keys) {
    QTest::keyPress(window, key, modifier);
    EXPECT_TRUE(showcaseZoomKeyHeld()) << key;
    QTest::keyRelease(window, key);
    // Checking for false after each release shows that the next true comes from the next key and
    // not from one still held.
    EXPECT_FALSE(showcaseZoomKeyHeld()) << key;
  }
  QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_FALSE(showcaseZoomKeyHeld()) << "Shift is no zoom key";
  QTest::keyRelease(window, Qt::Key_Shift);
}

}  // namespace
}  // namespace kestrune
