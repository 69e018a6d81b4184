/*
 * Exercises popovers in an 800 by 600 window: where they open, what closes them, how far a drag
 * carries them, how an attached one tracks its target and how they stack with menus. The tests
 * mostly show content from content() through showKestrunePopover, send synthetic mouse events and
 * then read the returned object's state and its entry's geometry. A popover that follows a target,
 * or a menu that opens, needs settle() before its geometry or stacking is read.
 */
#include "app/ui/widgets/kestrune_popover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/detach.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::move;
using toolkit::testing::press;
using toolkit::testing::release;

// Content of a fixed size with a drag handle on top.
QWidget* content(QSize size, KestrunePopoverDragHandle** handle = nullptr) {
  auto* w = new QWidget;
  w->setFixedSize(size);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the handle a child of w, so the pointer passed out through `handle` is valid
  // only as long as the content lives.
  auto* h = new KestrunePopoverDragHandle;
  layout->addWidget(h);
  layout->addStretch();
  if (handle) *handle = h;
  return w;
}

struct KestrunePopoverFixture {
  testing::TestWindow window{QSize(800, 600)};
  toolkit::VirtualClock clock;
  int dismissed = 0;
  void settle() {
    clock.advance(0ms);
    QCoreApplication::processEvents();
    // Delivers events that are still queued after processEvents, so that a single settle() is
    // enough before geometry is read.
    QCoreApplication::sendPostedEvents();
  }
  // A drag on the handle by `d` in steps (the first step passes the slop).
  void drag(KestrunePopoverDragHandle* h, QPoint d) {
    const QPoint start(h->width() / 2, 7);
    // The start is kept in global coordinates because the handle moves along with the popover;
    // targets in local coordinates would shift with every step. For d = (2000, 0) the targets lie
    // 500, 1000, 1500 and 2000 px to the right of the start.
    const QPoint startGlobal = h->mapToGlobal(start);
    press(h, start);
    for (int step = 1; step <= 4; ++step) {
      const QPoint target = startGlobal + d * step / 4;
      move(h, h->mapFromGlobal(target), Qt::LeftButton);
    }
    release(h, h->mapFromGlobal(startGlobal + d));
  }
};

TEST(Popover, PlacedAtItsPositionAndClosedByAnOutsidePressOnce) {
  KestrunePopoverFixture f;
  auto* button = f.window.place(new QPushButton("Under"), QRect(600, 500, 100, 30));
  QSignalSpy clicked(button, &QPushButton::clicked);
  auto c = showKestrunePopover(content({200, 120}), &f.window, {.left = 50.0, .top = 60.0, .onDismiss = [&] { ++f.dismissed; }});
  ASSERT_TRUE(c->isOpen());
  EXPECT_EQ(c->entry()->geometry(), QRect(50, 60, 200, 120));
  click(c->entry(), QPoint(100, 100));
  EXPECT_TRUE(c->isOpen());
  // The press that closes the popover also reaches the button beneath it, hence one click is
  // counted as well as one dismissal.
  click(button, QPoint(10, 10));
  EXPECT_FALSE(c->isOpen());
  EXPECT_EQ(f.dismissed, 1);
  EXPECT_EQ(clicked.count(), 1);
  // Dismissing a popover that is already closed must not call onDismiss again.
  c->dismiss();
  c->dismiss();
  EXPECT_EQ(f.dismissed, 1);
  // Without a top it sits at the window's top edge.
  auto top = showKestrunePopover(content({100, 50}), &f.window, {.left = 10.0});
  EXPECT_EQ(top->entry()->pos(), QPoint(10, 0));
  top->dismiss();
}

TEST(Popover, KeepOpenHoldsItUntilItTurnsFalse) {
  KestrunePopoverFixture f;
  bool keep = true;
  int asked = 0;
  auto c = showKestrunePopover(content({200, 120}), &f.window,
                               {.keepOpen = [&] { ++asked; return keep; }, .left = 50.0, .top = 60.0,
                                .onDismiss = [&] { ++f.dismissed; }});
  click(&f.window, QPoint(700, 500));
  EXPECT_TRUE(c->isOpen());
  // One whole click, press and release together, asks keepOpen a single time.
  EXPECT_EQ(asked, 1);
  keep = false;
  click(&f.window, QPoint(710, 510));
  EXPECT_FALSE(c->isOpen());
  EXPECT_EQ(f.dismissed, 1);
}

TEST(Popover, DragIsClampedAtEachEdge) {
  struct Row {
    const char* name;
    QPoint drag;
    QPoint expected;  // top-left corner afterwards
  };
  // A 200 by 120 popover starts at (300, 200). Its left edge may go from 40 - 200 = -160 to 800 -
  // 40 = 760, and its top edge from 0 to 600 - 40 = 560, so some of the handle stays within reach.
  const Row rows[] = {
      {"free", {30, 20}, {330, 220}},
      {"far left keeps 40 px in", {-2000, 0}, {-160, 200}},
      {"far right keeps 40 px in", {2000, 0}, {760, 200}},
      {"up stops at the top", {0, -2000}, {300, 0}},
      {"down stops 40 px above the bottom", {0, 2000}, {300, 560}},
  };
  for (const auto& r : rows) {
    // A new fixture per row keeps one row's drag offset out of the next.
    KestrunePopoverFixture f;
    KestrunePopoverDragHandle* handle = nullptr;
    auto c = showKestrunePopover(content({200, 120}, &handle), &f.window, {.left = 300.0, .top = 200.0});
    ASSERT_TRUE(handle->active());
    EXPECT_EQ(handle->height(), 14);
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    f.drag(handle, r.drag);
    EXPECT_EQ(c->entry()->pos(), r.expected) << r.name;
    // The offset holds the clamped distance, not the pointer's: far left gives -160 - 300 = -460
    // rather than -2000.
    EXPECT_EQ(c->dragOffset(), QPointF(r.expected - QPoint(300, 200))) << r.name;
    EXPECT_FALSE(handle->dragging());
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    c->dismiss();
  }
}

TEST(Popover, HandleShowsTheGrabbingCursorWhileDragging) {
  KestrunePopoverFixture f;
  KestrunePopoverDragHandle* handle = nullptr;
  auto c = showKestrunePopover(content({200, 120}, &handle), &f.window, {.left = 300.0, .top = 200.0});
  press(handle, {50, 7});
  move(handle, {51, 7}, Qt::LeftButton);  // within the slop
  EXPECT_FALSE(handle->dragging());
  EXPECT_EQ(c->entry()->pos(), QPoint(300, 200));
  // Ten px from the press is past the slop, so the drag begins here and not at the press.
  move(handle, {60, 7}, Qt::LeftButton);
  EXPECT_TRUE(handle->dragging());
  EXPECT_EQ(handle->cursor().shape(), Qt::ClosedHandCursor);
  release(handle, {60, 7});
  EXPECT_FALSE(handle->dragging());
}

TEST(Popover, DragHandleOutsideAPopoverIsEmptyAndInert) {
  testing::TestWindow window{QSize(300, 200)};
  auto* h = window.place(new KestrunePopoverDragHandle, QRect(0, 0, 100, 14));
  EXPECT_FALSE(h->active());
  EXPECT_EQ(h->sizeHint(), QSize(0, 0));
  // The handle was placed in a rectangle 14 px high, yet without a popover around it it takes no
  // height at all.
  EXPECT_EQ(h->height(), 0);
  press(h, {5, 0});
  EXPECT_FALSE(h->dragging());
}

TEST(Popover, AttachedPopoverFollowsItsTargetKeepsItsDragAndHidesWithIt) {
  KestrunePopoverFixture f;
  auto* target = f.window.place(new QPushButton("Export"), QRect(600, 20, 100, 30));
  KestrunePopoverDragHandle* handle = nullptr;
  auto c = showKestrunePopover(content({200, 120}, &handle), &f.window,
                               {.follow = KestrunePopoverFollow{target, QPointF(1, 1),
                                                                QPointF(1, 0), QPointF(0, 6)}});
  f.settle();
  // Top-right corner 6 px below the target's bottom-right corner.
  EXPECT_EQ(c->entry()->geometry().topRight() + QPoint(1, 0), QPoint(700, 56));
  f.drag(handle, {-20, 10});
  EXPECT_EQ(c->entry()->pos(), QPoint(480, 66));
  target->move(500, 100);
  f.settle();
  // The anchor alone gives (600 - 200, 130 + 6) = (400, 136); the earlier drag of (-20, 10) is
  // added on top.
  EXPECT_EQ(c->entry()->pos(), QPoint(380, 146));
  target->hide();
  f.settle();
  EXPECT_FALSE(c->entry()->isVisible());
  // Hiding the target hides the entry without dismissing it, so it can come back at the same place
  // with its drag kept.
  EXPECT_TRUE(c->isOpen());
  target->show();
  f.settle();
  EXPECT_TRUE(c->entry()->isVisible());
  EXPECT_EQ(c->entry()->pos(), QPoint(380, 146));
}

TEST(Popover, LaterPopoversLieAboveEarlierOnesAndMenusAboveBoth) {
  KestrunePopoverFixture f;
  auto a = showKestrunePopover(content({200, 120}), &f.window, {.left = 100.0, .top = 100.0});
  auto b = showKestrunePopover(content({200, 120}), &f.window, {.left = 150.0, .top = 150.0});
  EXPECT_TRUE(b->entry()->isAncestorOf(f.window.childAt(200, 200)));
  KestruneMenuItem item;
  item.label = "On top";
  // The task is detached because awaiting the menu's answer here would hold up the checks that
  // need it open.
  toolkit::detach(showKestruneMenu(&f.window, {menuItem(item)}, f.window.mapToGlobal(QPoint(170, 170))), "menu");
  f.settle();
  QWidget* top = f.window.childAt(180, 180);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->objectName(), "kestrune-menu-level-0");
  auto entries = toolkit::OverlayHost::of(&f.window).entries();
  // Gives a widget's index in the host's entries; a higher index lies further up in the stack.
  const auto at = [&](QWidget* w) { return std::find(entries.begin(), entries.end(), w) - entries.begin(); };
  EXPECT_LT(at(a->entry()), at(b->entry()));
  EXPECT_LT(at(b->entry()), at(top));
}

}  // namespace
}  // namespace kestrune
