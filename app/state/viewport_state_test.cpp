/*
 * Checks the viewport in two layers. The pure functions are tested first, with worked numbers for
 * fitting, centring, copying and comparing states. The notifier tests then run in a container with
 * a virtual clock, recording each published state, so they can check how many steps an animation
 * makes as well as where it ends. Most of them begin by making the pane known through restore,
 * because a fit changes nothing while the pane is 0 x 0.
 */
#include "app/state/viewport_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/state/editor/viewport/viewport_zoom_animator.h"
#include "app/state/editor_document_notifier.h"
#include "toolkit/async/clock.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::Offset;
using toolkit::Size;

// Everything but the pane size keeps its default: pan and origin (0, 0), zoom 1 and no studio
// frames.
ViewportState pane(double w, double h) {
  ViewportState s;
  s.viewportSize = Size(w, h);
  return s;
}

// Each call makes a new object, and states compare spreads by identity. States that are meant to
// be equal must share one result of this function.
std::shared_ptr<const StudioSpread> spread(double frameWidth, int frames) {
  return std::make_shared<const StudioSpread>(StudioSpread{frameWidth, frames});
}

TEST(StudioSpreadTest, DisplayWidthAddsEightyForEachGap) {
  // Three frames have two gaps: 400 + 2 * 80 = 560.
  EXPECT_EQ((StudioSpread{400, 3}).displayWidthFor(400), 560);
  EXPECT_EQ((StudioSpread{400, 1}).displayWidthFor(400), 400);
  // No frames must not give a negative number of gaps, which would yield 320.
  EXPECT_EQ((StudioSpread{400, 0}).displayWidthFor(400), 400);
}

// One worked fit: the state and canvas that go in, the zoom and pan that must come out. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct FitCase {
  const char* name;
  ViewportState state;
  Size canvas;
  double zoom;
  Offset pan;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, FitsZoomAndPan) {
  const FitCase& c = GetParam();
  ViewportState start = c.state;
  start.zoom = 3;  // a value that every fit replaces
  const ViewportState fitted = fittedFor(start, c.canvas, ViewportFitScope::activePage);
  // The zoom is a rounded quotient and gets a tolerance. The expected pans are whole or half
  // numbers, which a double holds exactly, so they are compared exactly.
  EXPECT_NEAR(fitted.zoom, c.zoom, 1e-12);
  EXPECT_EQ(fitted.pan, c.pan);
  EXPECT_EQ(fitted.mode, ZoomMode::fitToScreen);
  // A fit reads the pane size and the origin but must hand both back unchanged.
  EXPECT_EQ(fitted.viewportSize, start.viewportSize);
  EXPECT_EQ(fitted.activePageOrigin, start.activePageOrigin);
}

ViewportState withOrigin(ViewportState s, Offset origin) {
  s.activePageOrigin = origin;
  return s;
}
// Without a frame the state has a spread but no active frame, which is the case that fits the
// whole spread.
ViewportState withSpread(ViewportState s, std::shared_ptr<const StudioSpread> sp, std::optional<int> frame) {
  s.studioSpread = std::move(sp);
  s.activeStudioFrame = frame;
  return s;
}

// For the 1 x 1 canvas the ratio 800 * 0.832 = 665.6 is cut to 64, and for the canvas of a million
// units 0.0008 * 0.832 is raised to 0.01. Active frame 1 has its centre at 480 + 200 = 680. The
// whole spread is 400 + 160 = 560 wide, so its centre is at 280; in both studio cases the height
// is the tighter side, with a ratio of 1.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FitTest,
    ::testing::Values(
        FitCase{"fullHdInAThousandByEightHundred", pane(1000, 800), Size(1920, 1080), 1000.0 / 1920 * 0.832,
                Offset(-960, -540)},
        FitCase{"tallCanvasFitsByHeight", pane(1000, 800), Size(500, 2000), 800.0 / 2000 * 0.832, Offset(-250, -1000)},
        FitCase{"aroundThePageOrigin", withOrigin(pane(1000, 800), Offset(100, 2000)), Size(1920, 1080),
                1000.0 / 1920 * 0.832, Offset(-1060, -2540)},
        FitCase{"tinyCanvasStopsAtSixtyFour", pane(1000, 800), Size(1, 1), 64, Offset(-0.5, -0.5)},
        FitCase{"hugeCanvasStopsAtOneHundredth", pane(1000, 800), Size(1e6, 1e6), 0.01, Offset(-5e5, -5e5)},
        FitCase{"activeStudioFrame", withSpread(pane(1000, 800), spread(400, 3), 1), Size(400, 800), 0.832,
                Offset(-680, -400)},
        FitCase{"spreadWithoutActiveFrameFitsTheWholeSpread", withSpread(pane(1000, 800), spread(400, 3), std::nullopt),
                Size(400, 800), 800.0 / 800 * 0.832, Offset(-280, -400)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitTest, AnUnknownPaneOrAnEmptyCanvasChangesNothing) {
  ViewportState s = pane(0, 0);
  // Zoom and pan are moved away from their defaults so that a fit, or a reset, would show in the
  // comparison.
  s.zoom = 2.5;
  s.pan = Offset(7, 8);
  EXPECT_EQ(fittedFor(s, Size(1920, 1080), ViewportFitScope::activePage), s);
  ViewportState known = pane(1000, 800);
  known.zoom = 2.5;
  EXPECT_EQ(fittedFor(known, Size(0, 1080), ViewportFitScope::activePage), known);
  // A negative side is treated like an empty one.
  EXPECT_EQ(fittedFor(known, Size(1920, -1), ViewportFitScope::activePage), known);
  // A pane of known width and zero height is not unknown.
  EXPECT_NE(fittedFor(pane(1000, 0), Size(100, 100), ViewportFitScope::activePage).zoom, 1.0);
}

TEST(FitTest, StudioFrameFitNeedsAFrameWidthAndACanvasHeight) {
  const ViewportState s = withSpread(pane(1000, 800), spread(0, 3), 1);
  // Equality holds because the returned copy shares the spread object with s; a rebuilt spread
  // with the same numbers would not match.
  EXPECT_EQ(fittedForStudioFrame(s, 800), s);
  const ViewportState t = withSpread(pane(1000, 800), spread(400, 3), 1);
  EXPECT_EQ(fittedForStudioFrame(t, 0), t);
  // Two separately built states can be equal here, since both hold null in place of a spread.
  EXPECT_EQ(fittedForStudioFrame(pane(1000, 800), 800), pane(1000, 800));
}

TEST(PannedToPageTest, CentresThePageAndKeepsTheZoom) {
  ViewportState s = pane(1000, 800);
  s.zoom = 0.5;
  const ViewportState p = pannedToPage(s, Offset(0, 1200), Size(1080, 1920));
  // From the page's centre: 0 + 1080 / 2 = 540 and 1200 + 1920 / 2 = 2160, both negated.
  EXPECT_EQ(p.pan, Offset(-540, -2160));
  EXPECT_EQ(p.activePageOrigin, Offset(0, 1200));
  EXPECT_EQ(p.zoom, 0.5);
}

TEST(ViewportStateTest, CopyWithKeepsWhatIsLeftOutAndClearFlagsWin) {
  ViewportState s = withSpread(pane(10, 20), spread(400, 2), 1);
  s.activePageOrigin = Offset(5, 6);
  s.zoom = 2;
  EXPECT_EQ(s.copyWith({}), s);
  // The origin, the frame and the spread are given a value together with their clear flag, so the
  // test shows which of the two wins. Designated initialisers have to follow the order in which
  // Changes declares its members.
  const ViewportState cleared = s.copyWith({.activePageOrigin = Offset(9, 9),
                                            .activeStudioFrame = 0,
                                            .studioSpread = spread(1, 1),
                                            .clearActivePageOrigin = true,
                                            .clearActiveStudioFrame = true,
                                            .clearStudioSpread = true,
                                            .clearStudioWorkingFrame = true});
  EXPECT_EQ(cleared.activePageOrigin, Offset(0, 0));
  EXPECT_FALSE(cleared.activeStudioFrame);
  EXPECT_FALSE(cleared.studioSpread);
  EXPECT_EQ(cleared.zoom, 2);
  EXPECT_EQ(cleared.viewportSize, Size(10, 20));
}

TEST(ViewportStateTest, EqualityIsExactAndSpreadsCompareByIdentity) {
  const auto sp = spread(400, 3);
  // Both states share sp; that is what makes them equal.
  ViewportState a = withSpread(pane(1000, 800), sp, 1);
  ViewportState b = withSpread(pane(1000, 800), sp, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(std::hash<ViewportState>{}(a), b.hashCode());
  EXPECT_NE(a, withSpread(pane(1000, 800), spread(400, 3), 1));  // an equal spread, another object
  // The next double after 1.0 is the smallest possible step up, so this fails if the comparison
  // ever gets a tolerance.
  b.zoom = std::nextafter(1.0, 2.0);
  EXPECT_NE(a, b);
  b = a;
  b.pan = Offset(0, -0.0);
  EXPECT_EQ(a, b);  // -0 equals 0
  b.activeStudioFrame = 2;
  EXPECT_NE(a, b);
}

// ---- the notifier ----

class ViewportNotifierTest : public ::testing::Test {
 protected:
  // Listening also builds the notifier, whose provider listens to the document, so canvas changes
  // made later in a test reach it.
  void SetUp() override {
    sub_ = container_.listen(viewportProvider, [this](const ViewportState& s) { published_.push_back(s); });
  }
  ViewportNotifier& viewport() { return container_.notifier(viewportProvider); }
  EditorDocumentNotifier& document() { return container_.notifier(editorDocumentProvider); }
  // Goes through the document and never calls the viewport, so a new fit can only come from the
  // provider's own listener.
  void setCanvas(double w, double h) { document().setState(document().state().copyWith({.canvasSize = CanvasSize{w, h}})); }
  // The pane becomes known, fitted to the live document.
  void showPane(double w, double h) { viewport().restore(ViewportState{}, Size(w, h)); }

  // Declared before the container, so the clock exists before anything that animates and is
  // destroyed after it. Time passes for an animation only when a test advances this clock.
  toolkit::VirtualClock clock_;
  toolkit::ProviderContainer container_;
  toolkit::Subscription sub_;
  std::vector<ViewportState> published_;
};

TEST_F(ViewportNotifierTest, StartsAtTheDefaultState) {
  const ViewportState s = container_.read(viewportProvider);
  EXPECT_EQ(s, ViewportState{});
  EXPECT_EQ(s.zoom, 1.0);
  EXPECT_EQ(s.viewportSize, Size(0, 0));
}

TEST_F(ViewportNotifierTest, FitToScreenGivesTheWorkedExample) {
  // The restored default state has a 0 x 0 pane, which differs from the given one, so restore goes
  // on to fit the document.
  showPane(1000, 800);  // the default canvas is 1920 x 1080
  const ViewportState s = container_.read(viewportProvider);
  // The width is the tighter side: 1000 / 1920 * 0.832.
  EXPECT_NEAR(s.zoom, 0.43333333333333335, 1e-15);
  EXPECT_EQ(s.pan, Offset(-960, -540));
}

TEST_F(ViewportNotifierTest, RestoreWithTheStoredPaneSizeKeepsZoomAndPanExactly) {
  ViewportState stored = pane(1000, 800);
  // Neither 1.7 nor this pan is what a fit would give, so an unwanted fit would show.
  stored.zoom = 1.7;
  stored.pan = Offset(-12.5, 99);
  viewport().restore(stored, Size(1000, 800));
  EXPECT_EQ(container_.read(viewportProvider), stored);

  // Without a size the live pane size is used: the same here, so again nothing is fitted.
  ViewportState other = stored;
  other.zoom = 0.25;
  viewport().restore(other);
  EXPECT_EQ(container_.read(viewportProvider), other);
}

TEST_F(ViewportNotifierTest, RestoreWithAnotherPaneSizeFitsTheLiveDocument) {
  setCanvas(800, 600);
  ViewportState stored = pane(500, 500);
  stored.zoom = 1.7;
  viewport().restore(stored, Size(1000, 800));
  const ViewportState s = container_.read(viewportProvider);
  EXPECT_EQ(s.viewportSize, Size(1000, 800));
  // The ratios are 1.25 and 1.333; the smaller one gives a zoom of 1.04, and the stored 1.7 is
  // gone.
  EXPECT_NEAR(s.zoom, std::min(1000.0 / 800, 800.0 / 600) * 0.832, 1e-12);
  EXPECT_EQ(s.pan, Offset(-400, -300));
}

TEST_F(ViewportNotifierTest, ACanvasSizeChangeFitsAgainAndOtherChangesDoNot) {
  showPane(1000, 800);
  // Comparing the count shows that nothing was published, which comparing states could not tell
  // from an equal state published again.
  const std::size_t before = published_.size();
  document().setName("Renamed");
  EXPECT_EQ(published_.size(), before);

  setCanvas(1000, 1000);
  const ViewportState s = container_.read(viewportProvider);
  // The height is the tighter side: 800 / 1000 = 0.8.
  EXPECT_NEAR(s.zoom, 0.8 * 0.832, 1e-12);
  EXPECT_EQ(s.pan, Offset(-500, -500));
}

TEST_F(ViewportNotifierTest, SetActivePageOriginKeepsZoomAndPan) {
  showPane(1000, 800);
  const ViewportState before = container_.read(viewportProvider);
  // Setting the origin alone does not move the view; it takes effect in the next fit.
  viewport().setActivePageOrigin(Offset(0, 1200));
  const ViewportState after = container_.read(viewportProvider);
  EXPECT_EQ(after.activePageOrigin, Offset(0, 1200));
  EXPECT_EQ(after.zoom, before.zoom);
  EXPECT_EQ(after.pan, before.pan);
}

TEST_F(ViewportNotifierTest, FocusingThePageAlreadyShownPublishesNothing) {
  showPane(1000, 800);
  const std::size_t before = published_.size();
  // The fit has already centred this page at (-960, -540), so the target equals the base and no
  // animation starts.
  viewport().focusPageAnimated(Offset(0, 0), Size(1920, 1080));
  clock_.advance(200ms);
  EXPECT_EQ(published_.size(), before);
}

TEST_F(ViewportNotifierTest, AFocusAnimatesForOneHundredTwentyMillisecondsAndEndsOnTheTarget) {
  showPane(1000, 800);
  const ViewportState start = container_.read(viewportProvider);
  // Drops what the setup published, so the counts below belong to the animation.
  published_.clear();
  viewport().focusPageAnimated(Offset(0, 1200), Size(1920, 1080));
  const ViewportState target = pannedToPage(start, Offset(0, 1200), Size(1920, 1080));
  // The first step is published within the call itself, before the clock moves.
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0].pan, start.pan);                        // the first frame: the start's pan
  EXPECT_EQ(published_[0].activePageOrigin, Offset(0, 1200));     // other fields: the target's
  // A step comes every 16 ms, so 112 ms add seven to the first one. The pan goes from -540 down to
  // -1740 and is not there yet.
  clock_.advance(112ms);
  ASSERT_EQ(published_.size(), 8u);
  for (std::size_t i = 1; i < published_.size(); ++i) {
    EXPECT_LT(published_[i].pan.dy, published_[i - 1].pan.dy);  // towards the target, never past it
    EXPECT_GT(published_[i].pan.dy, target.pan.dy);
  }
  // At 128 ms the duration of 120 ms is over, so the ninth step lands on the target exactly and is
  // the last.
  clock_.advance(16ms);
  ASSERT_EQ(published_.size(), 9u);
  EXPECT_EQ(published_.back(), target);
  clock_.advance(500ms);
  EXPECT_EQ(published_.size(), 9u);
}

TEST_F(ViewportNotifierTest, ASecondFocusBuildsOnTheFirstTarget) {
  showPane(1000, 800);
  const ViewportState live = container_.read(viewportProvider);
  // An animation towards another zoom; half-way the zoom lies between the two.
  const ViewportState firstTarget = live.copyWith({.zoom = 2.0});
  viewport().animateTo(live, firstTarget);
  clock_.advance(48ms);
  const double halfWay = container_.read(viewportProvider).zoom;
  ASSERT_GT(halfWay, live.zoom);
  ASSERT_LT(halfWay, 2.0);
  // While the animation runs, the base is its target and not the in-between state on screen.
  EXPECT_EQ(viewport().zoomBase(), firstTarget);

  viewport().focusPageAnimated(Offset(0, 2400), Size(1920, 1080));
  clock_.advance(500ms);
  // The second focus began at an in-between zoom but was built on the first target, so the zoom
  // still ends at 2.0.
  EXPECT_EQ(container_.read(viewportProvider), pannedToPage(firstTarget, Offset(0, 2400), Size(1920, 1080)));
  EXPECT_EQ(container_.read(viewportProvider).zoom, 2.0);
  // With no animation running, the base is the live state again.
  EXPECT_EQ(viewport().zoomBase(), container_.read(viewportProvider));
}

TEST_F(ViewportNotifierTest, ADirectSetMidWayStopsTheAnimationForGood) {
  showPane(1000, 800);
  viewport().focusPageAnimated(Offset(0, 1200), Size(1920, 1080));
  clock_.advance(48ms);
  viewport().setActivePageOrigin(Offset(5, 5));
  // Holds the new origin together with the pan the animation had reached after 48 ms.
  const ViewportState direct = container_.read(viewportProvider);
  const std::size_t count = published_.size();
  // Well past the 72 ms the animation had left, so a step still pending would have been published
  // by now.
  clock_.advance(500ms);
  EXPECT_EQ(container_.read(viewportProvider), direct);
  EXPECT_EQ(published_.size(), count);
  EXPECT_FALSE(viewport().zoomAnimator().isRunning());
}

TEST_F(ViewportNotifierTest, AFitWhileThePaneIsUnknownStillStopsTheAnimation) {
  setCanvas(1000, 1000);
  // The pane is unknown: the canvas change fitted nothing.
  EXPECT_EQ(container_.read(viewportProvider), ViewportState{});
  // Centring a page needs no pane size, so the focus animates even though the pane is unknown.
  viewport().focusPageAnimated(Offset(0, 500), Size(100, 100));
  clock_.advance(32ms);
  // The fit returns the state as it is, but it is still published through set, and that is what
  // stops the animation.
  viewport().fitToScreen(Size(1920, 1080));
  const ViewportState kept = container_.read(viewportProvider);
  clock_.advance(500ms);
  EXPECT_EQ(container_.read(viewportProvider), kept);
  EXPECT_FALSE(viewport().zoomAnimator().isRunning());
}

}  // namespace
}  // namespace kestrune
