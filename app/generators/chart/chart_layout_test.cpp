/*
 * Checks the frame layout, the chart text helpers and the choice of legend entries. Most frame
 * tests use a 300 by 200 canvas, where the margin is 8, the inner rectangle runs from (8, 8) to
 * (292, 192) and the text size is 8.4. Expected positions are worked out from these numbers with
 * the same row and gap factors as the layout, so changing a factor there means changing it here.
 * Text widths are measured, not written down, which keeps the tests independent of exact font
 * metrics.
 */
#include "app/generators/chart/chart_layout.h"

#include <gtest/gtest.h>

#include <set>

#include "app/generators/chart/chart_geometry_builder.h"
#include "app/generators/chart/chart_text.h"

namespace kestrune {
namespace {

// A default style that differs only in the legend's place.
ChartStyleSpec legendAt(ChartLegend legend) {
  ChartStyleSpec s;
  s.legend = legend;
  return s;
}

// The pointers lead into `frame.shapes`, so the frame must outlive the result and stay unchanged.
std::vector<const ChartTextShape*> labelsOf(const ChartFrame& frame) {
  std::vector<const ChartTextShape*> out;
  for (const ChartShape& shape : frame.shapes)
    if (const auto* text = std::get_if<ChartTextShape>(&shape)) out.push_back(text);
  return out;
}

TEST(ChartFrame, TextSizeAndMarginGrowWithTheShortestSide) {
  const ChartFrame frame = layoutChartFrame({}, {300, 200}, ChartStyleSpec{});
  EXPECT_DOUBLE_EQ(frame.textSize, 8.4);
  EXPECT_DOUBLE_EQ(frame.unit, 200);
  // With no entries the plot is the whole inner rectangle: the margin 0.04 x 200 = 8 is taken off
  // each side.
  EXPECT_EQ(frame.plot, toolkit::Rect::fromLTRB(8, 8, 292, 192));
  EXPECT_TRUE(frame.shapes.empty());
  EXPECT_DOUBLE_EQ(layoutChartFrame({}, {100, 100}, ChartStyleSpec{}).textSize, 8);  // the minimum
  ChartStyleSpec big;
  big.textScale = 2;
  EXPECT_DOUBLE_EQ(layoutChartFrame({}, {300, 200}, big).textSize, 16.8);
  // An off legend takes no room even with entries.
  EXPECT_EQ(layoutChartFrame({"a", "b"}, {300, 200}, legendAt(ChartLegend::off)).plot, frame.plot);
}

TEST(ChartFrame, ABottomLegendCentresItsItemsBelowThePlot) {
  const ChartFrame frame = layoutChartFrame({"North", "South"}, {300, 200}, legendAt(ChartLegend::bottom));
  const double a = 8.4, d = 1.6 * a, e = 1.1 * a;
  // Two items of two shapes each, in the order swatch, label, swatch, label.
  ASSERT_EQ(frame.shapes.size(), 4u);
  const auto& swatch = std::get<ChartRRectShape>(frame.shapes[0]);
  const auto& label = std::get<ChartTextShape>(frame.shapes[1]);
  const auto& second = std::get<ChartRRectShape>(frame.shapes[2]);
  EXPECT_EQ(second.series, 1);
  EXPECT_EQ(swatch.ink, ChartInk::series);
  EXPECT_NEAR(swatch.rrect.width(), 0.8 * a, 1e-9);
  // The corner radius is a quarter of the swatch's side: 0.25 x 0.8a = 0.2a.
  EXPECT_NEAR(swatch.rrect.tl.x, 0.2 * a, 1e-9);
  // Both items fit in one row, which ends at the inner bottom edge of 192, so its centre lies half
  // a row higher, at 185.28.
  const double y = 192 - d + d / 2;
  EXPECT_NEAR(swatch.rrect.rect.center().dy, y, 1e-9);
  EXPECT_EQ(label.anchor, ChartAnchor::centerLeft);
  EXPECT_EQ(label.ink, ChartInk::label);
  EXPECT_EQ(label.weight, 500);
  EXPECT_NEAR(label.position.dx, swatch.rrect.left() + 1.2 * a, 1e-9);
  // The limit comes from the inner width of 284, not from the label's own width, so short labels
  // get it too.
  EXPECT_NEAR(label.maxWidth, 284 - 1.2 * a, 1e-9);
  // The row is centred on the rect.
  const double w0 = 1.2 * a + measureChartText("North", "", a), w1 = 1.2 * a + measureChartText("South", "", a);
  EXPECT_NEAR(swatch.rrect.left(), 150 - (w0 + e + w1) / 2, 1e-9);
  EXPECT_NEAR(second.rrect.left(), swatch.rrect.left() + w0 + e, 1e-9);
  EXPECT_NEAR(frame.plot.bottom, 192 - d - 0.6 * a, 1e-9);

  const ChartFrame top = layoutChartFrame({"North", "South"}, {300, 200}, legendAt(ChartLegend::top));
  // The top legend mirrors the bottom one: the plot starts below the inner edge at 8, one row and
  // the 0.6a gap.
  EXPECT_NEAR(top.plot.top, 8 + d + 0.6 * a, 1e-9);
  EXPECT_NEAR(std::get<ChartRRectShape>(top.shapes[0]).rrect.rect.center().dy, 8 + d / 2, 1e-9);
}

TEST(ChartFrame, AWideRightLegendGetsAThirdOfTheWidthAndCutsItsLabels) {
  const std::string longEntry = "A rather long legend entry that does not fit";
  const ChartFrame frame = layoutChartFrame({longEntry, "B"}, {300, 200}, legendAt(ChartLegend::right));
  // The long entry is wider than the cap, so the legend takes 0.35 x 284 = 99.4. The swatches
  // start at 192.6, labels get 89.32 and the plot ends at 183.36.
  const double a = 8.4, g = 0.35 * 284, d = 1.6 * a;
  const auto& swatch = std::get<ChartRRectShape>(frame.shapes[0]);
  EXPECT_NEAR(swatch.rrect.left(), 292 - g, 1e-9);
  EXPECT_NEAR(swatch.rrect.rect.center().dy, 100 - d + d / 2, 1e-9);  // two items centred
  const auto labels = labelsOf(frame);
  EXPECT_NEAR(labels[0]->maxWidth, g - 1.2 * a, 1e-9);
  EXPECT_NEAR(frame.plot.right, 292 - g - 1.1 * a, 1e-9);
  // Builds the text with the limit the layout gave, to show that limit and paragraph work
  // together.
  const auto paragraph = buildChartParagraph(longEntry, "", Color::fromArgb(0xFF000000), 500, a, labels[0]->maxWidth);
  EXPECT_TRUE(paragraph->didExceedMaxLines());  // it ends in an ellipsis
  EXPECT_LE(paragraph->longestLine(), labels[0]->maxWidth + 1e-6);
}

TEST(ChartFrame, ABottomLegendHasAtMostThreeRows) {
  std::vector<std::string> entries;
  for (int i = 0; i < 12; ++i) entries.push_back("Long series name " + std::to_string(i));
  const ChartFrame frame = layoutChartFrame(entries, {300, 200}, legendAt(ChartLegend::bottom));
  // Items of a row get the identical centre from one computation, so counting distinct values
  // counts rows, with no tolerance needed.
  std::set<double> rows;
  for (const ChartShape& shape : frame.shapes)
    if (const auto* swatch = std::get_if<ChartRRectShape>(&shape)) rows.insert(swatch->rrect.rect.center().dy);
  EXPECT_EQ(rows.size(), 3u);
  // Fewer than 24 shapes means that some of the 12 entries were left out; the even count below
  // means that no swatch lost its label.
  EXPECT_LT(frame.shapes.size(), 2 * entries.size());
  EXPECT_EQ(frame.shapes.size() % 2, 0u);
  // Items that do not fit are left out from the first one on: the kept ones are a prefix.
  const auto labels = labelsOf(frame);
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->text, entries[i]);
}

TEST(ChartFrame, ALegendTallerThanTheCanvasLeavesNoPlot) {
  // The text size is at its minimum of 8. Even without their text, three items need 3 x 9.6 + 2 x
  // 8.8 = 46.4 of the 38.4 available, so there are at least two rows. These take 25.6 + 4.8 = 30.4
  // of a height of 18.4.
  const ChartFrame frame = layoutChartFrame({"a", "b", "c"}, {40, 20}, legendAt(ChartLegend::bottom));
  EXPECT_EQ(frame.plot, toolkit::Rect{});
}

TEST(ChartText, ClampsTextPositionsIntoTheCanvasOnly) {
  ChartTextShape left, below;
  left.position = {-12, 50};
  below.position = {40, 205};
  ChartRRectShape box;
  box.rrect = toolkit::RRect::fromRectXY(toolkit::Rect::fromLTRB(-20, -20, 10, 10), 0, 0);
  // Each text leaves the canvas on one axis: -12 moves to 0 and 205 to 200, while the other
  // coordinate stays. The box reaches outside as well but is no text, so it keeps its place, and
  // the order of the shapes is unchanged.
  const auto shapes = clampChartText({left, box, below}, {300, 200});
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(std::get<ChartTextShape>(shapes[0]).position, toolkit::Offset(0, 50));
  EXPECT_EQ(std::get<ChartRRectShape>(shapes[1]).rrect.left(), -20);
  EXPECT_EQ(std::get<ChartTextShape>(shapes[2]).position, toolkit::Offset(40, 200));
}

TEST(ChartText, ParagraphsAreOneLineAndMeasureTheirNaturalWidth) {
  // The bound of 50 is deliberately loose: it shows that a real width was measured without fixing
  // the font's metrics.
  const double natural = measureChartText("Quarterly revenue", "", 12);
  EXPECT_GT(natural, 50);
  const auto fitting = buildChartParagraph("Quarterly revenue", "", Color::fromArgb(0xFF336699), 700, 12, 1000);
  EXPECT_FALSE(fitting->didExceedMaxLines());
  EXPECT_EQ(fitting->computeLineMetrics().size(), 1u);
  EXPECT_GT(fitting->maxIntrinsicWidth(), natural);  // bolder than the measuring weight
  // A limit of 0 is raised to a width of 1, and the text still forms a single line instead of
  // breaking at the words.
  const auto none = buildChartParagraph("Quarterly revenue", "", Color::fromArgb(0xFF336699), 500, 12, 0);
  EXPECT_EQ(none->width(), 1);
  EXPECT_EQ(none->computeLineMetrics().size(), 1u);
}

TEST(ChartLegendEntries, DependOnTheKind) {
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) labels.push_back("L" + std::to_string(i));
  // The series have no values, which shows that the entries come from names and labels alone. Ten
  // labels exceed the eight that radial bars list, while a pie lists them all.
  const ChartData one = ChartData::fit(labels, {ChartSeries{"A", {}}}, std::nullopt).data;
  const ChartData two = ChartData::fit(labels, {ChartSeries{"A", {}}, ChartSeries{"B", {}}}, std::nullopt).data;
  EXPECT_TRUE(chartLegendEntries(ChartKind::bar, one).empty());
  EXPECT_EQ(chartLegendEntries(ChartKind::line, two), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(chartLegendEntries(ChartKind::pie, one), labels);
  EXPECT_EQ(chartLegendEntries(ChartKind::radialBar, one).size(), 8u);
  // Uses the data with two series, which would give a cartesian chart a legend, so the empty
  // result is due to the kind.
  for (ChartKind kind : {ChartKind::progressRing, ChartKind::gauge, ChartKind::pictograph})
    EXPECT_TRUE(chartLegendEntries(kind, two).empty());
}

}  // namespace
}  // namespace kestrune
