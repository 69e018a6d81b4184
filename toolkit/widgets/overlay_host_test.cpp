/*
 * Exercises the overlay's stacking order, a follower's placement and visibility, and the reporting
 * of presses outside a tap group. The tests build small real widget trees and read back positions,
 * visibility and child order. Where a result is checked without running the event loop, the code
 * has to act at once; where events are processed first, it is allowed to defer its work.
 */
#include "toolkit/widgets/overlay_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <memory>

#include "toolkit/widgets/tap_region.h"
#include "toolkit/widgets/testing/ui_testing.h"

namespace {

using toolkit::OverlayHost;

// Qt keeps sibling widgets in stacking order in the child list, the last one on top. Non-widget
// children such as the host itself are skipped.
std::vector<QWidget*> stackOfChildren(QWidget* window) {
  std::vector<QWidget*> out;
  for (QObject* o : window->children()) {
    if (o->isWidgetType()) out.push_back(static_cast<QWidget*>(o));
  }
  return out;
}

TEST(OverlayHost, KeepsSurfacesAboveTheWindowNewestOnTopWithinTheirBand) {
  QWidget window;
  window.resize(400, 300);
  auto* content = new QWidget(&window);
  auto& host = OverlayHost::of(content);
  EXPECT_EQ(&OverlayHost::of(&window), &host);  // one host per window

  auto* notice = new QWidget();
  auto* menu = new QWidget();
  auto* popover = new QWidget();
  // The notice goes in first, yet must end up last in the list, because its band outranks
  // insertion order.
  host.insert(notice, OverlayHost::kTopBand);
  host.insert(menu);
  host.insert(popover);
  EXPECT_EQ(host.entries(), (std::vector<QWidget*>{menu, popover, notice}));
  EXPECT_EQ(menu->parentWidget(), &window);

  // A child added to the window later stays below the overlay.
  auto* late = new QWidget(&window);
  // No event processing is needed: adding the child restacks from within its constructor.
  auto stack = stackOfChildren(&window);
  ASSERT_EQ(stack.size(), 5u);
  EXPECT_EQ(stack[0], content);
  EXPECT_EQ(stack[1], late);
  EXPECT_EQ(stack[2], menu);
  EXPECT_EQ(stack[4], notice);

  EXPECT_EQ(host.entryOf(new QWidget(popover)), popover);
  EXPECT_EQ(host.entryOf(late), nullptr);
  delete popover;  // a deleted surface leaves by itself
  // The cleanup is still queued at this point; entries() skips the deleted surface by itself.
  EXPECT_EQ(host.entries(), (std::vector<QWidget*>{menu, notice}));
  host.remove(menu);
  EXPECT_FALSE(host.contains(menu));
  EXPECT_FALSE(menu->isVisible());
}

TEST(FollowerLink, TracksItsTargetAndHidesWithIt) {
  QWidget window;
  window.resize(400, 300);
  auto* panel = new QWidget(&window);
  panel->setGeometry(50, 40, 200, 200);
  auto* target = new QWidget(panel);
  target->setGeometry(10, 20, 40, 30);
  window.show();
  auto* bubble = new QWidget();
  bubble->resize(60, 20);
  OverlayHost::of(&window).insert(bubble);
  // The link is a QObject child of the bubble but lives on the stack. Declared after the window,
  // it is destroyed first and detaches itself, so the bubble never tries to delete it.
  toolkit::FollowerLink link(target, bubble, toolkit::anchors::bottomCenter, toolkit::anchors::topCenter, {0, 8});
  link.setWanted(true);
  EXPECT_TRUE(bubble->isVisible());
  // Target bottom centre in the window: (50 + 10 + 20, 40 + 20 + 30) = (80, 90); + 8 below.
  EXPECT_EQ(bubble->pos(), QPoint(80 - 30, 98));

  panel->move(100, 40);  // an ancestor moves
  // Moves are followed only on the next turn of the event loop. The target's centre is then at x =
  // 100 + 10 + 20 = 130, and y is unchanged.
  QApplication::processEvents();
  EXPECT_EQ(bubble->pos(), QPoint(130 - 30, 98));

  target->hide();
  // Checked without processing events, since hiding takes effect immediately while showing again
  // is deferred.
  EXPECT_FALSE(bubble->isVisible());
  target->show();
  QApplication::processEvents();
  EXPECT_TRUE(bubble->isVisible());

  delete target;  // the target leaves the screen: so does the bubble
  EXPECT_FALSE(bubble->isVisible());
}

TEST(TapRegions, OutsidePressesAreReportedOnceAndStillReachTheControl) {
  // Groups are identified by address and the registry keeps that address, so the object is static
  // and outlives the test body.
  static const toolkit::TapGroup group("overlay");
  QWidget window;
  window.resize(400, 300);
  auto* menu = new QWidget(&window);
  menu->setGeometry(0, 0, 100, 100);
  auto* item = new QWidget(menu);
  auto* button = new QPushButton("Press", &window);
  button->setGeometry(200, 200, 80, 30);
  window.show();
  toolkit::addTapRegion(menu, group);

  int outside = 0;
  toolkit::OutsidePressWatcher watcher(group, [&](QPoint) { ++outside; });
  int clicked = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

  toolkit::testing::click(item, QPoint(5, 5));
  EXPECT_EQ(outside, 0);  // inside a region of the group
  toolkit::testing::click(button, QPoint(10, 10));
  EXPECT_EQ(outside, 1);
  EXPECT_EQ(clicked, 1);  // the press was not consumed

  toolkit::removeTapRegion(menu, group);
  // With the region gone this press counts as outside. A plain widget ignores presses, so it can
  // travel from item to menu to window, yet it adds only one.
  toolkit::testing::click(item, QPoint(6, 6));
  EXPECT_EQ(outside, 2);
  EXPECT_TRUE(toolkit::tapRegions(group).empty());
}

}  // namespace
