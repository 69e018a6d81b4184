/*
 * Drives the zoom animator with a virtual clock and records each published viewport state, so that
 * frame counts and values can be checked exactly. A call to animate publishes the start at once;
 * after that a tick comes every 16 ms, and progress is the accumulated time over 120 ms, shaped by
 * an ease-out cubic curve. The tests also cover a stop, a restart in mid-run, disposal and a start
 * equal to its target.
 */
#include "app/state/editor/viewport/viewport_zoom_animator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "toolkit/async/clock.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::Offset;

class ViewportZoomAnimatorTest : public ::testing::Test {
 protected:
  ViewportZoomAnimatorTest() : animator_([this](const ViewportState& s) { frames_.push_back(s); }) {
    start_.zoom = 1;
    start_.pan = Offset(0, 0);
    target_ = start_.copyWith({.activePageOrigin = Offset(0, 1200), .pan = Offset(-120, -600), .zoom = 3.0});
  }

  static double eased(double p) { return toolkit::curves::easeOutCubic().valueForProgress(p); }

  // The clock and the frame list are declared before the animator, so they are built first and
  // still exist while the animator, whose callback writes into the list, is destroyed.
  toolkit::VirtualClock clock_;
  std::vector<ViewportState> frames_;
  ViewportZoomAnimator animator_;
  ViewportState start_;
  ViewportState target_;
};

TEST_F(ViewportZoomAnimatorTest, EasesForOneHundredTwentyMillisecondsAndEndsExactlyOnTheTarget) {
  animator_.animate(start_, target_);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].zoom, 1.0);
  EXPECT_EQ(frames_[0].pan, Offset(0, 0));
  EXPECT_EQ(frames_[0].activePageOrigin, Offset(0, 1200));  // every other field is the target's
  EXPECT_TRUE(animator_.isRunning());

  clock_.advance(112ms);  // seven ticks, 16 ms apart
  ASSERT_EQ(frames_.size(), 8u);
  for (int i = 1; i <= 7; ++i) {
    const double e = eased(16.0 * i / 120.0);
    EXPECT_NEAR(frames_[i].zoom, 1 + 2 * e, 1e-9) << "tick " << i;
    EXPECT_NEAR(frames_[i].pan.dx, -120 * e, 1e-9);
    EXPECT_NEAR(frames_[i].pan.dy, -600 * e, 1e-9);
  }
  // Ease-out: the first tick covers more than its share of the way.
  EXPECT_GT(frames_[1].zoom - 1, 2 * 16.0 / 120.0);

  // The eighth tick brings 128 ms, past the 120 ms duration, so the frame is the target itself and
  // not an eased value.
  clock_.advance(16ms);
  ASSERT_EQ(frames_.size(), 9u);
  EXPECT_EQ(frames_.back(), target_);
  EXPECT_FALSE(animator_.isRunning());
  clock_.advance(1000ms);
  EXPECT_EQ(frames_.size(), 9u);
}

TEST_F(ViewportZoomAnimatorTest, StopEndsWithoutPublishing) {
  animator_.animate(start_, target_);
  clock_.advance(48ms);
  const std::size_t count = frames_.size();
  animator_.stopQuietly();
  clock_.advance(500ms);
  EXPECT_EQ(frames_.size(), count);
  EXPECT_FALSE(animator_.target());
  // A later animation starts from its own beginning.
  frames_.clear();
  animator_.animate(start_, target_);
  clock_.advance(16ms);
  // Two frames: the start and one tick at 16/120. Had the stop kept its 48 ms, this tick would
  // show 64/120.
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_NEAR(frames_[1].zoom, 1 + 2 * eased(16.0 / 120.0), 1e-9);
}

TEST_F(ViewportZoomAnimatorTest, ARestartWhileRunningKeepsTheTimeAlreadyAccumulated) {
  animator_.animate(start_, target_);
  clock_.advance(48ms);
  const ViewportState other = start_.copyWith({.pan = Offset(500, 0), .zoom = 0.5});
  frames_.clear();
  animator_.animate(start_, other);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].zoom, 1.0);  // the new start is published at once
  clock_.advance(16ms);
  ASSERT_EQ(frames_.size(), 2u);
  // 48 ms from the first run plus 16 ms give 64/120 of progress, applied to the new span from 1 to
  // 0.5.
  EXPECT_NEAR(frames_[1].zoom, 1 - 0.5 * eased(64.0 / 120.0), 1e-9);
  clock_.advance(64ms);
  EXPECT_EQ(frames_.back(), other);
  EXPECT_FALSE(animator_.isRunning());
}

TEST_F(ViewportZoomAnimatorTest, AfterDisposeAnimatePublishesNothing) {
  animator_.animate(start_, target_);
  animator_.dispose();
  // Counted after dispose, so the check covers only what the second animate adds.
  const std::size_t count = frames_.size();
  animator_.animate(start_, target_);
  clock_.advance(500ms);
  EXPECT_EQ(frames_.size(), count);
  EXPECT_TRUE(animator_.disposed());
  EXPECT_FALSE(animator_.isRunning());
}

TEST_F(ViewportZoomAnimatorTest, AStartEqualToTheTargetStillPublishesEveryFrame) {
  animator_.animate(target_, target_);
  // 128 ms are eight ticks, which with the start frame make nine.
  clock_.advance(128ms);
  EXPECT_EQ(frames_.size(), 9u);
  for (const auto& f : frames_) EXPECT_EQ(f, target_);
}

}  // namespace
}  // namespace kestrune
