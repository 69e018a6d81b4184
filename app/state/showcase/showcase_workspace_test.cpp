/*
 * Checks the workspace notifier through a container, as a screen would use it, and the state's
 * helpers on their own. The fixture listens from the start and counts publishes, so tests can
 * check how many states an operation sends out as well as what they hold. Tables of cases cover
 * seeking and which operations drop pending edits. Frame snapping, key hashing and copyWith are
 * called directly, without a notifier.
 */
#include "app/state/showcase/showcase_workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace kestrune {
namespace {

// Sets the two settings that seek reads; the tracks play no part in it.
ShowcaseTimeline timelineOf(std::int64_t durationMs, int fps) {
  ShowcaseTimeline t;
  t.settings.durationMs = durationMs;
  t.settings.fps = fps;
  return t;
}

// These three helpers change one field of a default key, enough to tell one pending edit from
// another.
ShowcaseOrbitKey orbit(double yaw) { return ShowcaseOrbitKey{}.copyWith({.yawDeg = yaw}); }
ShowcaseLensKey lens(double fStop) { return ShowcaseLensKey{}.copyWith({.fStop = fStop}); }
ShowcaseBlurKey blur(double radius) { return ShowcaseBlurKey{}.copyWith({.radius = radius}); }

class ShowcaseWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listening alone does not count as a publish, so the counter stands at 0 when a test begins.
    sub_ = container_.listen(showcaseWorkspaceProvider, [this](const ShowcaseWorkspaceState&) { ++publishes_; });
  }
  ShowcaseWorkspaceNotifier& ws() { return container_.notifier(showcaseWorkspaceProvider); }
  // Returns a copy, so a state taken earlier does not change under later operations.
  ShowcaseWorkspaceState state() { return container_.read(showcaseWorkspaceProvider); }
  // Makes three separate calls and therefore three publishes; a test that counts must take its
  // starting number afterwards.
  void pendAll() {
    ws().setPendingCamera(ShowcaseCameraKey(orbit(10)));
    ws().setPendingLens(lens(2));
    ws().setPendingBlur(blur(0.2));
  }

  toolkit::ProviderContainer container_;
  toolkit::Subscription sub_;
  int publishes_ = 0;
};

TEST_F(ShowcaseWorkspaceTest, StartsClosed) {
  const auto s = state();
  EXPECT_FALSE(s.open);
  EXPECT_FALSE(s.sessionId);
  EXPECT_EQ(s.playheadMs, 0);
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE(s.loop);
  EXPECT_EQ(s.zoom, 1.0);
  EXPECT_TRUE(s.selection.empty());
  EXPECT_FALSE(s.pendingCamera || s.pendingLens || s.pendingBlur);
  EXPECT_FALSE(s.focusEditing || s.focusRulerHovered);
}

// Moves the fields off their defaults first, so that a field open forgot to reset would show.
TEST_F(ShowcaseWorkspaceTest, OpenResetsEverythingButLoopAndZoom) {
  ws().open("s1");
  ws().setLoop(false);
  ws().setZoom(3);
  ws().advanceTo(900);
  ws().play();
  ws().select({ShowcaseTrackId::lens, 100});
  ws().setFocusEditing(true);
  ws().setFocusRulerHovered(true);
  // Has to come after play, which would drop the pending edits again and leave nothing for open to
  // clear.
  pendAll();
  // The result refers to the notifier's current state, so it is checked before any further
  // operation.
  const ShowcaseWorkspaceState& opened = ws().open("s2");
  EXPECT_TRUE(opened.open);
  EXPECT_EQ(opened.sessionId, std::optional<std::string>("s2"));
  EXPECT_FALSE(opened.loop);
  EXPECT_EQ(opened.zoom, 3);
  EXPECT_EQ(opened.playheadMs, 0);
  EXPECT_FALSE(opened.playing);
  EXPECT_TRUE(opened.selection.empty());
  EXPECT_FALSE(opened.pendingCamera || opened.pendingLens || opened.pendingBlur);
  EXPECT_FALSE(opened.focusEditing || opened.focusRulerHovered);
}

struct SeekCase {
  const char* name;
  double ms;
  // Duration and frame rate of the timeline passed to seek, then the playhead it must leave.
  std::int64_t duration;
  int fps;
  std::int64_t expected;
};

class ShowcaseSeekTest : public ShowcaseWorkspaceTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(ShowcaseSeekTest, ClampsSnapsClampsAgainAndDropsPendingEdits) {
  const SeekCase& c = GetParam();
  ws().open("s");
  ws().play();
  pendAll();
  // Taken after the setup, so only the publish from seek is counted.
  const int before = publishes_;
  ws().seek(c.ms, timelineOf(c.duration, c.fps));
  // Moving the playhead and dropping the edits must arrive together, not as two states.
  EXPECT_EQ(publishes_, before + 1);  // one new state
  const auto s = state();
  EXPECT_EQ(s.playheadMs, c.expected);
  EXPECT_FALSE(s.pendingCamera || s.pendingLens || s.pendingBlur);
  EXPECT_TRUE(s.playing);  // playback untouched
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Worked examples: 1234 ms at 30 fps is 37.02 frames, so frame 37 at 1233 ms. 1009 ms at 60 fps is
// 60.54, so frame 61 at 1016.67, rounded to 1017. 500.4 ms is 15.012 frames, so frame 15 at 500.
// 4000 is first held at 3000, which is exactly frame 90.
INSTANTIATE_TEST_SUITE_P(Cases, ShowcaseSeekTest,
                         ::testing::Values(SeekCase{"negative", -50, 3000, 30, 0},
                                           SeekCase{"pastTheEnd", 4000, 3000, 30, 3000},
                                           SeekCase{"snapsDown", 1234, 3000, 30, 1233},
                                           SeekCase{"snapsUp", 1020, 3000, 30, 1033},
                                           SeekCase{"snapPastAnOddEndClampsAgain", 1020, 1020, 30, 1020},
                                           SeekCase{"sixtyFps", 1009, 3000, 60, 1017},
                                           SeekCase{"realTime", 500.4, 3000, 30, 500},
                                           SeekCase{"notANumberSeeksToZero", kNaN, 3000, 30, 0},
                                           SeekCase{"infinityGoesToTheEnd", kInf, 3000, 30, 3000},
                                           SeekCase{"minusInfinityGoesToZero", -kInf, 3000, 30, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShowcaseSnapToFrameTest, RoundsHalvesAwayFromZero) {
  // 50 ms at 30 fps is frame 1.5, which rounds to 2 (67 ms); 25 ms at 60 fps is frame
  // 1.5 as well (2 frames = 33.33 ms).
  EXPECT_EQ(showcaseSnapToFrame(50, 30), 67);
  EXPECT_EQ(showcaseSnapToFrame(25, 60), 33);
  // Frame -1.5 goes to -2, which is -66.67 ms and rounds to -67. The snapping itself accepts times
  // before the start; keeping them out is left to seek.
  EXPECT_EQ(showcaseSnapToFrame(-50, 30), -67);
  EXPECT_EQ(showcaseSnapToFrame(1234, 30), 1233);
  EXPECT_EQ(showcaseSnapToFrame(kNaN, 30), 0);
  EXPECT_GT(showcaseSnapToFrame(kInf, 30), 0);  // no undefined conversion
  EXPECT_LT(showcaseSnapToFrame(-kInf, 30), 0);
}

TEST_F(ShowcaseWorkspaceTest, AdvanceToStoresTheValueAsGiven) {
  ws().open("s");
  pendAll();
  // Neither clamped nor snapped: 5000 ms is frame 150 at 30 fps, but the value would be stored
  // whatever it was. Unlike seek, this keeps the pending edits.
  ws().advanceTo(5000);
  const auto s = state();
  EXPECT_EQ(s.playheadMs, 5000);  // a 3000 ms video: the caller keeps it in range
  EXPECT_TRUE(s.pendingCamera && s.pendingLens && s.pendingBlur);
}

TEST_F(ShowcaseWorkspaceTest, SelectTogglesWithAddKeepingOrderAndReplacesWithout) {
  const ShowcaseKeyRef a{ShowcaseTrackId::camera, 0};
  const ShowcaseKeyRef b{ShowcaseTrackId::lens, 500};
  const ShowcaseKeyRef c{ShowcaseTrackId::blur, 1000};
  ws().select(a, true);
  ws().select(b, true);
  ws().select(c, true);
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{a, b, c}));
  // Toggling b off closes the gap between a and c; toggling it on again puts it last, not back in
  // its old place.
  ws().select(b, true);
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{a, c}));
  ws().select(b, true);
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{a, c, b}));
  // An off and on pair while b is already last leaves the order as it was.
  ws().select(b, true);
  ws().select(b, true);
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{a, c, b}));
  ws().select(b, true);
  EXPECT_FALSE(state().selection.contains(b));
  ws().select(b, true);
  // Without add the whole selection is replaced, although a was already part of it.
  ws().select(a);
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{a}));
  // The given order is kept as it stands; it is not sorted by track or time.
  ws().setSelection(ShowcaseKeySelection{c, b});
  EXPECT_EQ(state().selection.inOrder(), (std::vector<ShowcaseKeyRef>{c, b}));
  ws().clearSelection();
  EXPECT_TRUE(state().selection.empty());
}

TEST(ShowcaseKeyRefTest, ComparesAndHashesBothFields) {
  const ShowcaseKeyRef a{ShowcaseTrackId::lens, 500};
  EXPECT_EQ(a, (ShowcaseKeyRef{ShowcaseTrackId::lens, 500}));
  EXPECT_FALSE(a == (ShowcaseKeyRef{ShowcaseTrackId::blur, 500}));
  EXPECT_FALSE(a == (ShowcaseKeyRef{ShowcaseTrackId::lens, 501}));
  // The set uses the std::hash specialization for key refs. Refs that share one field must stay
  // separate entries, and the lookup uses a freshly made equal ref.
  std::unordered_set<ShowcaseKeyRef> set{a, {ShowcaseTrackId::blur, 500}, {ShowcaseTrackId::lens, 501}};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.count(ShowcaseKeyRef{ShowcaseTrackId::lens, 500}));
  // Different keys may in general share a hash; for these chosen values the check shows that the
  // track and the time each affect the result.
  EXPECT_NE(std::hash<ShowcaseKeyRef>{}(a), std::hash<ShowcaseKeyRef>{}({ShowcaseTrackId::blur, 500}));
  EXPECT_NE(std::hash<ShowcaseKeyRef>{}(a), std::hash<ShowcaseKeyRef>{}({ShowcaseTrackId::lens, 501}));
}

TEST_F(ShowcaseWorkspaceTest, ZoomStaysWithinItsRange) {
  // Below the range, above it, inside it, and exactly on the lower bound, which must be kept as
  // given.
  for (auto [given, kept] : std::vector<std::pair<double, double>>{{0.1, 0.25}, {20, 8.0}, {2.5, 2.5}, {0.25, 0.25}}) {
    ws().setZoom(given);
    EXPECT_EQ(state().zoom, kept) << given;
  }
}

struct PendingCase {
  const char* name;
  // Takes the notifier as an argument because the cases are made before any fixture exists.
  std::function<void(ShowcaseWorkspaceNotifier&)> op;
  bool camera, lens, blur;  // what is left pending
};

class ShowcasePendingTest : public ShowcaseWorkspaceTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(ShowcasePendingTest, OperationsDropThePendingEditsTheyShould) {
  const PendingCase& c = GetParam();
  // Focus editing is on beforehand, so the case that turns it off is a real change and not a
  // repeat.
  ws().setFocusEditing(true);
  pendAll();
  c.op(ws());
  const auto s = state();
  EXPECT_EQ(s.pendingCamera.has_value(), c.camera);
  EXPECT_EQ(s.pendingLens.has_value(), c.lens);
  EXPECT_EQ(s.pendingBlur.has_value(), c.blur);
}

// Two results are easy to get wrong: clearing the pending camera drops the lens and blur too, and
// setting none keeps the old edit instead of removing it. Turning focus editing off leaves the
// camera edit in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcasePendingTest,
    ::testing::Values(
        PendingCase{"clearPendingCameraDropsAll", [](auto& w) { w.clearPendingCamera(); }, false, false, false},
        PendingCase{"clearPendingLensOnly", [](auto& w) { w.clearPendingLens(); }, true, false, true},
        PendingCase{"clearPendingBlurOnly", [](auto& w) { w.clearPendingBlur(); }, true, true, false},
        PendingCase{"setNoneKeepsLens", [](auto& w) { w.setPendingLens(std::nullopt); }, true, true, true},
        PendingCase{"setNoneKeepsCamera", [](auto& w) { w.setPendingCamera(std::nullopt); }, true, true, true},
        PendingCase{"setNoneKeepsBlur", [](auto& w) { w.setPendingBlur(std::nullopt); }, true, true, true},
        PendingCase{"focusOffDropsLensAndBlur", [](auto& w) { w.setFocusEditing(false); }, true, false, false},
        PendingCase{"focusOnKeepsAll", [](auto& w) { w.setFocusEditing(true); }, true, true, true},
        PendingCase{"playDropsAll", [](auto& w) { w.play(); }, false, false, false},
        PendingCase{"pauseDropsNone", [](auto& w) { w.pause(); }, true, true, true},
        PendingCase{"advanceToDropsNone", [](auto& w) { w.advanceTo(10); }, true, true, true},
        PendingCase{"selectDropsNone", [](auto& w) { w.select({ShowcaseTrackId::fold, 0}); }, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowcaseWorkspaceTest, FocusEditingOffClearsTheRulerHoverAndOnKeepsIt) {
  ws().setFocusEditing(true);
  ws().setFocusRulerHovered(true);
  // Turning on what is already on must not touch the hover flag; only the off branch clears it.
  ws().setFocusEditing(true);
  EXPECT_TRUE(state().focusRulerHovered);
  ws().setFocusEditing(false);
  EXPECT_FALSE(state().focusEditing);
  EXPECT_FALSE(state().focusRulerHovered);
}

TEST_F(ShowcaseWorkspaceTest, PendingValuesAreReplacedByNewOnes) {
  ws().setPendingCamera(ShowcaseCameraKey(orbit(10)));
  // The kind may change as well: a free key takes the place of an orbit key, as both share one
  // variant.
  ws().setPendingCamera(ShowcaseCameraKey(ShowcaseFreeKey{}));
  EXPECT_TRUE(std::holds_alternative<ShowcaseFreeKey>(*state().pendingCamera));
  ws().setPendingLens(lens(2));
  ws().setPendingLens(lens(8));
  EXPECT_EQ(state().pendingLens->fStop, 8);
}

TEST_F(ShowcaseWorkspaceTest, EveryOperationPublishesButAnUnchangedRulerHover) {
  ws().pause();
  ws().pause();
  // Loop is already true by default, so this state equals the one before it and is still
  // published.
  ws().setLoop(true);
  EXPECT_EQ(publishes_, 3);  // no equality: equal states are published too
  ws().setFocusRulerHovered(true);
  // The repeated hover returns before apply, so the count goes from 3 to 4 and not to 5.
  ws().setFocusRulerHovered(true);
  EXPECT_EQ(publishes_, 4);
  ws().setFocusRulerHovered(false);
  EXPECT_EQ(publishes_, 5);
}

TEST_F(ShowcaseWorkspaceTest, TogglePlayPlaysAndPauses) {
  pendAll();
  ws().togglePlay();
  EXPECT_TRUE(state().playing);
  EXPECT_FALSE(state().pendingCamera);
  // Pended again because starting playback dropped the first set; pausing must keep this one.
  pendAll();
  ws().togglePlay();
  EXPECT_FALSE(state().playing);
  EXPECT_TRUE(state().pendingCamera);
}

TEST(ShowcaseWorkspaceStateTest, CopyWithFlagsWinOverValuesAndNoneKeeps) {
  // All three edits are present at the start, so an edit that is missing later was removed by a
  // flag.
  ShowcaseWorkspaceState s;
  s.pendingLens = lens(2);
  s.pendingBlur = blur(0.1);
  s.pendingCamera = ShowcaseCameraKey(orbit(1));
  auto kept = s.copyWith({});
  EXPECT_TRUE(kept.pendingLens && kept.pendingBlur && kept.pendingCamera);
  // The new value and its own flag come in the same call: the flag wins, and the blur edit is not
  // touched.
  auto lensFlag = s.copyWith({.pendingLens = lens(9), .clearPendingLens = true});
  EXPECT_FALSE(lensFlag.pendingLens);
  EXPECT_TRUE(lensFlag.pendingBlur);
  auto blurFlag = s.copyWith({.pendingBlur = blur(0.3), .clearPendingBlur = true});
  EXPECT_FALSE(blurFlag.pendingBlur);
  EXPECT_TRUE(blurFlag.pendingLens);
  // The general flag wins over all three new values at once.
  auto all = s.copyWith({.pendingCamera = ShowcaseCameraKey(orbit(5)), .pendingLens = lens(9),
                         .pendingBlur = blur(0.3), .clearPending = true});
  EXPECT_FALSE(all.pendingCamera || all.pendingLens || all.pendingBlur);
}

}  // namespace
}  // namespace kestrune
