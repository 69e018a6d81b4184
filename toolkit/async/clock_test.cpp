/*
 * Exercises timers, delays and animations on a clock that moves only when told to. Constructing a
 * VirtualClock makes it the one that toolkit::clock() returns, and its destruction puts the former
 * clock back, so a test creates it before it starts anything timed. Callbacks then run inside
 * advance(), at exact virtual times that the checks can name.
 */
#include "toolkit/async/clock.h"

#include <gtest/gtest.h>

#include <QVariantAnimation>

#include <string>
#include <vector>

#include "toolkit/async/timers.h"

namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, FiresDueTimersInOrderOfDueTimeThenOfScheduling) {
  toolkit::VirtualClock clock;
  std::vector<std::string> fired;
  auto& c = toolkit::clock();
  ASSERT_EQ(&c, &clock);
  c.schedule(30ms, [&] { fired.push_back("b30"); });
  c.schedule(10ms, [&] {
    fired.push_back("a10");
    // Scheduled from a callback and due within the same advance: fires in it, in order.
    toolkit::clock().schedule(5ms, [&] { fired.push_back("c15@" + std::to_string(toolkit::clock().now().count())); });
  });
  c.schedule(30ms, [&] { fired.push_back("d30"); });
  const auto late = c.schedule(50ms, [&] { fired.push_back("never"); });
  c.schedule(60ms, [&] { fired.push_back("e60"); });
  // At 10 ms a10 schedules its follower for 10 + 5 = 15 ms, which puts c15 ahead of the two timers
  // due at 30. Those two keep the order they were scheduled in, and the timers due at 50 and 60
  // stay pending.
  clock.advance(40ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"a10", "c15@15", "b30", "d30"}));
  EXPECT_EQ(clock.now(), 40ms);
  c.cancel(late);
  // Ends exactly at 60 ms, so e60 shows that a timer due at the very end of an advance still fires
  // in it.
  clock.advance(20ms);
  EXPECT_EQ(fired.back(), "e60");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClock, DrivesDelaysPeriodicTimersAndDebouncers) {
  toolkit::VirtualClock clock;
  int ticks = 0;
  toolkit::PeriodicTimer periodic;
  periodic.start(100ms, [&] { ++ticks; });
  int debounced = 0;
  toolkit::Debouncer debouncer(50ms);
  debouncer.call([&] { debounced = 1; });
  clock.advance(40ms);
  // Made at 40 ms, so the action is now due at 90. At 80 the first call's own deadline of 50 has
  // passed and nothing has run yet.
  debouncer.call([&] { debounced = 2; });  // restarts the wait
  clock.advance(40ms);
  EXPECT_EQ(debounced, 0);
  clock.advance(10ms);
  EXPECT_EQ(debounced, 2);
  // 40 + 40 + 10 = 90 ms are already spent, so this lands on 1000, where the tenth tick falls due.
  clock.advance(1000ms - 90ms);
  EXPECT_EQ(ticks, 10);  // counted on virtual time, none missed
  periodic.stop();
  clock.advance(500ms);
  EXPECT_EQ(ticks, 10);

  toolkit::OneShotTimer once;
  int shots = 0;
  once.start(100ms, [&] { ++shots; });
  clock.advance(60ms);
  // Moves the due time from 100 to 160 ms: nothing has fired at 120, and the single shot comes at
  // 160.
  once.start(100ms, [&] { ++shots; });  // a restart replaces the pending call
  clock.advance(60ms);
  EXPECT_EQ(shots, 0);
  EXPECT_TRUE(once.isActive());
  clock.advance(40ms);
  EXPECT_EQ(shots, 1);
  EXPECT_FALSE(once.isActive());
}

TEST(VirtualClock, StepsAnimationsOnVirtualTime) {
  toolkit::VirtualClock clock;
  QVariantAnimation anim;
  anim.setStartValue(0.0);
  anim.setEndValue(100.0);
  anim.setDuration(200);
  std::vector<double> seen;
  QObject::connect(&anim, &QVariantAnimation::valueChanged, [&](const QVariant& v) { seen.push_back(v.toDouble()); });
  anim.start();
  clock.advance(100ms);
  // The value grows by 0.5 per millisecond, so the tolerance of 9 lets the latest frame lie up to
  // 18 ms back.
  EXPECT_NEAR(anim.currentValue().toDouble(), 50.0, 9.0);
  EXPECT_GE(seen.size(), 4u);  // stepped frame by frame, not in one jump
  clock.advance(150ms);
  EXPECT_EQ(anim.state(), QAbstractAnimation::Stopped);
  EXPECT_DOUBLE_EQ(anim.currentValue().toDouble(), 100.0);
}

TEST(Clock, RestoresTheRealClockWhenTheVirtualOneEnds) {
  toolkit::Clock* before = &toolkit::clock();
  {
    toolkit::VirtualClock clock;
    EXPECT_NE(&toolkit::clock(), before);
  }
  EXPECT_EQ(&toolkit::clock(), before);
}

}  // namespace

namespace {

TEST(VirtualClock, AnimationsStartedLaterRunTheirWholeDuration) {
  toolkit::VirtualClock clock;
  // If this idle time were charged to the animation started next, its 200 ms would be over at the
  // first step.
  clock.advance(std::chrono::milliseconds(5000));  // the driver is idle
  QVariantAnimation anim;
  anim.setStartValue(0.0);
  anim.setEndValue(1.0);
  anim.setDuration(200);
  anim.start();
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_NEAR(anim.currentValue().toDouble(), 0.5, 0.1);
  EXPECT_EQ(anim.state(), QAbstractAnimation::Running);
}

}  // namespace

namespace {

TEST(VirtualClock, TimersMayOutliveTheClockTheyWereStartedOn) {
  toolkit::OneShotTimer once;
  toolkit::PeriodicTimer periodic;
  {
    toolkit::VirtualClock clock;
    once.start(std::chrono::milliseconds(100), [] {});
    periodic.start(std::chrono::milliseconds(100), [] {});
    EXPECT_TRUE(once.isActive());
  }
  // The timers were never cancelled and still hold an id; they turn inactive because the clock's
  // lifetime handle has expired.
  EXPECT_FALSE(once.isActive());
  EXPECT_FALSE(periodic.isActive());
  once.cancel();  // nothing to cancel on a clock that is gone
  periodic.stop();
}

}  // namespace
