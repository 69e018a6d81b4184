/*
 * Drives the process-wide repaint clock from a virtual clock, so that timers fire only when a test
 * advances time. The fixture installs its own clock source and listener and undoes both, because
 * the clock outlives each test.
 */
#include "app/services/canvas/animation_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "toolkit/async/clock.h"

namespace kestrune {
namespace {

using std::chrono::milliseconds;

// The repaint clock reading the virtual clock's time, its pending repaint dropped afterwards.
class AnimationClockTest : public ::testing::Test {
 protected:
  AnimationClockTest() {
    // The source captures this fixture, so the destructor has to replace it before the fixture is
    // gone.
    AnimationClock::setNow([this] { return std::int64_t(virtualClock.now().count()) + 1'000'000; });
    listener = clock().addListener([this] { ++notified; });
  }
  ~AnimationClockTest() override {
    // Removed first, so that the flush below does not call a listener that refers to this fixture.
    clock().removeListener(listener);
    virtualClock.advance(milliseconds(1 << 20));  // lets a pending repaint fire
    AnimationClock::setNow({});
  }
  static AnimationClock& clock() { return AnimationClock::instance(); }
  std::int64_t now() const { return AnimationClock::now(); }

  toolkit::VirtualClock virtualClock;
  std::size_t listener = 0;
  int notified = 0;
};

TEST_F(AnimationClockTest, AnEarlierRequestReplacesTheLaterOneAndALaterOneIsIgnored) {
  clock().scheduleRepaintIn(100);
  virtualClock.advance(milliseconds(10));
  clock().scheduleRepaintIn(40);
  // The first request is due at 100; the second, made at 10, is due at 50 and wins.
  EXPECT_EQ(clock().dueTime(), now() + 40);
  EXPECT_EQ(virtualClock.pendingTimers(), 1u);

  virtualClock.advance(milliseconds(39));
  EXPECT_EQ(notified, 0);
  virtualClock.advance(milliseconds(1));
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(clock().dueTime());
  EXPECT_FALSE(clock().hasPendingRepaint());
  // The replaced 100 ms request is gone with its timer.
  virtualClock.advance(milliseconds(200));
  EXPECT_EQ(notified, 1);

  clock().scheduleRepaintIn(40);
  const std::int64_t due = now() + 40;
  virtualClock.advance(milliseconds(5));
  // Made at 5, this would be due at 105, after the pending 40, so it is ignored.
  clock().scheduleRepaintIn(100);
  EXPECT_EQ(clock().dueTime(), due);
  EXPECT_EQ(virtualClock.pendingTimers(), 1u);
  virtualClock.advance(milliseconds(35));
  EXPECT_EQ(notified, 2);
  virtualClock.advance(milliseconds(200));
  EXPECT_EQ(notified, 2);
}

TEST_F(AnimationClockTest, DelaysOfZeroOrLessCountAsOneMillisecond) {
  for (const std::int64_t delay : {std::int64_t{0}, std::int64_t{-25}}) {
    const int before = notified;
    clock().scheduleRepaintIn(delay);
    EXPECT_EQ(clock().dueTime(), now() + 1);
    // Advancing by nothing must not fire it: even a zero delay waits a full millisecond.
    virtualClock.advance(milliseconds(0));
    EXPECT_EQ(notified, before);
    virtualClock.advance(milliseconds(1));
    EXPECT_EQ(notified, before + 1);
  }
}

TEST(AnimationClockSourceTest, TheDefaultSourceIsWallClockMilliseconds) {
  AnimationClock::setNow({});
  const auto before =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t now = AnimationClock::now();
  const auto after =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The reading has to lie between two direct readings of the system clock taken around it.
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace kestrune
