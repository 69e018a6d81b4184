/*
 * Checks the geometry of the cartesian charts by building them from small value lists and
 * inspecting the resulting shapes. Helpers make labelled data, lay out a frame and filter the
 * shapes by type or ink, keeping their order. The tests use that order: grid lines run from the
 * lowest tick upwards, so a chosen line can serve as the zero reference for the bars. Sizes are
 * compared with each other instead of fixed pixel positions, which leaves the layout's margins
 * free to change.
 */
#include "app/generators/chart/chart_cartesian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrune {
namespace {

using Values = std::vector<std::optional<double>>;

std::vector<std::string> labelsOf(std::size_t n) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < n; ++i) labels.push_back("Q" + std::to_string(i + 1));
  return labels;
}

// The first series sets the number of labels, and fitting cuts or pads the others to it. Series
// are named S1, S2 and so on from the list's size before each insertion.
ChartData dataOf(std::vector<Values> series) {
  std::vector<ChartSeries> list;
  for (auto& v : series) list.push_back({"S" + std::to_string(list.size() + 1), std::move(v)});
  const std::size_t n = list.empty() ? 0 : list.front().values.size();
  return ChartData::fit(labelsOf(n), std::move(list), std::nullopt).data;
}

struct Built {
  std::vector<ChartShape> shapes;
  // Copies the shapes of one variant type in drawing-list order. Returning by value lets callers
  // use the result after a temporary Built is gone.
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const ChartShape& s : shapes)
      if (const auto* t = std::get_if<T>(&s)) out.push_back(*t);
    return out;
  }
  std::vector<ChartPathShape> grid() const {
    std::vector<ChartPathShape> out;
    for (const auto& p : all<ChartPathShape>())
      if (p.ink == ChartInk::grid) out.push_back(p);
    return out;
  }
};

// The legend is switched off whatever style is passed, so it takes no room from the plot in these
// small canvases.
Built build(ChartKind kind, const ChartData& data, ChartStyleSpec style = {}, toolkit::Size size = {300, 200}) {
  style.legend = ChartLegend::off;
  return {buildCartesian(kind, data, style, layoutChartFrame({}, size, style))};
}

TEST(Cartesian, PositiveBarsRiseFromTheZeroLineOnFiveGridLines) {
  ChartStyleSpec style;
  style.showAxis = true;
  const Built chart = build(ChartKind::bar, dataOf({{3, 40, 87}}), style);
  const auto grid = chart.grid();
  ASSERT_EQ(grid.size(), 5u);
  std::vector<std::string> axis;
  for (const auto& t : chart.all<ChartTextShape>())
    if (t.anchor == ChartAnchor::centerRight) axis.push_back(t.text);
  EXPECT_EQ(axis, (std::vector<std::string>{"0", "25", "50", "75", "100"}));
  // The lowest tick is 0 here, so the first grid line is the zero line and the last one stands for
  // 100.
  const double zeroY = grid.front().path.getBounds().top;
  const double topY = grid.back().path.getBounds().top;
  const auto bars = chart.all<ChartRRectShape>();
  ASSERT_EQ(bars.size(), 3u);
  for (const auto& bar : bars) {
    EXPECT_NEAR(bar.rrect.bottom(), zeroY, 1e-9);
    EXPECT_GT(bar.rrect.tl.x, 0);  // rounded at the value end
    EXPECT_EQ(bar.rrect.bl.x, 0);
    EXPECT_EQ(bar.gradientTurn, 0);
  }
  // 87 on a scale of 0 to 100 ends 87 percent of the way from the zero line to the top line.
  EXPECT_NEAR(bars[2].rrect.top(), zeroY + (topY - zeroY) * 0.87, 1e-9);
  // One series: each group is one bar of the group's width.
  const double slot = (bars[1].rrect.left() - bars[0].rrect.left());
  // Neighbouring single bars start one slot apart, so the difference of their left edges is the
  // slot width; the default bar gap leaves 70 percent of it.
  EXPECT_NEAR(bars[0].rrect.width(), 0.7 * slot, 1e-9);
}

TEST(Cartesian, NegativeBarsHangBelowZeroWithTheirLabelsBelow) {
  const Built chart = build(ChartKind::bar, dataOf({{-12, 40}}));
  const auto bars = chart.all<ChartRRectShape>();
  ASSERT_EQ(bars.size(), 2u);
  const auto grid = chart.grid();
  ASSERT_EQ(grid.size(), 4u);  // -20, 0, 20, 40
  // With -20 as the lowest tick, zero is the second grid line.
  const double zeroY = grid[1].path.getBounds().top;
  EXPECT_NEAR(bars[0].rrect.top(), zeroY, 1e-9);
  EXPECT_GT(bars[0].rrect.bottom(), zeroY);
  EXPECT_GT(bars[0].rrect.bl.x, 0);
  EXPECT_EQ(bars[0].rrect.tl.x, 0);
  EXPECT_DOUBLE_EQ(bars[0].gradientTurn, std::numbers::pi);
  const auto values = chart.all<ChartTextShape>();
  const auto negative = std::find_if(values.begin(), values.end(), [](const auto& t) { return t.text == "-12"; });
  ASSERT_NE(negative, values.end());
  EXPECT_EQ(negative->anchor, ChartAnchor::topCenter);
  // A larger y is lower on the canvas, so the label starts beneath the bar's end.
  EXPECT_GT(negative->position.dy, bars[0].rrect.bottom());

  const Built across = build(ChartKind::barHorizontal, dataOf({{-12, 40}}));
  const auto horizontal = across.all<ChartRRectShape>();
  EXPECT_DOUBLE_EQ(horizontal[0].gradientTurn, -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(horizontal[1].gradientTurn, std::numbers::pi / 2);
  EXPECT_GT(horizontal[0].rrect.tl.x, 0);  // the left end of a negative bar
  EXPECT_GT(horizontal[1].rrect.tr.x, 0);
  EXPECT_LT(horizontal[0].rrect.top(), horizontal[1].rrect.top());  // the first label on top
}

// With a corner radius of 1, half the width would be the radius, but 0.5 on a scale reaching at
// least 100 makes a bar shorter than that, so its length must win.
TEST(Cartesian, AShortBarIsRoundedByItsLength) {
  ChartStyleSpec style;
  style.cornerRadius = 1;
  const auto bars = build(ChartKind::bar, dataOf({{0.5, 100}}), style).all<ChartRRectShape>();
  const double length = bars[0].rrect.height();
  EXPECT_LT(length, bars[0].rrect.width() / 2);
  EXPECT_NEAR(bars[0].rrect.tl.x, length, 1e-9);
}

// The gap splits 4, absent, 6, 8 into a lone point and a pair, giving one dot and one stroke.
// Markers are off at first so that no other series paths are counted.
TEST(Cartesian, RunsOfALineSplitAtAbsentValues) {
  ChartStyleSpec style;
  style.markers = false;
  style.showValues = false;
  const Built chart = build(ChartKind::line, dataOf({{4, std::nullopt, 6, 8}}), style);
  const auto paths = chart.all<ChartPathShape>();
  std::vector<ChartPathShape> series;
  for (const auto& p : paths)
    if (p.ink == ChartInk::series) series.push_back(p);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_FALSE(series[0].stroke);  // the lone point is a dot even without markers
  EXPECT_TRUE(series[1].stroke);
  EXPECT_TRUE(series[1].roundCap);
  // Two points are joined straight: the path's bounds are the segment's.
  const auto bounds = series[1].path.getBounds();
  EXPECT_GT(bounds.width(), 0);
  EXPECT_GT(bounds.height(), 0);

  style.markers = true;
  const Built area = build(ChartKind::area, dataOf({{4, 2, 6, 8}}), style);
  const auto areaPaths = area.all<ChartPathShape>();
  std::vector<ChartPathShape> own;
  for (const auto& p : areaPaths)
    if (p.ink == ChartInk::series) own.push_back(p);
  // Four unbroken values form a single run: its fill comes first, then its stroke, then one dot
  // for each point.
  ASSERT_EQ(own.size(), 6u);  // fill, line, four markers
  EXPECT_FALSE(own[0].stroke);
  EXPECT_DOUBLE_EQ(own[0].opacity, 0.35);
  EXPECT_TRUE(own[1].stroke);
}

// Path lengths tell curves from straight lines: any detour between the same points is longer than
// the polyline.
TEST(Cartesian, CurvesAreSmoothOnlyThroughMoreThanTwoPoints) {
  auto lengthOf = [](const toolkit::Path& path) { return path.computeMetrics().begin()->length(); };
  const std::vector<toolkit::Offset> points = {{0, 0}, {10, 10}, {20, 0}, {30, 10}};
  const double polyline = lengthOf(pathThrough(points, false));
  // Each of the three segments spans 10 by 10, so its length is the square root of 200 and the
  // whole is about 42.4.
  EXPECT_NEAR(polyline, 3 * std::sqrt(200.0), 1e-6);
  EXPECT_GT(lengthOf(pathThrough(points, true)), polyline + 0.5);  // curved between the same points
  const std::vector<toolkit::Offset> two = {{0, 0}, {30, 40}};
  // Two points stay straight even when smoothing is asked for: 30 across and 40 down is exactly
  // 50.
  EXPECT_NEAR(lengthOf(pathThrough(two, true)), 50, 1e-6);
  const toolkit::Rect bounds = pathThrough(points, true).getBounds();
  EXPECT_NEAR(bounds.left, 0, 1e-9);
  EXPECT_NEAR(bounds.right, 30, 1e-9);
}

TEST(Cartesian, ALowerValueIsLabelledBelowItsPointWhenThereIsRoom) {
  auto anchorOf = [](const Built& chart, const std::string& text) {
    const auto texts = chart.all<ChartTextShape>();
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == text; });
    EXPECT_NE(it, texts.end()) << text;
    // EXPECT does not leave the lambda, so a missing text must not be dereferenced. The centre
    // anchor is returned instead, which none of the checks below expects.
    return it == texts.end() ? ChartAnchor::center : it->anchor;
  };
  const Built roomy = build(ChartKind::line, dataOf({{5}, {9}}));  // a scale of 0..10
  EXPECT_EQ(anchorOf(roomy, "5"), ChartAnchor::topCenter);
  EXPECT_EQ(anchorOf(roomy, "9"), ChartAnchor::bottomCenter);
  // Near the bottom there is no room below; a value above the others goes above too.
  const Built low = build(ChartKind::line, dataOf({{1, 40}, {9, 10}}));
  EXPECT_EQ(anchorOf(low, "1"), ChartAnchor::bottomCenter);
  EXPECT_EQ(anchorOf(low, "40"), ChartAnchor::bottomCenter);
  EXPECT_EQ(anchorOf(low, "10"), ChartAnchor::topCenter);
}

// Forty slots across 200 units are at most 5 wide, too narrow for a label each. The stride is read
// from the second label drawn, and the rest must follow it: a second label of Q8, say, means k = 7
// and then Q15.
TEST(Cartesian, CategoryLabelsAreThinnedOnANarrowCanvas) {
  Values many(40, 1.0);
  const Built chart = build(ChartKind::bar, dataOf({many}), {}, {200, 150});
  std::vector<std::string> categories;
  for (const auto& t : chart.all<ChartTextShape>())
    if (t.text.starts_with("Q")) categories.push_back(t.text);
  ASSERT_GT(categories.size(), 1u);
  ASSERT_LT(categories.size(), 40u);
  EXPECT_EQ(categories[0], "Q1");
  const int k = std::stoi(categories[1].substr(1)) - 1;
  for (std::size_t i = 0; i < categories.size(); ++i) EXPECT_EQ(categories[i], "Q" + std::to_string(1 + i * k));
}

TEST(Cartesian, NothingToDrawGivesNoShapes) {
  EXPECT_TRUE(build(ChartKind::bar, dataOf({{std::nullopt, std::nullopt}})).shapes.empty());
  // The canvas itself has an area, so this reaches a different early return from the chart without
  // values.
  EXPECT_TRUE(build(ChartKind::bar, dataOf({{1, 2}}), {}, {20, 20}).shapes.empty());  // the insets eat the plot
  // Values whose range overflows give no finite scale: nothing is drawn, and the walk ends.
  EXPECT_TRUE(build(ChartKind::line, dataOf({{-1.7e308, 1.7e308}})).shapes.empty());
  // Huge values alone are no obstacle: from zero to 1e308 still fits a double, unlike the span of
  // 3.4e308 above.
  EXPECT_FALSE(build(ChartKind::line, dataOf({{1e308, 5e307}})).shapes.empty());
}

// The mix of a negative and a seven-digit value makes wide axis and value labels in all four
// kinds. Only the anchor positions are checked against the 300 by 200 canvas, not the full extent
// of each text.
TEST(Cartesian, TextsStayInsideTheCanvas) {
  ChartStyleSpec style;
  style.showAxis = true;
  for (ChartKind kind : {ChartKind::bar, ChartKind::barHorizontal, ChartKind::line, ChartKind::area}) {
    for (const auto& t : build(kind, dataOf({{-5, 1000000, 3}}), style).all<ChartTextShape>()) {
      EXPECT_GE(t.position.dx, 0);
      EXPECT_LE(t.position.dx, 300);
      EXPECT_GE(t.position.dy, 0);
      EXPECT_LE(t.position.dy, 200);
    }
  }
}

}  // namespace
}  // namespace kestrune
