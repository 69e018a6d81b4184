/*
 * Checks the inspector's tab strip: first the width formula and the label width as plain
 * functions, then a live strip in a window. The fixture installs in-memory preferences, and
 * makeStrip builds a strip on the fixture's one container, so what the strip keeps there outlasts
 * the widget and a second makeStrip sees it. Tests that need a stored tab write it before
 * makeStrip. They then act by click or through a provider, drain the queue, and read the shown
 * tab, the dots, the scroll bars and the stored value.
 */
#include "app/ui/showcase/inspector/showcase_inspector_tabs.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {
namespace {

using Tab = ShowcaseInspectorTab;

// Runs the queue three times, since handling one posted event can post another; after a single
// pass the checks could read a state that is still about to change.
void drain() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// prefs has a member initializer, so it exists when the constructor body installs it. The
// destructor body deletes the window first, while the container member and the preferences are
// still there for the widgets being destroyed.
class ShowcaseInspectorTabsTest : public ::testing::Test {
 protected:
  ShowcaseInspectorTabsTest() { toolkit::setPreferencesForTesting(prefs); }
  ~ShowcaseInspectorTabsTest() override {
    delete window;
    toolkit::setPreferencesForTesting(nullptr);
  }

  // A strip whose Style list holds a column of tall cards.
  ShowcaseInspectorTabs* makeStrip(int width, const ShowcaseTimeline& timeline = {}, std::int64_t playhead = 0) {
    delete window;
    styleCards.clear();
    window = new testing::TestWindow(QSize(width, 600));
    ShowcaseInspectorTabs::CardsByTab cards;
    // Eight cards of 200 px make 1600 px in a window 600 px high, so the Style list gets the
    // scroll range of more than 300 px that the scroll test asks for.
    for (int i = 0; i < 8; ++i) {
      auto* card = new QWidget;
      card->setFixedHeight(200);
      cards[Tab::style].push_back(card);
      styleCards.push_back(card);
    }
    auto* strip = new ShowcaseInspectorTabs(std::move(cards), timeline, playhead, nullptr, container);
    window->place(strip, QRect(0, 0, width, 600));
    drain();
    return strip;
  }

  std::vector<QWidget*> styleCards;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  toolkit::ProviderContainer container;
  testing::TestWindow* window = nullptr;
};

TEST(ShowcaseInspectorTabWidths, FormulaAndClamps) {
  struct Row {
    double inner, label, selected, unselected;
  };
  const Row rows[] = {
      {300, 40, 300 - 8 - 4 * 40, 40},                 // wide: unselected capped at 40
      {250, 36, 250 - 8 - 4 * 40, 40},                 // (250-8-82)/4 = 40
      {220, 36, 220 - 8 - 4 * 32.5, 32.5},             // in between
      {120, 40, 120 - 8 - 4 * 24, 24},                 // narrow: 24 and the label clipped
  };
  for (const Row& r : rows) {
    const ShowcaseTabWidths w = showcaseInspectorTabWidths(r.inner, r.label);
    EXPECT_DOUBLE_EQ(w.unselected, r.unselected) << r.inner;
    EXPECT_DOUBLE_EQ(w.selected, r.selected) << r.inner;
  }
}

TEST_F(ShowcaseInspectorTabsTest, TabsTakeTheirWidthsAtThreeStripWidths) {
  for (int width : {200, 300, 420}) {
    SCOPED_TRACE(width);
    ShowcaseInspectorTabs* strip = makeStrip(width);
    const double inner = strip->tabBar()->width() - 6;
    EXPECT_EQ(strip->tabBar()->width(), width - 24);
    EXPECT_EQ(strip->tabBar()->height(), 36);
    const QFontMetricsF metrics(uiFont(12, 600));
    const ShowcaseTabWidths expected =
        showcaseInspectorTabWidths(inner, std::ceil(metrics.horizontalAdvance("Style")));
    // Widget widths are whole pixels while the formula can give a fraction such as 32.5, hence the
    // tolerance of 1.
    EXPECT_NEAR(strip->tabButton(Tab::style)->width(), expected.selected, 1);
    EXPECT_NEAR(strip->tabButton(Tab::video)->width(), expected.unselected, 1);
    EXPECT_GE(strip->tabButton(Tab::video)->width(), 24);
    // Left to right in the shown order, 2 px apart.
    EXPECT_NEAR(strip->tabButton(Tab::device)->x(), strip->tabButton(Tab::style)->x() + expected.selected + 2, 1);
  }
}

TEST(ShowcaseInspectorTabLabel, FollowsTheTextScaleOfItsDevice) {
  QImage normal(10, 10, QImage::Format_ARGB32);
  QImage large = normal;
  normal.setDotsPerMeterX(qRound(96 / 0.0254));
  normal.setDotsPerMeterY(qRound(96 / 0.0254));
  large.setDotsPerMeterX(qRound(144 / 0.0254));  // a desktop text scale of 1.5
  large.setDotsPerMeterY(qRound(144 / 0.0254));
  const double at1 = showcaseInspectorTabLabelWidth(Tab::camera, &normal);
  const double at15 = showcaseInspectorTabLabelWidth(Tab::camera, &large);
  EXPECT_EQ(at1, std::ceil(at1));
  EXPECT_NEAR(at15 / at1, 1.5, 0.1);
}

TEST_F(ShowcaseInspectorTabsTest, TabWidthsTweenOver180MsOnTheEaseOutCubicCurve) {
  toolkit::VirtualClock clock;
  ShowcaseInspectorTabs* strip = makeStrip(320);
  ShowcaseInspectorTabButton* device = strip->tabButton(Tab::device);
  const double from = device->width();
  QTest::mouseClick(device, Qt::LeftButton);
  drain();
  const double to = device->targetWidth();
  // The curve is about 0.87 of the way at half time. With a gap of more than 20 px a linear tween
  // would be over 7 px off there, far outside the 1.5 px allowed below, so the check can tell the
  // two apart.
  ASSERT_GT(to, from + 20);
  clock.advance(std::chrono::milliseconds(90));
  // Halfway through the time the width is where the Bezier (0.215, 0.61, 0.355, 1) puts it.
  const double eased = toolkit::curves::easeOutCubic().valueForProgress(0.5);
  EXPECT_NEAR(device->width(), from + (to - from) * eased, 1.5);
  // 90 + 100 = 190 ms is past the end of the 180 ms tween, so the width rests on the target,
  // rounded to a whole pixel.
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(device->width(), std::lround(to));
}

TEST_F(ShowcaseInspectorTabsTest, AStoredLightTabShowsSceneAndTapsSelect) {
  prefs->setString(ShowcaseInspectorTabNotifier::kPreferenceKey, "light");
  ShowcaseInspectorTabs* strip = makeStrip(320);
  EXPECT_EQ(strip->shownTab(), Tab::scene);
  EXPECT_TRUE(strip->tabButton(Tab::scene)->isSelected());
  EXPECT_TRUE(strip->list(Tab::scene)->isVisible());
  EXPECT_FALSE(strip->list(Tab::style)->isVisible());
  EXPECT_EQ(strip->tabButton(Tab::scene)->tooltip()->message(), "Environment and color; lights under Advanced");
  EXPECT_EQ(strip->tabButton(Tab::video)->tooltip()->message(), "Output");
  EXPECT_EQ(strip->tabButton(Tab::video)->objectName(), "showcase-inspector-tab-video");

  QTest::mouseClick(strip->tabButton(Tab::device), Qt::LeftButton);
  drain();
  EXPECT_EQ(strip->shownTab(), Tab::device);
  EXPECT_EQ(prefs->getString(ShowcaseInspectorTabNotifier::kPreferenceKey), "device");
}

TEST_F(ShowcaseInspectorTabsTest, FocusEditingSwitchesToCameraOnlyWhenItTurnsOn) {
  prefs->setString(ShowcaseInspectorTabNotifier::kPreferenceKey, "scene");
  ShowcaseInspectorTabs* strip = makeStrip(320);
  ASSERT_EQ(strip->shownTab(), Tab::scene);
  auto& workspace = container.notifier(showcaseWorkspaceProvider);
  workspace.setFocusEditing(true);
  drain();
  EXPECT_EQ(strip->shownTab(), Tab::camera);
  EXPECT_EQ(prefs->getString(ShowcaseInspectorTabNotifier::kPreferenceKey), "camera");
  QTest::mouseClick(strip->tabButton(Tab::video), Qt::LeftButton);
  workspace.setFocusEditing(true);  // still on: nothing
  drain();
  EXPECT_EQ(strip->shownTab(), Tab::video);
  // Both calls run before the queue is drained, so the strip has to notice the off state in
  // between. Comparing just the states at two drains would find focus editing on both times and
  // leave Video shown.
  workspace.setFocusEditing(false);
  workspace.setFocusEditing(true);
  drain();
  EXPECT_EQ(strip->shownTab(), Tab::camera);
}

TEST_F(ShowcaseInspectorTabsTest, KeyMarksOnlyOnUnselectedTabsWithLanesKeyedAtThePlayhead) {
  ShowcaseTimeline t;
  t.backdrop = {{1000, ShowcaseBackdropKey{}, showcaseDefaultEasing()}};
  t.fold = {{1000, ShowcaseFoldKey(90), showcaseDefaultEasing()}};
  ShowcaseInspectorTabs* strip = makeStrip(320, t, 1000);
  EXPECT_FALSE(strip->tabButton(Tab::style)->dotShown());  // selected, though keyed
  EXPECT_TRUE(strip->tabButton(Tab::device)->dotShown());
  EXPECT_FALSE(strip->tabButton(Tab::scene)->dotShown());
  EXPECT_EQ(strip->tabButton(Tab::device)->dot()->objectName(), "showcase-inspector-tab-dot-device");
  QTest::mouseClick(strip->tabButton(Tab::device), Qt::LeftButton);
  drain();
  EXPECT_FALSE(strip->tabButton(Tab::device)->dotShown());
  EXPECT_TRUE(strip->tabButton(Tab::style)->dotShown());
  // One millisecond past the key is enough to lose the mark, and the dot follows within
  // setTimeline, without a drain.
  strip->setTimeline(t, 1001);
  EXPECT_FALSE(strip->tabButton(Tab::style)->dotShown());
}

TEST_F(ShowcaseInspectorTabsTest, ScrollPositionIsKeptAcrossTabsAndRebuilds) {
  ShowcaseInspectorTabs* strip = makeStrip(320);
  QScrollBar* bar = strip->list(Tab::style)->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 300);
  bar->setValue(300);
  QTest::mouseClick(strip->tabButton(Tab::device), Qt::LeftButton);
  drain();
  container.notifier(showcaseInspectorTabProvider).select(Tab::style);
  drain();
  EXPECT_EQ(strip->list(Tab::style)->verticalScrollBar()->value(), 300);
  // A new strip (the inspector rebuilt) opens the list where it was left.
  strip = makeStrip(320);
  EXPECT_EQ(strip->list(Tab::style)->verticalScrollBar()->value(), 300);
  // Offsets are kept per tab: the 300 of the Style list does not carry over to Device.
  EXPECT_EQ(strip->list(Tab::device)->verticalScrollBar()->value(), 0);
}

TEST_F(ShowcaseInspectorTabsTest, AListThatScrollsKeepsItsWholeWidthForTheCards) {
  ShowcaseInspectorTabs* strip = makeStrip(320);
  QScrollArea* list = strip->list(Tab::style);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the cards are taller than the list";
  // The bar is drawn over the cards' right edge instead of taking width from them.
  EXPECT_EQ(list->viewport()->width(), 320);
  for (QWidget* card : styleCards) EXPECT_EQ(card->width(), 320);
}

}  // namespace
}  // namespace kestrune
