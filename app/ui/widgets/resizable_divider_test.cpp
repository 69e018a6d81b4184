/*
 * Sends synthetic pointer events to a divider in a test window and checks the drawn line, the
 * reported deltas and the number of drag ends. The fixture only records the callbacks and does not
 * move the divider, so local positions convert to steady global ones.
 */
#include "app/ui/widgets/resizable_divider.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using toolkit::testing::hover;
using toolkit::testing::leave;
using toolkit::testing::move;
using toolkit::testing::press;
using toolkit::testing::release;

// The member order matters: divider is initialised last because its initialiser uses window, and
// its callbacks write to deltas and ends.
struct ResizableDividerFixture {
  testing::TestWindow window{QSize(400, 300)};
  std::vector<double> deltas;
  int ends = 0;
  ResizableDivider* divider = window.place(new ResizableDivider({.onDrag = [this](double d) { deltas.push_back(d); },
                                                                 .onDragEnd = [this] { ++ends; }}),
                                           QRect(0, 150, 400, 4));
};

TEST(ResizableDivider, StripLineAndCursor) {
  ResizableDividerFixture f;
  EXPECT_EQ(f.divider->height(), 4);
  EXPECT_EQ(f.divider->cursor().shape(), Qt::SizeVerCursor);
  // The line is centred in the strip: (4 - 1) / 2 = 1.5.
  EXPECT_EQ(f.divider->lineRect(), QRectF(0, 1.5, 400, 1));
  const auto& p = testing::harnessPalette();
  EXPECT_EQ(f.divider->lineColor(), toQColor(p.border));
  hover(f.divider, {100, 2});
  // At 2 px thick the line starts at (4 - 2) / 2 = 1 and fills pixel rows 1 and 2, both sampled
  // below.
  EXPECT_EQ(f.divider->lineRect(), QRectF(0, 1, 400, 2));
  EXPECT_EQ(f.divider->lineColor(), toQColor(p.accent));
  const QImage img = toolkit::testing::grabImage(f.divider);
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {100, 1}, toQColor(p.accent)));
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {100, 2}, toQColor(p.accent)));
  leave(f.divider);
  EXPECT_EQ(f.divider->lineColor(), toQColor(p.border));
}

TEST(ResizableDivider, ReportsRawDeltasAndEndsOnce) {
  ResizableDividerFixture f;
  hover(f.divider, {100, 2});
  press(f.divider, {100, 2});
  move(f.divider, {100, 12}, Qt::LeftButton);
  move(f.divider, {100, 7}, Qt::LeftButton);
  move(f.divider, {100, -20}, Qt::LeftButton);
  EXPECT_TRUE(f.divider->dragging());
  // The y positions run 2, 12, 7, -20. The first delta is the full 10 px from the press, slop
  // included.
  EXPECT_EQ(f.deltas, (std::vector<double>{10, -5, -27}));
  EXPECT_EQ(f.ends, 0);
  release(f.divider, {100, -20});
  EXPECT_EQ(f.ends, 1);
  EXPECT_FALSE(f.divider->dragging());
  // Still over the strip: still thick; after leaving: thin.
  EXPECT_EQ(f.divider->lineRect().height(), 2);
  leave(f.divider);
  EXPECT_EQ(f.divider->lineRect().height(), 1);
}

TEST(ResizableDivider, DraggedLineStaysActiveAfterThePointerLeft) {
  ResizableDividerFixture f;
  press(f.divider, {100, 2});
  move(f.divider, {100, 40}, Qt::LeftButton);
  leave(f.divider);  // the pointer passes out of the strip while dragging
  // Leaving clears only the hover flag; the drag flag keeps the line thick until the release.
  EXPECT_EQ(f.divider->lineRect().height(), 2);
  EXPECT_EQ(f.divider->lineColor(), toQColor(testing::harnessPalette().accent));
  release(f.divider, {100, 40});
  EXPECT_EQ(f.ends, 1);
  EXPECT_EQ(f.divider->lineRect().height(), 1);
}

TEST(ResizableDivider, HorizontalMovesAreNotClaimed) {
  ResizableDividerFixture f;
  press(f.divider, {100, 2});
  // This is 80 px sideways but only 1 px along the drag axis, which stays within the slop.
  move(f.divider, {180, 3}, Qt::LeftButton);
  move(f.divider, {260, 2}, Qt::LeftButton);
  release(f.divider, {260, 2});
  EXPECT_TRUE(f.deltas.empty());
  EXPECT_EQ(f.ends, 0);
  EXPECT_FALSE(f.divider->dragging());
}

TEST(ResizableDivider, SetFlagsKeepsWhatIsNotGiven) {
  ResizableDividerFixture f;
  f.divider->setFlags(true, std::nullopt);
  f.divider->setFlags(std::nullopt, true);
  EXPECT_TRUE(f.divider->hovering());
  EXPECT_TRUE(f.divider->dragging());
  // With hover gone, the drag flag alone must keep the line at its active thickness.
  f.divider->setFlags(false, std::nullopt);
  EXPECT_TRUE(f.divider->dragging());
  EXPECT_EQ(f.divider->lineRect().height(), 2);
  f.divider->setFlags(std::nullopt, false);
  EXPECT_EQ(f.divider->lineRect().height(), 1);
}

}  // namespace
}  // namespace kestrune
