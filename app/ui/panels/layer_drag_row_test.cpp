/*
 * Checks the slop rule on a bare pointer state, then the recogniser through real mouse events on a
 * row, then how a flight ends for a shown and a hidden row.
 */
#include "app/ui/panels/layer_drag_row.h"

#include <gtest/gtest.h>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

TEST(RowDrag, StartsStrictlyPastEightPixelsFromTheDownPosition) {
  struct Row {
    QPointF move;
    bool starts;
  };
  // The distance is the straight line, not the larger axis: (6, 6) is about 8.49 px away and
  // starts, while (-5.6, 5.6) is about 7.92 and does not.
  const Row rows[] = {{{8, 0}, false}, {{0, -8}, false}, {{8.1, 0}, true}, {{6, 6}, true}, {{-5.6, 5.6}, false}};
  for (const auto& r : rows) {
    RowDragPointerState s(QPointF(100, 50));
    s.move(QPointF(100, 50) + r.move);
    std::optional<QPointF> started;
    s.accepted([&](QPointF at) { started = at; });
    EXPECT_EQ(started.has_value(), r.starts) << r.move.x() << "," << r.move.y();
    if (started) {
      EXPECT_EQ(*started, QPointF(100, 50));  // from the down position
    }
  }
}

TEST(RowDrag, RecognizerStartsOneDragFromTheDownPosition) {
  testing::TestWindow window;
  auto* row = window.place(new QWidget, QRect(0, 0, 300, 40));
  std::vector<QPointF> starts;
  new RowDragGestureRecognizer(row, [&](QPointF at) { starts.push_back(at); });
  toolkit::testing::press(row, {20, 20});
  toolkit::testing::move(row, {26, 20}, Qt::LeftButton);
  toolkit::testing::move(row, {28, 20}, Qt::LeftButton);  // exactly 8: not yet
  EXPECT_TRUE(starts.empty());
  toolkit::testing::move(row, {40, 25}, Qt::LeftButton);
  // The first start dropped the button's state, and without a new press this move has nothing to
  // feed, so the count stays at 1.
  toolkit::testing::move(row, {60, 25}, Qt::LeftButton);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], QPointF(20, 20));
  toolkit::testing::release(row, {60, 25});
}

TEST(RowDrag, EndFlightRemovesTheFlightAndClearsTheFlagWhileTheRowIsShown) {
  testing::TestWindow window;
  auto* row = window.place(new QWidget, QRect(0, 0, 300, 40));
  LayerDragRowState state(row);
  QPointer<QWidget> flight = window.place(new QWidget, QRect(0, 100, 300, 40));
  state.beginFlight(flight);
  state.endFlight();
  EXPECT_FALSE(state.inFlight());
  EXPECT_FALSE(flight->isVisible());
  // A null flight still sets the flag, which leaves the row's visibility as the only thing tested.
  state.beginFlight(nullptr);
  row->hide();
  state.endFlight();
  EXPECT_TRUE(state.inFlight());  // the row is gone from the screen: nothing to clear
}

}  // namespace
}  // namespace kestrune
