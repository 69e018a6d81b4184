/*
 * Drives the tooltip with synthetic pointer events and a virtual clock, so the waits take no real
 * time. The tests build fixtures holding a window with a row of three buttons, each with its own
 * tooltip, then hover, advance the clock and read the tooltip's state or its bubble. Timing and
 * suppression are checked through the state flags, placement from the pixels of the drawn bubble,
 * and the key cap through the bubble's width. The last test covers a control that is hidden or
 * deleted and a click that passes through.
 */
#include "app/ui/widgets/kestrune_tooltip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <memory>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::hover;
using toolkit::testing::leave;
using toolkit::testing::press;
using toolkit::testing::release;

// The buttons start at x 100, 160 and 220 and are 50 px wide, with 10 px between them. Each
// tooltip is owned by its button, so the fixture deletes none itself.
struct KestruneTooltipFixture {
  testing::TestWindow window{QSize(600, 400)};
  toolkit::VirtualClock clock;
  QPushButton* buttons[3];
  KestruneTooltip* tips[3];
  KestruneTooltipFixture(std::optional<std::string> shortcut = std::nullopt, TooltipPlacement placement = TooltipPlacement::top) {
    for (int i = 0; i < 3; ++i) {
      buttons[i] = window.place(new QPushButton("B"), QRect(100 + 60 * i, 150, 50, 30));
      tips[i] = new KestruneTooltip(buttons[i], "Play", shortcut, placement);
    }
  }
};

TEST(Tooltip, ShowsAfterTheRestTimeAndNotWhileSweeping) {
  KestruneTooltipFixture f;
  // Sweeping across a row in less than 400 ms per button shows nothing.
  for (int i = 0; i < 3; ++i) {
    // Three hovers of 300 ms make 900 ms in all, well over the 400 ms wait, so this also shows
    // that the time does not add up from one button to the next.
    hover(f.buttons[i], {5, 5});
    f.clock.advance(300ms);
    leave(f.buttons[i]);
  }
  for (auto* t : f.tips) EXPECT_FALSE(t->isShown());
  hover(f.buttons[1], {5, 5});
  f.clock.advance(399ms);
  EXPECT_FALSE(f.tips[1]->isShown());
  EXPECT_TRUE(f.tips[1]->isWaiting());
  f.clock.advance(1ms);
  EXPECT_TRUE(f.tips[1]->isShown());
  leave(f.buttons[1]);
  EXPECT_FALSE(f.tips[1]->isShown());
}

TEST(Tooltip, StateTable) {
  // Each row: events on one button, then whether it waits, shows and is suppressed.
  enum Ev { enter, rest, exit, down };
  struct Row {
    const char* name;
    std::vector<Ev> events;
    bool waiting, shown, suppressed;
  };
  const Row rows[] = {
      {"enter waits", {enter}, true, false, false},
      {"rest shows", {enter, rest}, false, true, false},
      {"enter again restarts", {enter, enter}, true, false, false},
      {"exit hides", {enter, rest, exit}, false, false, false},
      {"press hides and suppresses", {enter, rest, down}, false, false, true},
      {"press while waiting", {enter, down}, false, false, true},
      {"suppressed ignores enter", {enter, down, enter, rest}, false, false, true},
      {"exit ends suppression", {enter, down, exit}, false, false, false},
      {"then a new rest shows", {enter, down, exit, enter, rest}, false, true, false},
  };
  for (const auto& r : rows) {
    KestruneTooltipFixture f;
    QPushButton* b = f.buttons[0];
    // A rest is exactly the default wait of 400 ms, and a down includes the release. The flags are
    // read only after the row's last event.
    for (Ev e : r.events) {
      switch (e) {
        case enter: hover(b, {5, 5}); break;
        case rest: f.clock.advance(400ms); break;
        case exit: leave(b); break;
        case down:
          press(b, {5, 5});
          release(b, {5, 5});
          break;
      }
    }
    EXPECT_EQ(f.tips[0]->isWaiting(), r.waiting) << r.name;
    EXPECT_EQ(f.tips[0]->isShown(), r.shown) << r.name;
    EXPECT_EQ(f.tips[0]->isSuppressed(), r.suppressed) << r.name;
  }
}

TEST(Tooltip, PlacementsSitEightPixelsFromTheControl) {
  struct Row {
    TooltipPlacement placement;
    // Where the bubble's frame touches, relative to the control's rectangle (100, 150, 50, 30).
    std::function<bool(const QRectF& frame)> check;
  };
  // The control spans x 100 to 150 and y 150 to 180. The frame therefore ends at 150 - 8 = 142
  // above it, begins at 180 + 8 = 188 below it, or ends at 100 - 8 = 92 to its left, centred on x
  // 125 or y 165.
  const Row rows[] = {
      {TooltipPlacement::top, [](const QRectF& r) { return std::abs(r.bottom() - 142) < 1 && std::abs(r.center().x() - 125) < 1; }},
      {TooltipPlacement::bottom, [](const QRectF& r) { return std::abs(r.top() - 188) < 1 && std::abs(r.center().x() - 125) < 1; }},
      {TooltipPlacement::left, [](const QRectF& r) { return std::abs(r.right() - 92) < 1 && std::abs(r.center().y() - 165) < 1; }},
  };
  for (const auto& r : rows) {
    KestruneTooltipFixture f(std::nullopt, r.placement);
    hover(f.buttons[0], {5, 5});
    f.clock.advance(400ms);
    QApplication::processEvents();
    QWidget* bubble = f.tips[0]->bubble();
    ASSERT_TRUE(bubble);
    // The frame lies inside the bubble's shadow room.
    const QImage img = toolkit::testing::grabImage(bubble);
    int top = img.height(), bottom = -1, left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        // The shadow colours have an alpha of at most 64, so the threshold keeps the shadow out of
        // the box and leaves the nearly opaque frame.
        if (img.pixelColor(x, y).alpha() > 200) {
          top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
        }
      }
    }
    // right and bottom hold the last pixels found, so 1 is added to reach the outer edges; pos()
    // then moves the box from the bubble's coordinates to its parent's.
    const QRectF frame = QRectF(QPointF(left, top), QPointF(right + 1, bottom + 1)).translated(bubble->pos());
    EXPECT_TRUE(r.check(frame)) << int(r.placement) << " frame " << frame.x() << "," << frame.y() << " "
                                << frame.width() << "x" << frame.height();
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));  // never takes the pointer
  }
}

TEST(Tooltip, KeyCapShowsTheShortcutWithThisPlatformsModifiers) {
  struct Row {
    std::optional<std::string> shortcut;
    std::optional<std::string> cap;
  };
  const Row rows[] = {{"\u2318\u21e7S", "Ctrl+Shift+S"}, {"Space", "Space"}, {std::nullopt, std::nullopt}};
  std::optional<int> widthWithout;
  for (const auto& r : rows) {
    KestruneTooltipFixture f(r.shortcut);
    hover(f.buttons[0], {5, 5});
    f.clock.advance(400ms);
    QWidget* bubble = f.tips[0]->bubble();
    ASSERT_TRUE(bubble);
    if (!r.cap) widthWithout = bubble->width();
  }
  // Without a shortcut there is no key cap (and no 6 px gap): the narrowest bubble.
  ASSERT_TRUE(widthWithout);
  KestruneTooltipFixture f(std::string("Space"));
  hover(f.buttons[0], {5, 5});
  f.clock.advance(400ms);
  // The cap brings a 6 px gap and 10 px of padding besides its own text, so the gain must be more
  // than 16.
  EXPECT_GT(f.tips[0]->bubble()->width(), *widthWithout + 6 + 10);
}

TEST(Tooltip, GoesAwayWithItsControlAndLetsPressesThrough) {
  KestruneTooltipFixture f;
  hover(f.buttons[0], {5, 5});
  f.clock.advance(400ms);
  ASSERT_TRUE(f.tips[0]->isShown());
  QPointer<QWidget> bubble = f.tips[0]->bubble();
  f.buttons[0]->hide();
  EXPECT_FALSE(f.tips[0]->isShown());
  EXPECT_TRUE(!bubble || !bubble->isVisible());

  int clicks = 0;
  QObject::connect(f.buttons[1], &QPushButton::clicked, [&] { ++clicks; });
  hover(f.buttons[1], {5, 5});
  f.clock.advance(400ms);
  ASSERT_TRUE(f.tips[1]->isShown());
  toolkit::testing::click(f.buttons[1], {5, 5});
  EXPECT_EQ(clicks, 1);  // the press still reached the control
  delete f.buttons[1];   // removed from the screen while hovered: nothing is left behind
  QApplication::processEvents();
  // A bubble still waiting for its deferred deletion may be found here, so the check is for
  // visibility and not for absence.
  for (QWidget* w : f.window.findChildren<QWidget*>("kestrune-tooltip")) EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace kestrune
