/*
 * Checks the placement rules first as plain functions of a window size, then drives real panels in
 * a 1200 x 800 window with simulated mouse input and compares the resulting geometry. The open
 * panels and remembered sizes belong to the program rather than to a test, so the fixture resets
 * them before and after each one. Panels are opened through a helper that hands back the shell
 * and, on request, the callback its body was given. Most expected positions are written as the sum
 * that produces them, so a changed margin shows up term by term.
 */
#include "app/ui/widgets/kestrune_floating_panel.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/online/analytics/analytics_service.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/ui/learn/tour_anchor.h"
#include "app/ui/widgets/editor_overlay_tap_region.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {
namespace {

namespace L = floating_panel_layout;
using toolkit::testing::findByKey;
using toolkit::testing::move;
using toolkit::testing::press;
using toolkit::testing::release;

// Keeps the feature names in the order they arrive, so a test can compare the whole list and
// notice a duplicate as well as a missing one.
class RecordingAnalytics : public AnalyticsService {
 public:
  void trackFeatureUsed(const std::string& feature, const std::optional<std::string>&) override {
    features.push_back(feature);
  }
  std::vector<std::string> features;
};

// Both specs share the default 460 x 620, so a size that leaked from one id to the other would
// show; only their minimums differ.
const FloatingPanelSpec kBackdrop{"showcase-backdrop", "Backdrop", 460, 620, 380, 420};
const FloatingPanelSpec kHdri{"hdri-browser", "Environments", 460, 620, 460, 380};

class FloatingPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A size remembered from an earlier test would replace the default one and shift the geometry
    // expected here.
    KestruneFloatingPanel::resetForTesting();
    analytics_ = std::make_shared<RecordingAnalytics>();
    // The lambda holds the same shared pointer as the fixture, so what a panel reports lands in
    // the list the test reads.
    container_.overrideWith(analyticsServiceProvider,
                            [a = analytics_](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return a; });
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so the panels are closed while their
    // window and container still exist.
    KestruneFloatingPanel::resetForTesting();
    QApplication::processEvents();
  }
  FloatingPanelShell* open(const FloatingPanelSpec& spec, std::function<void()>* closeThis = nullptr) {
    auto* shell = KestruneFloatingPanel::show(
        [closeThis](QWidget*, std::function<void()> close) -> QWidget* {
          // Copying the callback out lets a test call it after its panel has been replaced.
          if (closeThis) *closeThis = close;
          return new QLabel("body");
        },
        &window_, spec, &container_);
    QApplication::processEvents();
    return shell;
  }
  // Drags the widget by (dx, dy) in steps, as a mouse does.
  static void drag(QWidget* w, QPoint from, QPoint by) {
    // The end point is fixed in global coordinates because the widget moves under the pointer
    // during the drag. Each step is mapped back into the widget's current place; reusing the local
    // start point would mix the panel's own movement into the drag.
    const QPoint global = w->mapToGlobal(from);
    press(w, from);
    for (int i = 1; i <= 4; ++i) move(w, w->mapFromGlobal(global + by * i / 4), Qt::LeftButton);
    release(w, w->mapFromGlobal(global + by));
  }

  testing::TestWindow window_{QSize(1200, 800)};
  std::shared_ptr<RecordingAnalytics> analytics_;
  toolkit::ProviderContainer container_;
};

TEST(FloatingPanelLayout, Placement) {
  struct Case {
    QSizeF window;
    double width, cascade;
    QPointF expected;
  };
  // The left edge is window width - panel width - 284 - cascade, but at least 16: at 600 wide that
  // gives 600 - 460 - 284 = -144, so 16 is used. The cascade also adds to the top, 96 + 32 = 128.
  const Case cases[] = {
      {{1200, 800}, 460, 0, {1200 - 460 - 284, 96}},
      {{1200, 800}, 460, 32, {1200 - 460 - 284 - 32, 128}},
      {{600, 800}, 460, 0, {16, 96}},  // too narrow: never left of 16
  };
  for (const auto& c : cases) EXPECT_EQ(L::defaultPosition(c.window, c.width, c.cascade), c.expected);

  struct Clamp {
    QPointF position;
    QPointF expected;
  };
  const QSizeF W(1200, 800);
  // For a 460 px panel x may run from -364 to 1120 and y from 0 to 740. The height plays no part,
  // so a low panel may reach past the bottom.
  const Clamp clamps[] = {
      {{300, 200}, {300, 200}},
      {{-2000, 200}, {96 - 460, 200}},   // 96 px stay inside on the left
      {{5000, 200}, {1200 - 80, 200}},   // 80 px on the right
      {{300, -50}, {300, 0}},
      {{300, 5000}, {300, 800 - 60}},    // the top stays 60 px above the bottom
  };
  for (const auto& c : clamps) EXPECT_EQ(L::clampPosition(c.position, W, 460), c.expected) << c.position.x();

  struct Height {
    double height, top, windowHeight, expected;
  };
  // The last case shows an upper limit: 8976 px would be free, yet a height of 5000 is cut to
  // 4000. In the fourth, 500 - 400 - 24 leaves 76, so the 240 minimum wins.
  const Height heights[] = {
      {620, 96, 500, 380},   // 500 - 96 - 24
      {620, 96, 1000, 620},
      {100, 96, 1000, 240},  // never below 240
      {620, 400, 500, 240},  // no room: 240 even past the bottom margin
      {5000, 0, 9000, 4000},
  };
  for (const auto& h : heights)
    EXPECT_EQ(L::shownHeight(h.height, h.top, QSizeF(1200, h.windowHeight)), h.expected) << h.height << " " << h.top;
}

TEST(FloatingPanelLayout, CornerResizes) {
  const QSizeF W(1200, 800);
  // The right edge is at 960 and the bottom at 720; resizes from the left or top must leave those
  // where they are.
  const L::Box box{{500, 100}, 460, 620};
  struct Case {
    const char* name;
    FloatingPanelCorner corner;
    QPointF movement;
    L::Box expected;
  };
  using C = FloatingPanelCorner;
  // When a minimum stops a left or top grip, the position follows from the clamped size. Shrinking
  // by 400 would leave 60 x 220, so the size becomes 380 x 420 and the corner lands at 960 - 380 =
  // 580 and 720 - 420 = 300.
  const Case cases[] = {
      {"bottom-right grows", C::bottomRight, {40, 30}, {{500, 100}, 500, 650}},
      {"bottom-right stops at the minimum", C::bottomRight, {-400, -400}, {{500, 100}, 380, 420}},
      {"bottom-right stops 16 px from the right and 24 px above the bottom", C::bottomRight, {900, 900},
       {{500, 100}, 1200 - 500 - 16, 800 - 100 - 24}},
      {"top-left keeps the bottom-right corner", C::topLeft, {-50, -40}, {{450, 60}, 510, 660}},
      {"top-left stops 16 px from the left edge and at the top", C::topLeft, {-900, -900}, {{16, 0}, 944, 720}},
      {"top-left shrinks to the minimum", C::topLeft, {400, 400}, {{580, 300}, 380, 420}},
      {"top-right", C::topRight, {20, 20}, {{500, 120}, 480, 600}},
      {"bottom-left", C::bottomLeft, {20, 20}, {{520, 100}, 440, 640}},
  };
  for (const auto& c : cases) {
    const auto next = L::resize(box, c.corner, c.movement, W, 380, 420);
    EXPECT_EQ(next, c.expected) << c.name << ": " << next.position.x() << "," << next.position.y() << " "
                                << next.width << "x" << next.height;
    if (floatingPanelCornerIsTop(c.corner) && floatingPanelCornerIsLeft(c.corner)) {
      EXPECT_EQ(next.position.x() + next.width, box.position.x() + box.width) << c.name;
      EXPECT_EQ(next.position.y() + next.height, box.position.y() + box.height) << c.name;
    }
  }
}

TEST_F(FloatingPanelTest, OpensInTheOverlayWithItsLookAndAnalytics) {
  auto* shell = open(kBackdrop);
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(toolkit::OverlayHost::of(&window_).contains(shell));
  // The full 620 px fit, as 800 - 96 - 24 leaves 680.
  EXPECT_EQ(shell->geometry(), QRect(1200 - 460 - 284, 96, 460, 620));
  EXPECT_EQ(analytics_->features, (std::vector<std::string>{"panel_showcase-backdrop"}));
  EXPECT_TRUE(isInEditorOverlay(findByKey(shell, "floating-panel-body")));
  EXPECT_EQ(TourAnchorRegistry::instance().surfaceOf(TourAnchorRegistry::instance().covers().back()), shell);
  auto* grip = findByKey(shell, "floating-panel-grip-bottomRight");
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(grip->geometry(), QRect(460 - 16, 620 - 16, 16, 16));
  EXPECT_EQ(grip->cursor().shape(), Qt::SizeFDiagCursor);
  EXPECT_EQ(findByKey(shell, "floating-panel-grip-topRight")->cursor().shape(), Qt::SizeBDiagCursor);
  // The card: dialog background inside, the raised-surface border; the grip's lines.
  const QImage img = toolkit::testing::grabImage(shell);
  const auto& p = testing::harnessPalette();
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {230, 300}, toQColor(p.background), 3));
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {230, 0}, toQColor(p.surface), 40));
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {460 - 8, 620 - 4}, toQColor(p.textFaint), 60));
}

TEST_F(FloatingPanelTest, CascadesAndReopeningAnIdReplacesItsPanel) {
  auto* backdrop = open(kBackdrop);
  auto* hdri = open(kHdri);
  // One panel was already open, so this one is shifted by a single 32 px step.
  EXPECT_EQ(hdri->geometry().topLeft(), QPoint(1200 - 460 - 284 - 32, 96 + 32));
  QPointer<FloatingPanelShell> oldBackdrop(backdrop);
  auto* again = open(kBackdrop);
  QApplication::processEvents();
  // Deferred deletes wait for an event loop, which processEvents() called from a test does not
  // supply, so they are delivered by hand before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(oldBackdrop.isNull());
  EXPECT_EQ(KestruneFloatingPanel::openCount(), 2u);
  // The old panel is closed before the cascade is counted, leaving one open panel: the step is 32
  // again, not 64.
  EXPECT_EQ(again->geometry().topLeft(), QPoint(1200 - 460 - 284 - 32, 96 + 32));
  // The newest panel is on top.
  const auto entries = toolkit::OverlayHost::of(&window_).entries();
  EXPECT_EQ(entries.back(), again);
}

TEST_F(FloatingPanelTest, SizesAreRememberedPerIdAndClampedToTheMinimum) {
  auto* shell = open(kBackdrop);
  auto* grip = findByKey(shell, "floating-panel-grip-bottomRight");
  // The grip is 16 px square, so the press is at its centre; 460 + 240 and 620 - 120 give 700 x
  // 500, and the release stores that size.
  drag(grip, {8, 8}, {240, -120});
  EXPECT_EQ(shell->size(), QSize(700, 500));
  EXPECT_EQ(KestruneFloatingPanel::rememberedSize("showcase-backdrop"), QSizeF(700, 500));
  KestruneFloatingPanel::close("showcase-backdrop");
  shell = open(kBackdrop);
  EXPECT_EQ(shell->size(), QSize(700, 500));
  // Below the minimum: it stops at 380 x 420.
  grip = findByKey(shell, "floating-panel-grip-bottomRight");
  // Starting from the remembered 700 x 500, this asks for 100 x -100, so both minimums apply.
  drag(grip, {8, 8}, {-600, -600});
  EXPECT_EQ(shell->size(), QSize(380, 420));
  // Another id keeps its own default size.
  EXPECT_EQ(open(kHdri)->size(), QSize(460, 620));
}

TEST_F(FloatingPanelTest, TopLeftResizeKeepsTheBottomRightCorner) {
  auto* shell = open(kBackdrop);
  // QRect's bottomRight() lies one pixel inside the true edge, which does not matter here because
  // both sides of the comparison use it.
  const QPoint bottomRight = shell->geometry().bottomRight();
  drag(findByKey(shell, "floating-panel-grip-topLeft"), {8, 8}, {-60, -50});
  EXPECT_EQ(shell->geometry().bottomRight(), bottomRight);
  EXPECT_EQ(shell->size(), QSize(520, 670));
}

TEST_F(FloatingPanelTest, TitleBarDragIsClampedToTheWindow) {
  auto* shell = open(kBackdrop);
  auto* header = findByKey(shell, "floating-panel-header");
  // The panel must move by the whole distance from the press, with nothing lost to the slop that
  // decides when a drag begins.
  drag(header, {100, 20}, {-40, 30});
  EXPECT_EQ(shell->geometry().topLeft(), QPoint(1200 - 460 - 284 - 40, 126));
  drag(header, {100, 20}, {-3000, 0});
  EXPECT_EQ(shell->x(), 96 - 460);
  // At y = 740 only 800 - 740 - 24 = 36 px remain, which is why the minimum height checked next
  // takes over.
  drag(header, {100, 20}, {0, 3000});
  EXPECT_EQ(shell->y(), 800 - 60);
  // The shown height never drops below 240.
  EXPECT_EQ(shell->height(), 240);
  // A window resize keeps the clamp.
  window_.resize(700, 500);
  QApplication::processEvents();
  EXPECT_EQ(shell->y(), 500 - 60);
}

TEST_F(FloatingPanelTest, ADefaultPlacedPanelFollowsTheRightEdgeAndFitsTheHeight) {
  auto* shell = open(kBackdrop);
  // Never dragged or resized, the panel has no position of its own, so its default is worked out
  // again for the new window: left 256, height 380.
  window_.resize(1000, 500);
  QApplication::processEvents();
  EXPECT_EQ(shell->geometry(), QRect(1000 - 460 - 284, 96, 460, 500 - 96 - 24));
}

TEST_F(FloatingPanelTest, CloseThisClosesOnlyItsOwnPanel) {
  std::function<void()> firstClose;
  open(kBackdrop, &firstClose);
  // This call passes no pointer, so firstClose still holds the callback of the panel being
  // replaced.
  auto* second = open(kBackdrop);
  firstClose();  // the old panel's callback: the newer one stays
  EXPECT_EQ(KestruneFloatingPanel::openPanel("showcase-backdrop"), second);
  KestruneFloatingPanel::close("hdri-browser");  // not open: nothing
  EXPECT_EQ(KestruneFloatingPanel::openCount(), 1u);
  // The close button of the title bar.
  auto* button = findByKey(second, "kestrune-dialog-close");
  ASSERT_NE(button, nullptr);
  toolkit::testing::click(button, {14, 14});
  // The id is free as soon as the click returns; no events need to be processed first.
  EXPECT_EQ(KestruneFloatingPanel::openPanel("showcase-backdrop"), nullptr);
}

TEST_F(FloatingPanelTest, OtherPartsCloseByIdThroughTheBoundCloser) {
  open(kBackdrop);
  // The test installs no closer itself, so the call only works if the panel code has already bound
  // one.
  closeFloatingPanel("showcase-backdrop");
  EXPECT_EQ(KestruneFloatingPanel::openCount(), 0u);
}

}  // namespace
}  // namespace kestrune
