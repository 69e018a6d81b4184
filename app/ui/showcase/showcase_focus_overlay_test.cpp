// Focus overlay geometry: ruler and knob placement, hit testing, the offset read-out and
// the lens-track step of focus-offset commits and nudges.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_focus_overlay.h"

namespace kestrune {
namespace {

using toolkit::Offset;

// With radius 40 the ring's lowest point is at y = 190, so the 16 px gap puts the ruler's top at
// 206, and 180 px centred on x = 200 start at 110. The grab strip adds 6 px at the sides, 4 above
// and 30 below.
TEST(ShowcaseFocusOverlay, RulerAndKnobPlacement) {
  const Offset c(200, 150);
  EXPECT_EQ(showcaseFocusRulerRect(c, 40), toolkit::Rect::fromLTWH(110, 206, 180, 16));
  EXPECT_EQ(showcaseFocusRulerHitRect(c, 40), toolkit::Rect::fromLTRB(104, 202, 296, 252));
  const Offset knob = showcaseFocusKnob(c, 40);
  EXPECT_NEAR(knob.dx, 200 + 40 * std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(knob.dy, 150 - 40 * std::sqrt(0.5), 1e-12);  // up and to the right
}

// The grab strip here spans x 104 to 296 and y 252 to 302, so the ruler cases sit within a pixel
// of its edges. The points left of the centre are far from the knob, which leaves the ring's 8 px
// band alone to decide between ring, crosshair and none.
TEST(ShowcaseFocusOverlay, HitTestFirstMatchWins) {
  const Offset c(200, 200);
  const double r = 40;
  struct Case {
    Offset p;
    std::optional<ShowcaseFocusHandle> hit;
    const char* what;
  } cases[] = {
      {{200 - 48, 200}, ShowcaseFocusHandle::ring, "8 px outside the ring"},
      {{200 - 49, 200}, std::nullopt, "9 px outside the ring"},
      {{200 - 31, 200}, ShowcaseFocusHandle::crosshair, "9 px inside the ring"},
      {{200 - 32, 200}, ShowcaseFocusHandle::ring, "8 px inside the ring"},
      {{200, 200}, ShowcaseFocusHandle::crosshair, "the centre"},
      // 20 px inside the ring towards the knob, yet within 12 px of the knob.
      {showcaseFocusKnob(c, r) + Offset(-7, 7), ShowcaseFocusHandle::ring, "near the knob, inside the ring"},
      {showcaseFocusKnob(c, r) + Offset(11, -4), ShowcaseFocusHandle::ring, "near the knob, outside the ring"},
      {{200, 200 + r + 12}, ShowcaseFocusHandle::ruler, "top of the ruler strip"},
      {{200, 200 + r + 61.9}, ShowcaseFocusHandle::ruler, "bottom of the ruler strip"},
      {{200, 200 + r + 62.5}, std::nullopt, "below the ruler strip"},
      {{200, 200 + r + 11.5}, std::nullopt, "between ring and ruler"},
      {{200 - 95.5, 200 + r + 20}, ShowcaseFocusHandle::ruler, "left margin of the strip"},
      {{200 - 96.5, 200 + r + 20}, std::nullopt, "left of the strip"},
  };
  // The two knob cases lie 9.9 and 11.7 px from the knob, within its 12 px reach, but 9.9 and 10.9
  // px off the ring, so only the knob's own test can report them as ring.
  for (const auto& c2 : cases) EXPECT_EQ(showcaseFocusHit(c2.p, c, r), c2.hit) << c2.what;

  // The ruler wins where its strip overlaps the ring of a small radius.
  EXPECT_EQ(showcaseFocusHit({200, 200 + 22 + 14}, c, 22), ShowcaseFocusHandle::ruler);
}

// The sign must follow the rounded value: -0.00005 m is half a tenth of a millimetre and rounds
// away from zero to -0.1, while -0.00004 rounds to zero and shows no minus.
TEST(ShowcaseFocusOverlay, OffsetLabelInMillimetres) {
  struct Case {
    double metres;
    const char* label;
  } cases[] = {{0.0123, "+12.3 mm"}, {-0.00004, "0.0 mm"}, {-0.00005, "-0.1 mm"}, {0, "0.0 mm"},
               {0.0015, "+1.5 mm"},  {-0.0003, "-0.3 mm"}, {0.5, "+500.0 mm"},  {-0.5, "-500.0 mm"}};
  for (const auto& c : cases) EXPECT_EQ(showcaseFocusOffsetLabel(c.metres), c.label) << c.metres;
}

// The keys go into the track as given, without sorting, so callers list them in time order. The
// 4000 ms length covers the latest key and playhead time used in these tests.
ShowcaseTimeline timelineWithLens(std::initializer_list<ShowcaseKeyframe<ShowcaseLensKey>> keys) {
  ShowcaseTimeline t;
  t.settings = t.settings.copyWith({.durationMs = 4000});
  t.lens = keys;
  return t;
}

ShowcaseLensKey lens(double fStop, double offset, std::optional<ShowcaseVector3> point = std::nullopt) {
  ShowcaseLensKey k;
  k.fStop = fStop;
  k.focusOffsetM = offset;
  k.focusPoint = point;
  return k;
}

// The first key holds, so the sample at 1000 ms is f/2.8 with offset 0.01 and the first key's
// focus point, not a blend towards the key at 2000. The transform then gives 0.012.
TEST(ShowcaseFocusOverlay, FocusOffsetStepWritesTheSampledKeyAtThePlayhead) {
  const ShowcaseEasing hold = ShowcaseEasing::hold();
  const ShowcaseTimeline t = timelineWithLens({{0, lens(2.8, 0.01, ShowcaseVector3{0, 0.1, 0}), hold},
                                               {2000, lens(8, 0.03), ShowcaseEasing::linear()}});
  // Between keys: a new key with the sampled values (hold keeps the first key's values).
  const ShowcaseTimeline a = showcaseWithFocusOffset(t, 1000, [](double v) { return v + 0.002; });
  ASSERT_EQ(a.lens.size(), 3u);
  EXPECT_EQ(a.lens[1].tMs, 1000);
  EXPECT_DOUBLE_EQ(a.lens[1].value.fStop, 2.8);
  EXPECT_DOUBLE_EQ(a.lens[1].value.focusOffsetM, 0.012);
  EXPECT_EQ(a.lens[1].value.focusPoint, (ShowcaseVector3{0, 0.1, 0}));
  // A key inserted between others takes the ease easing, not the hold of the key its values were
  // sampled from.
  EXPECT_EQ(a.lens[1].easing, ShowcaseEasing::ease());
  EXPECT_EQ(a.lens[0], t.lens[0]);
  EXPECT_EQ(a.lens[2], t.lens[1]);

  // On a key: it is replaced and keeps its easing.
  const ShowcaseTimeline b = showcaseWithFocusOffset(t, 2000, [](double) { return -0.004; });
  ASSERT_EQ(b.lens.size(), 2u);
  EXPECT_DOUBLE_EQ(b.lens[1].value.focusOffsetM, -0.004);
  EXPECT_DOUBLE_EQ(b.lens[1].value.fStop, 8);
  EXPECT_EQ(b.lens[1].easing, ShowcaseEasing::linear());
  // Writing the lens track must leave the other tracks as they were; the orbit track stands for
  // them here.
  EXPECT_EQ(b.orbit, t.orbit);
}

TEST(ShowcaseFocusOverlay, FocusOffsetStepIntoAnEmptyLensTrackKeysTimeZero) {
  const ShowcaseTimeline t = timelineWithLens({});
  const ShowcaseTimeline a = showcaseWithFocusOffset(
      t, 3120, [](double v) { return showcaseNudgedFocusOffset(v, true, false); });
  ASSERT_EQ(a.lens.size(), 1u);
  EXPECT_EQ(a.lens[0].tMs, 0);
  EXPECT_DOUBLE_EQ(a.lens[0].value.focusOffsetM, 0.001);
  EXPECT_DOUBLE_EQ(a.lens[0].value.fStop, 4);  // the empty track's default lens
}

// A 1 mm step from 0.4995 gives 0.5005, which is past the limit and comes back as 0.5, and a step
// from 0.5 stays there. The 0.0012 cases show that the grid follows the step size: 0.0002 snaps to
// 0 on the 1 mm grid, while 0.0013 and 0.0011 already lie on the fine one.
TEST(ShowcaseFocusOverlay, NudgeStepsSnapsAndStopsAtTheLimit) {
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(0.4995, true, false), 0.5);
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(0.5, true, false), 0.5);
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(-0.5, false, true), -0.5);
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(0.0012, false, false), 0.0);
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(0.0012, true, true), 0.0013);
  EXPECT_DOUBLE_EQ(showcaseNudgedFocusOffset(0.0012, false, true), 0.0011);
  // Repeated fine nudges stay on clean tenths of a millimetre.
  double v = 0;
  for (int i = 0; i < 7; ++i) v = showcaseNudgedFocusOffset(v, true, true);
  // An exact comparison on purpose: plain repeated addition of 0.0001 may gather rounding error,
  // whereas snapping after each step has to give the same double as the literal.
  EXPECT_EQ(v, 0.0007);
}

// The commits, through a real edit scope and showcase history.
class ShowcaseFocusCommitTest : public ::testing::Test {
 protected:
  // The controller is put into context_ before the scope is built from it, so the scope starts
  // with a usable command context. The tests pass view_ as the widget from which the commit finds
  // this scope.
  void SetUp() override {
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    view_ = new QWidget;
    scope_ = std::make_unique<ShowcaseEditScope>(history(), context_, view_);
  }
  // The scope is built on this same session's history, so the undo stack the tests inspect is the
  // one their commits go to.
  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }
  // Dereferences the studio's showcase, so a test has to call setShowcase before reading it.
  ShowcaseTimeline showcase() { return *container_.read(appIconStudioProvider).showcase; }
  std::vector<std::string> labels() { return container_.read(showcaseHistoryStateProvider).entryLabels; }
  void playheadAt(std::int64_t ms) { container_.notifier(showcaseWorkspaceProvider).advanceTo(ms); }

  // Members are destroyed in reverse order, so scope_ goes first, while the container that
  // supplied its history and controller still exists. Keep container_ first and scope_ last.
  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  QWidget* view_ = nullptr;
  std::unique_ptr<ShowcaseEditScope> scope_;
};

TEST_F(ShowcaseFocusCommitTest, TheOffsetIsCommittedAtThePlayheadOfTheMomentAsFocus) {
  const ShowcaseTimeline t = timelineWithLens({{0, lens(2.8, 0.01)}, {4000, lens(2.8, 0.01)}});
  studio_->setShowcase(t);
  playheadAt(1000);
  const std::function<double(double)> fromRuler = [](double v) { return v + 0.005; };
  playheadAt(2000);  // the playhead moved before the commit was asked for
  commitShowcaseFocusOffset(container_, view_, fromRuler);
  ASSERT_EQ(showcase().lens.size(), 3u);
  EXPECT_EQ(showcase().lens[1].tMs, 2000);
  EXPECT_DOUBLE_EQ(showcase().lens[1].value.focusOffsetM, 0.015);
  EXPECT_EQ(labels(), std::vector<std::string>{"Focus"});
  // A single undo must restore the whole timeline, which includes taking the inserted key out
  // again.
  history().undo(context_);
  EXPECT_EQ(showcase(), t);
}

// The first nudge moves 0.4995 to 0.5 and is recorded. The second yields 0.5 again, so the
// timeline does not change and the stack stays at one entry. The fine nudge back to 0.4999 is a
// real change and adds the second label.
TEST_F(ShowcaseFocusCommitTest, NudgesStopAtTheLimitWithoutEmptySteps) {
  studio_->setShowcase(timelineWithLens({{0, lens(4, 0.4995)}}));
  nudgeShowcaseFocus(container_, view_, true, false);
  EXPECT_DOUBLE_EQ(showcase().lens[0].value.focusOffsetM, 0.5);
  nudgeShowcaseFocus(container_, view_, true, false);
  EXPECT_DOUBLE_EQ(showcase().lens[0].value.focusOffsetM, 0.5);
  EXPECT_EQ(history().undoStack().size(), 1u);
  nudgeShowcaseFocus(container_, view_, false, true);
  EXPECT_DOUBLE_EQ(showcase().lens[0].value.focusOffsetM, 0.4999);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Focus", "Focus"}));
}

TEST_F(ShowcaseFocusCommitTest, ANudgeOnAnEmptyLensTrackKeysTimeZeroWhateverThePlayhead) {
  studio_->setShowcase(timelineWithLens({}));
  playheadAt(3120);
  nudgeShowcaseFocus(container_, view_, false, false);
  ASSERT_EQ(showcase().lens.size(), 1u);
  EXPECT_EQ(showcase().lens[0].tMs, 0);
  EXPECT_DOUBLE_EQ(showcase().lens[0].value.focusOffsetM, -0.001);
}

// The widget has no parent and is not view_, so no edit scope is found from it, and both the
// timeline and the undo stack must stay empty.
TEST_F(ShowcaseFocusCommitTest, OutsideTheScopeNothingIsCommitted) {
  studio_->setShowcase(timelineWithLens({}));
  QWidget outside;
  nudgeShowcaseFocus(container_, &outside, true, false);
  EXPECT_TRUE(showcase().lens.empty());
  EXPECT_TRUE(history().undoStack().empty());
}

}  // namespace
}  // namespace kestrune
