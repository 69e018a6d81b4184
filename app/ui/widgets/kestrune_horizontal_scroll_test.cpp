/*
 * Checks a horizontally scrolling strip by driving it with made-up hover, press, drag and wheel
 * input, then reading back its offset, decoration widgets, cursors and rendered pixels. Strip
 * builds the widget around a single-colour Row, in its own test window or inside a given parent,
 * and keeps plain pointers to the parts. Most geometry rests on a 200 px wide strip over 500 px of
 * content, which leaves a scroll range of 0 to 300. Timed paging runs on a virtual clock, so a
 * test must advance it before reading the final offset.
 */
#include "app/ui/widgets/kestrune_horizontal_scroll.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using toolkit::testing::findByKey;
using toolkit::testing::grabImage;
using toolkit::testing::hover;
using toolkit::testing::leave;
using toolkit::testing::move;
using toolkit::testing::pixelNear;
using toolkit::testing::press;
using toolkit::testing::release;

const QColor kContent(200, 40, 40);
const QColor kSurface(20, 90, 160);

// A row of one colour that counts its clicks.
class Row : public QWidget {
 public:
  explicit Row(int width, int height = 40) {
    setFixedSize(width, height);
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  int clicks = 0;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kContent); }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the row is no click. One inside counts even after a long move, so the drag
    // test can tell whether the strip held the release back.
    if (rect().contains(e->position().toPoint())) ++clicks;
  }
};

// The builder lambda captures the constructor's parameters by reference, so it has to run before
// the constructor returns. It also fills in row and view, which the tests read directly.
struct Strip {
  explicit Strip(int contentWidth, QRect geometry = QRect(20, 20, 200, 40), KestruneScrollController* given = nullptr,
                 QWidget* parent = nullptr) {
    strip = new KestruneHorizontalScroll(
        [&](QWidget* p, KestruneScrollController& c) {
          row = new Row(contentWidth, geometry.height());
          view = new KestruneHorizontalScrollView(row, c, p);
          return view;
        },
        given, KestruneHorizontalScroll::Options{.fadeColor = kSurface});
    // With a parent, that widget owns the strip and the fixture's own window stays empty. A child
    // added to a parent that is already visible stays hidden until show() is called.
    if (parent) {
      strip->setParent(parent);
      strip->setGeometry(geometry);
      strip->show();
    } else {
      window.place(strip, geometry);
    }
    QApplication::processEvents();
  }
  // A scroll bar holds whole pixels, so comparisons with this value are exact integers even while
  // an animation is running.
  double pixels() const { return view->horizontalScrollBar()->value(); }
  QWidget* key(const char* k) const { return findByKey(strip, k); }

  testing::TestWindow window{QSize(400, 300)};
  KestruneHorizontalScroll* strip = nullptr;
  KestruneHorizontalScrollView* view = nullptr;
  Row* row = nullptr;
};

// Delivers a wheel event as the platform does: to the widget under the pointer, then up
// its parents until one accepts it. Returns the widget that accepted it, or none.
QWidget* wheelAt(QWidget* target, QPoint at, QPoint angleDelta, Qt::KeyboardModifiers mods = {}) {
  // The global point is fixed before delivery, since a handler may scroll the target. Each
  // ancestor then gets its own local position for the same spot.
  const QPoint global = target->mapToGlobal(at);
  for (QWidget* w = target; w; w = w->parentWidget()) {
    QWheelEvent e(QPointF(w->mapFromGlobal(global)), QPointF(global), QPoint(), angleDelta, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    // Qt events start out accepted. Clearing the flag means that only a widget that accepts the
    // event itself is reported as its taker.
    e.ignore();
    QApplication::sendEvent(w, &e);
    if (e.isAccepted()) return w;
  }
  return nullptr;
}

TEST(KestruneHorizontalScroll, ContentThatFitsHasNoFadesArrowsOrGrabCursor) {
  Strip s(150);
  // Hovering first matters: arrows also need the pointer, so without it their absence would prove
  // nothing about the content fitting.
  hover(s.strip, {100, 20});
  EXPECT_EQ(s.strip->hidden(), (std::pair<double, double>(0, 0)));
  EXPECT_EQ(s.key("hscroll-fade-leading"), nullptr);
  EXPECT_EQ(s.key("hscroll-fade-trailing"), nullptr);
  EXPECT_EQ(s.key("hscroll-arrow-leading"), nullptr);
  EXPECT_EQ(s.key("hscroll-arrow-trailing"), nullptr);
  EXPECT_FALSE(s.strip->testAttribute(Qt::WA_SetCursor));
  // The content's own colour reaches both edges.
  const QImage img = grabImage(s.strip);
  EXPECT_TRUE(pixelNear(img, {0, 20}, kContent, 4));
  // The content is 150 px wide, so column 149 is its last one.
  EXPECT_TRUE(pixelNear(img, {149, 20}, kContent, 4));
}

TEST(KestruneHorizontalScroll, AtTheStartOnlyTheRightSideFadesAndHasAnArrow) {
  Strip s(500);
  // 500 px of content in a 200 px strip leaves 300 px hidden on the right.
  EXPECT_EQ(s.strip->hidden(), (std::pair<double, double>(0, 300)));
  EXPECT_EQ(s.key("hscroll-fade-leading"), nullptr);
  EXPECT_NE(s.key("hscroll-fade-trailing"), nullptr);
  EXPECT_EQ(s.strip->cursor().shape(), Qt::OpenHandCursor);
  // No arrows until hovered.
  EXPECT_EQ(s.key("hscroll-arrow-trailing"), nullptr);
  hover(s.strip, {100, 20});
  EXPECT_EQ(s.key("hscroll-arrow-leading"), nullptr);
  auto* arrow = s.key("hscroll-arrow-trailing");
  ASSERT_NE(arrow, nullptr);
  // The arrow is a 24 px square, 2 px from the right edge (x = 174) and centred in the 40 px
  // height (y = 8).
  EXPECT_EQ(arrow->geometry(), QRect(200 - 2 - 24, 8, 24, 24));
  EXPECT_EQ(arrow->cursor().shape(), Qt::PointingHandCursor);
  leave(s.strip);
  EXPECT_EQ(s.key("hscroll-arrow-trailing"), nullptr);

  // Pixel probes: the left edge shows the content, the right edge has faded into the surface,
  // and the middle of the fade is half way.
  const QImage img = grabImage(s.strip);
  EXPECT_TRUE(pixelNear(img, {0, 20}, kContent, 4));
  EXPECT_TRUE(pixelNear(img, {199, 20}, kSurface, 12));
  EXPECT_TRUE(pixelNear(img, {100, 20}, kContent, 4));
  // The fade is 24 px wide and covers columns 176 to 199, so column 175 is the last one that still
  // shows plain content.
  EXPECT_TRUE(pixelNear(img, {200 - 24 - 1, 20}, kContent, 12));
  const QColor mid = img.pixelColor(188, 20);
  // Red runs from 200 in the content to 20 in the surface, about 110 half way. The bounds accept
  // 61 to 159, which rules out both ends.
  EXPECT_GT(mid.red(), kSurface.red() + 40);
  EXPECT_LT(mid.red(), kContent.red() - 40);
}

TEST(KestruneHorizontalScroll, BothSidesFadeInTheMiddleAndNeitherAtTheEnd) {
  Strip s(500);
  s.strip->controller().jumpTo(100);
  EXPECT_EQ(s.strip->hidden(), (std::pair<double, double>(100, 200)));
  EXPECT_NE(s.key("hscroll-fade-leading"), nullptr);
  EXPECT_NE(s.key("hscroll-fade-trailing"), nullptr);
  QImage img = grabImage(s.strip);
  EXPECT_TRUE(pixelNear(img, {0, 20}, kSurface, 12));
  EXPECT_TRUE(pixelNear(img, {199, 20}, kSurface, 12));
  s.strip->controller().jumpTo(300);
  EXPECT_EQ(s.strip->hidden(), (std::pair<double, double>(300, 0)));
  EXPECT_EQ(s.key("hscroll-fade-trailing"), nullptr);
  img = grabImage(s.strip);
  EXPECT_TRUE(pixelNear(img, {199, 20}, kContent, 4));
  // One pixel from the start still counts as hidden there.
  s.strip->controller().jumpTo(1);
  EXPECT_EQ(s.strip->hidden().first, 1);
}

TEST(KestruneHorizontalScroll, AStripBelow24PxFadesButShowsNoArrows) {
  Strip s(500, QRect(20, 20, 200, 20));
  hover(s.strip, {100, 10});
  EXPECT_NE(s.key("hscroll-fade-trailing"), nullptr);
  EXPECT_EQ(s.key("hscroll-arrow-trailing"), nullptr);
}

TEST(KestruneHorizontalScroll, PagingMovesByEightyPercentAndStopsAtTheEnd) {
  // Declared before the strip, the clock is in place when the strip is built and outlives it.
  toolkit::VirtualClock clock;
  Strip s(500);
  hover(s.strip, {100, 20});
  struct Step {
    const char* arrow;
    double expected;
  };
  // 80 % of 200 px is 160 px; the range is 0 to 300.
  const Step steps[] = {{"hscroll-arrow-trailing", 160}, {"hscroll-arrow-trailing", 300},
                        {"hscroll-arrow-leading", 140}, {"hscroll-arrow-leading", 0}};
  for (const auto& step : steps) {
    // The arrow is looked up again each round because arrows come and go with the offset. The four
    // targets are 0 + 160, 160 + 160 cut to 300, 300 - 160 = 140, and 140 - 160 cut to 0.
    auto* arrow = s.key(step.arrow);
    ASSERT_NE(arrow, nullptr) << step.arrow;
    press(arrow, {12, 12});
    release(arrow, {12, 12});
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_TRUE(s.strip->controller().animating());
    // 120 + 140 = 260 ms, just past the 250 ms animation that was still running at the check
    // above.
    clock.advance(std::chrono::milliseconds(140));
    QApplication::processEvents();
    EXPECT_EQ(s.pixels(), step.expected) << step.arrow;
  }
  // At the start again: the leading arrow has gone, the trailing one is back.
  EXPECT_EQ(s.key("hscroll-arrow-leading"), nullptr);
  EXPECT_NE(s.key("hscroll-arrow-trailing"), nullptr);
}

TEST(KestruneHorizontalScroll, PagingEasesOut) {
  toolkit::VirtualClock clock;
  // 2000 px of content gives a range of 1800, so the end cannot cut the 160 px page short.
  Strip s(2000);
  s.strip->page(1);
  clock.advance(std::chrono::milliseconds(125));
  // An ease-out cubic is at 1 - 0.5^3 = 87.5 % half way through 250 ms (a linear move at 50 %).
  EXPECT_GT(s.pixels(), 160 * 0.75);
  EXPECT_LT(s.pixels(), 160);
  clock.advance(std::chrono::milliseconds(130));
  EXPECT_EQ(s.pixels(), 160);
}

TEST(KestruneHorizontalScroll, WheelRules) {
  struct Case {
    const char* name;
    double start;
    QPoint angle;
    Qt::KeyboardModifiers mods;
    double expected;
    // True when the strip itself accepts the event. In the Shift and horizontal cases the content
    // still moves 60 px, but the strip must not be the taker.
    bool claimedByStrip;
  };
  const Case cases[] = {
      {"backward notch scrolls 60 px toward the end", 0, {0, -120}, {}, 60, true},
      {"forward notch scrolls toward the start", 100, {0, 120}, {}, 40, true},
      {"forward at the start is not claimed", 0, {0, 120}, {}, 0, false},
      {"backward at the end is not claimed", 300, {0, -120}, {}, 300, false},
      {"a big step stops at the end", 280, {0, -240}, {}, 300, true},
      {"Shift: the content turns the wheel itself", 0, {0, -120}, Qt::ShiftModifier, 60, false},
      {"a horizontal wheel scrolls the content directly", 0, {-120, 0}, {}, 60, false},
      {"no movement is left alone", 0, {0, 0}, {}, 0, false},
  };
  for (const auto& c : cases) {
    // A fresh strip for each case keeps one case's offset from leaking into the next.
    Strip s(500);
    s.strip->controller().jumpTo(c.start);
    QWidget* taker = wheelAt(s.row, {50, 20}, c.angle, c.mods);
    EXPECT_EQ(s.pixels(), c.expected) << c.name;
    EXPECT_EQ(taker == s.strip, c.claimedByStrip) << c.name;
    // When the offset cannot change, the strip must leave the event unaccepted so that an outer
    // scroller can still use it.
    if (c.expected == c.start) {
      EXPECT_NE(taker, s.strip) << c.name;
    }
  }
}

TEST(KestruneHorizontalScroll, InsideAVerticallyScrollingPanelTheWheelScrollsThePanel) {
  testing::TestWindow window(QSize(400, 300));
  auto* panel = window.place(new QScrollArea, QRect(0, 0, 300, 200));
  auto* column = new QWidget;
  // 800 px of column in a 200 px high panel gives the panel a vertical range, which the assertion
  // below confirms before the wheel is turned.
  column->setFixedSize(280, 800);
  panel->setWidget(column);
  Strip s(500, QRect(10, 10, 200, 40), nullptr, column);
  QApplication::processEvents();
  ASSERT_GT(panel->verticalScrollBar()->maximum(), 0);
  QWidget* taker = wheelAt(s.row, {50, 20}, {0, -120});
  EXPECT_EQ(s.pixels(), 0);
  EXPECT_NE(taker, s.strip);
  EXPECT_GT(panel->verticalScrollBar()->value(), 0);
}

TEST(KestruneHorizontalScroll, MouseDragScrollsAfterTwoPixelsAndSwallowsTheClick) {
  Strip s(500);
  s.strip->controller().jumpTo(100);
  // Pointer positions over the strip, delivered to the row under them (which moves).
  auto at = [&](int x) { return s.row->mapFrom(s.strip, QPoint(x, 20)); };
  // Within the slop: a click.
  press(s.row, at(150));
  move(s.row, at(148), Qt::LeftButton);
  release(s.row, at(148));
  EXPECT_EQ(s.pixels(), 100);
  EXPECT_EQ(s.row->clicks, 1);
  // Past it: a drag that follows the pointer and is no click.
  press(s.row, at(150));
  move(s.row, at(140), Qt::LeftButton);
  // The full 10 px from the press point count: 100 + (150 - 140) = 110. The slop is not taken off
  // once the drag begins.
  EXPECT_EQ(s.pixels(), 110);
  move(s.row, at(90), Qt::LeftButton);
  EXPECT_EQ(s.pixels(), 160);
  move(s.row, at(0), Qt::LeftButton);
  release(s.row, at(0));
  EXPECT_EQ(s.pixels(), 250);
  // The release falls at row x = 250, well inside the 500 px row, so the count would reach 2 if
  // the row had received it.
  EXPECT_EQ(s.row->clicks, 1);
  EXPECT_EQ(s.strip->cursor().shape(), Qt::OpenHandCursor);
}

TEST(KestruneHorizontalScroll, ADragThatBeginsOnAnArrowDoesNotDragTheStrip) {
  Strip s(500);
  s.strip->controller().jumpTo(100);
  hover(s.strip, {100, 20});
  auto* arrow = s.key("hscroll-arrow-leading");
  ASSERT_NE(arrow, nullptr);
  press(arrow, {12, 12});
  // A strip drag of 48 px to the right would move the offset from 100 to 52. The release also lies
  // outside the 24 px arrow, so no page follows either.
  move(arrow, {60, 12}, Qt::LeftButton);
  release(arrow, {60, 12});
  EXPECT_EQ(s.pixels(), 100);
}

TEST(KestruneHorizontalScroll, OwnControllerGoesWithTheStripAGivenOneStays) {
  // Declared outside the block, so it outlives the strip that borrows it.
  KestruneScrollController given;
  {
    Strip s(500, QRect(20, 20, 200, 40), &given);
    EXPECT_EQ(&s.strip->controller(), &given);
    EXPECT_EQ(given.positionCount(), 1u);
    given.jumpTo(50);
    EXPECT_EQ(s.strip->hidden(), (std::pair<double, double>(50, 250)));
  }
  // The strip and its content went; the caller's controller is still usable.
  EXPECT_EQ(given.positionCount(), 0u);
  EXPECT_FALSE(given.metrics());
}

TEST(KestruneHorizontalScroll, TheDecorationFollowsNewContentSizes) {
  Strip s(150);
  EXPECT_EQ(s.key("hscroll-fade-trailing"), nullptr);
  // 450 px in a 200 px strip now overflows. Widening the strip to 460 further down makes the
  // content fit again, so the fade must appear and then go.
  s.row->setFixedWidth(450);
  QApplication::processEvents();
  EXPECT_NE(s.key("hscroll-fade-trailing"), nullptr);
  s.strip->resize(460, 40);
  QApplication::processEvents();
  EXPECT_EQ(s.key("hscroll-fade-trailing"), nullptr);
}

}  // namespace
}  // namespace kestrune
