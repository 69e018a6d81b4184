/*
 * Builds property rows inside a 500 x 400 test window and checks their geometry, the text they
 * show, the pixels they paint and the callbacks they fire. Tests that read geometry call settle()
 * first, so that pending layout work is finished before a width or position is read. The window
 * and the clock live in the fixture, so each test starts with fresh ones. Expected coordinates are
 * mostly written as sums, such as 300 - 80, to show which column or gap they come from.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// The height is fixed but the width is just a minimum, so a row can stretch the box across its
// control column.
QWidget* box(int w, int h) {
  auto* b = new QWidget;
  b->setFixedHeight(h);
  b->setMinimumWidth(w);
  return b;
}

class RowsTest : public ::testing::Test {
 protected:
  // Moves the clock by 0 ms, so no time passes, then lets Qt handle its queue, which includes
  // posted layout requests.
  void settle() {
    clock.advance(0ms);
    QApplication::processEvents();
  }
  testing::TestWindow window{QSize(500, 400)};
  toolkit::VirtualClock clock;
};

TEST_F(RowsTest, ControlsLineUpAndLongLabelsAreCut) {
  auto* a = new PropertyRow("Angle", box(10, 20));
  auto* b = new PropertyRow("A label far longer than its column", box(10, 20));
  auto* tall = new PropertyRow("Tall", box(10, 50));
  auto* stack = window.place(new PropertyStack({a, b, tall}), QRect(10, 10, 300, 200));
  settle();
  for (auto* row : {a, b, tall}) {
    EXPECT_EQ(row->labelBox()->width(), 72);
    // 72 px of label plus the 8 px gap put the control at x = 80, whatever the label's length.
    EXPECT_EQ(row->child()->mapTo(row, QPoint(0, 0)).x(), 80);
    EXPECT_EQ(row->child()->width(), 300 - 80);
  }
  EXPECT_EQ(a->labelBox()->shownText(), "Angle");
  const QString cut = b->labelBox()->shownText();
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  // The full label has 34 characters, so a result under 30, ellipsis included, proves that text
  // was really dropped.
  EXPECT_LT(cut.size(), 30);
  // A short control keeps the row at 32 px; a taller one grows it.
  EXPECT_EQ(a->height(), 32);
  EXPECT_EQ(tall->height(), 50);
  // Rows 8 px apart, none above the first.
  EXPECT_EQ(a->mapTo(stack, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(b->mapTo(stack, QPoint(0, 0)).y(), 32 + 8);
  EXPECT_EQ(tall->mapTo(stack, QPoint(0, 0)).y(), 32 + 8 + 32 + 8);
  // The sum is 130: two gaps for three rows, and no space after the last one.
  EXPECT_EQ(stack->sizeHint().height(), 32 + 8 + 32 + 8 + 50);
}

TEST_F(RowsTest, AControlOfFixedSizeSitsAtTheStartOfItsColumn) {
  auto* control = new QWidget;
  control->setFixedSize(36, 20);
  auto* row = window.place(new PropertyRow("Loop", control), QRect(10, 10, 300, 32));
  settle();
  EXPECT_EQ(row->labelBox()->mapTo(row, QPoint(0, 0)), QPoint(0, 0));
  // The control keeps its own size instead of filling the column; (32 - 20) / 2 = 6 centres it
  // vertically.
  EXPECT_EQ(control->mapTo(row, QPoint(0, 0)), QPoint(80, 6));
  EXPECT_EQ(row->child(), control);
}

TEST_F(RowsTest, TrailingWidgetAndLabelTooltip) {
  auto* trailing = box(24, 24);
  // box() sets just a minimum width, so the width is fixed here to keep the layout from stretching
  // the trailing widget.
  trailing->setFixedWidth(24);
  auto* scrub = window.place(new PropertyScrub({.label = "Speed",
                                                .value = 12,
                                                .min = 0.0,
                                                .max = 100.0,
                                                .onChanged = [](double) {},
                                                .trailing = trailing,
                                                .tooltip = std::string("Frames per second")}),
                             QRect(10, 10, 300, 32));
  settle();
  // With a trailing widget the scrub input is 6 px plus its width narrower.
  EXPECT_EQ(scrub->scrub()->width(), 300 - 80 - 6 - 24);
  EXPECT_EQ(trailing->mapTo(scrub, QPoint(0, 0)).x(), 300 - 24);
  // The row's own label column already names the value, so the input must not draw the label
  // again.
  EXPECT_FALSE(scrub->scrub()->options().showLabel);
  EXPECT_EQ(scrub->scrub()->options().linearDrag, ScrubLinearDrag::automatic);
  ASSERT_TRUE(scrub->tooltip());
  EXPECT_EQ(scrub->tooltip()->message(), "Frames per second");
  // Without a suffix the bare number.
  EXPECT_EQ(scrubFormatValue(scrub->scrub()->displayValue(), 0, scrub->scrub()->options().suffix), "12");
}

TEST_F(RowsTest, GroupLabelInCapitalsAndValueRow) {
  auto* group = window.place(new PropertyGroupLabel("Camera Motion"), QRect(10, 10, 300, 20));
  EXPECT_EQ(group->shownText(), "CAMERA MOTION");
  auto* value = window.place(new PropertyValue("Size", "1920 x 1080 px"), QRect(10, 40, 300, 32));
  settle();
  EXPECT_EQ(value->shownValue(), "1920 x 1080 px");
  // Right-aligned: the text's pixels end at the row's right edge.
  const QImage shot = grabImage(value);
  const QColor bg = toQColor(testing::harnessPalette().base);
  bool inkNearRight = false;
  // Looks for text in the last 20 px of the row, between y = 8 and 23. A pixel counts as ink when
  // its colour is more than 40 away from the background.
  for (int x = 280; x < 300 && !inkNearRight; ++x) {
    for (int y = 8; y < 24; ++y) inkNearRight |= colorDistance(shot.pixelColor(x, y), bg) > 40;
  }
  EXPECT_TRUE(inkNearRight);
}

TEST_F(RowsTest, ToggleButtonReportsTheOppositeAndWaitsForTheOwner) {
  std::vector<bool> reported;
  auto* t = window.place(new PropertyToggleButton(0xE330, true, "Lock", [&](bool v) { reported.push_back(v); }),
                         QRect(10, 10, 32, 32));
  const auto& p = testing::harnessPalette();
  // A 14 px icon centred in 32 px starts at x = 9, so the pixel at (4, 16) shows the button's fill
  // and not the icon.
  EXPECT_TRUE(pixelNear(grabImage(t), {4, 16}, toQColor(p.accent), 2));
  click(t, {16, 16});
  EXPECT_EQ(reported, std::vector<bool>{false});
  // The tap reported false, yet value and fill stay on until setValue() is called.
  EXPECT_TRUE(t->value());
  EXPECT_TRUE(pixelNear(grabImage(t), {4, 16}, toQColor(p.accent), 2));
  t->setValue(false);
  EXPECT_TRUE(pixelNear(grabImage(t), {4, 16}, toQColor(KestruneDesignTokens::inputBackgroundOf(p)), 2));
  ASSERT_TRUE(t->tooltip());
  EXPECT_EQ(t->tooltip()->message(), "Lock");
  EXPECT_EQ(t->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(RowsTest, SegmentedAndSliderRowsWireTheirControls) {
  std::vector<int> chosen;
  PropertySegmentedOptions<int> so;
  so.label = "Quality";
  so.options = {1, 2, 4};
  so.value = 2;
  so.onChanged = [&](const int& v) { chosen.push_back(v); };
  so.labelOf = [](const int& v) { return std::to_string(v) + "x"; };
  auto* seg = window.place(new PropertySegmented<int>(so), QRect(10, 10, 300, 32));
  auto* slider = window.place(new PropertySliderRow({.label = "Exposure", .value = 0.5, .min = 0, .max = 1,
                                                     .decimals = 2, .onChanged = [](double) {}}),
                              QRect(10, 50, 300, 32));
  settle();
  EXPECT_EQ(seg->control()->height(), 32);
  EXPECT_EQ(seg->control()->segment(0)->label(), "1x");
  // Segment 2 stands for the value 4. The row starts at 2, so this click is a real change.
  click(seg->control()->segment(2), {10, 10});
  EXPECT_EQ(chosen, std::vector<int>{4});
  EXPECT_EQ(slider->slider()->options().inset, 0);
  EXPECT_TRUE(slider->slider()->valueField()->isVisibleTo(slider));
  EXPECT_FALSE(slider->slider()->header()->isVisibleTo(slider));
  // 0.50 reads back as 0.5, which is not whole, so both decimals stay; a value of 1 would show as
  // a bare 1.
  EXPECT_EQ(slider->slider()->valueField()->displayText(), "0.50");
  EXPECT_EQ(slider->slider()->mapTo(slider, QPoint(0, 0)).x(), 80);
}

}  // namespace
}  // namespace kestrune
