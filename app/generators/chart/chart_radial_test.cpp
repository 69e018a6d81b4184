/*
 * Checks the round charts by their shapes rather than by pixels: the tests make data and a frame
 * by hand, call buildRadial or chartArcBand, and compare inks, positions, bounds and points inside
 * a path. The shared square plot has radius 100 around (110, 110) and the text size is 10, so
 * expected distances read as percentages of the radius. Where a test passes no style the default
 * applies, whose thickness of 0.35 shows in the expected hole radius of 65.
 */
#include "app/generators/chart/chart_radial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrune {
namespace {

using Values = std::vector<std::optional<double>>;
constexpr double kPi = std::numbers::pi;

// Without a max the scale is left to ChartData, and the gauge test then sees 100 at the end of the
// axis.
ChartData seriesOf(Values values, std::optional<double> max = std::nullopt) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < values.size(); ++i) labels.push_back("L" + std::to_string(i));
  return ChartData::fit(labels, {ChartSeries{"S", std::move(values)}}, max).data;
}

// The canvas repeats the left and top margins on the right and bottom: the square plot from 10 to
// 210 gives a canvas of 220 by 220.
ChartFrame chartRadialFrameWith(toolkit::Rect plot, double textSize = 10) {
  ChartFrame frame;
  frame.plot = plot;
  frame.textSize = textSize;
  frame.size = {plot.right + plot.left, plot.bottom + plot.top};
  frame.unit = std::min(frame.size.width, frame.size.height);
  return frame;
}

template <typename T>
std::vector<T> all(const std::vector<ChartShape>& shapes) {
  std::vector<T> out;
  for (const ChartShape& s : shapes)
    if (const auto* t = std::get_if<T>(&s)) out.push_back(*t);
  return out;
}

// There is one metric per contour, which tells a disc, 1, from a ring of two circles, 2.
std::size_t contours(const toolkit::Path& path) { return path.computeMetrics().size(); }

const toolkit::Rect kSquare = toolkit::Rect::fromLTWH(10, 10, 200, 200);  // centre (110, 110), S 200

TEST(Pie, ZeroAndNegativeValuesLeaveNoSliceAndNoLabel) {
  const auto shapes = buildRadial(ChartKind::pie, seriesOf({30, 0, -5, 70}), {}, chartRadialFrameWith(kSquare));
  const auto slices = all<ChartPathShape>(shapes);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].series, 0);
  EXPECT_EQ(slices[1].series, 3);
  const auto labels = all<ChartTextShape>(shapes);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "30");
  EXPECT_EQ(labels[0].ink, ChartInk::onSeries);
  EXPECT_EQ(labels[1].series, 3);
  // The first slice starts at twelve o'clock and turns clockwise: its label stands right of the
  // centre, at 0.62 R along the middle of its sweep.
  const double mid = -kPi / 2 + 0.3 * kPi;
  EXPECT_NEAR(labels[0].position.dx, 110 + 62 * std::cos(mid), 1e-9);
  EXPECT_NEAR(labels[0].position.dy, 110 + 62 * std::sin(mid), 1e-9);
  // No gap: the second slice's label sits in the middle of the rest of the turn.
  const double second = -kPi / 2 + 0.6 * kPi + 0.7 * kPi;
  // In that angle 0.6 pi is the whole first sweep and 0.7 pi is half of the second.
  EXPECT_NEAR(labels[1].position.dx, 110 + 62 * std::cos(second), 1e-9);
  EXPECT_TRUE(slices[0].path.contains({140, 80}));   // upper right
  EXPECT_FALSE(slices[0].path.contains({80, 140}));  // lower left belongs to the other slice
  EXPECT_TRUE(slices[1].path.contains({80, 140}));
}

TEST(Pie, OneValueIsAWholeDiscOrRing) {
  const auto disc = all<ChartPathShape>(buildRadial(ChartKind::pie, seriesOf({5}), {}, chartRadialFrameWith(kSquare)));
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(contours(disc[0].path), 1u);
  EXPECT_EQ(disc[0].path.fillType(), toolkit::PathFillType::evenOdd);
  EXPECT_TRUE(disc[0].path.contains({110, 110}));
  const auto ring = all<ChartPathShape>(buildRadial(ChartKind::donut, seriesOf({5}), {}, chartRadialFrameWith(kSquare)));
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(contours(ring[0].path), 2u);
  EXPECT_FALSE(ring[0].path.contains({110, 110}));
  // The default hole radius is 65, so a point 90 above the centre lies in the band.
  EXPECT_TRUE(ring[0].path.contains({110, 110 - 90}));
  EXPECT_TRUE(buildRadial(ChartKind::pie, seriesOf({0, -1, std::nullopt}), {}, chartRadialFrameWith(kSquare)).empty());
  // Each value is finite, but their sum overflows to infinity and gives no slices.
  EXPECT_TRUE(buildRadial(ChartKind::pie, seriesOf({1.7e308, 1.7e308}), {}, chartRadialFrameWith(kSquare)).empty());
}

TEST(Pie, AThinDonutPutsItsLabelsInTheHole) {
  ChartStyleSpec style;
  style.thickness = 0.05;
  const auto labels = all<ChartTextShape>(buildRadial(ChartKind::donut, seriesOf({1, 1}), style, chartRadialFrameWith(kSquare)));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].ink, ChartInk::label);
  const double h = 0.95 * 100;
  // The band is 5 wide against a limit of 16, so the label stands 1.2 text sizes, 12, inside the
  // hole radius of 95.
  EXPECT_NEAR(std::hypot(labels[0].position.dx - 110, labels[0].position.dy - 110), h - 12, 1e-9);
  ChartStyleSpec thick;
  thick.thickness = 0.5;
  const auto inBand = all<ChartTextShape>(buildRadial(ChartKind::donut, seriesOf({1, 1}), thick, chartRadialFrameWith(kSquare)));
  EXPECT_EQ(inBand[0].ink, ChartInk::onSeries);
  // Thickness 0.5 makes the hole 50, and the middle of the band from 50 to 100 is 75.
  EXPECT_NEAR(std::hypot(inBand[0].position.dx - 110, inBand[0].position.dy - 110), 75, 1e-9);
}

TEST(Pie, SlicesBelowFifteenDegreesHaveNoLabel) {
  // 14 and 15 degrees of a whole turn, the rest in the other slice.
  for (const auto& [degrees, labelled] : std::vector<std::pair<double, bool>>{{14, false}, {15, true}}) {
    // The two sweeps are 0.244 and 0.262 radians, on either side of the 0.25 limit; the other
    // slice is labelled in both cases.
    const auto labels = all<ChartTextShape>(
        buildRadial(ChartKind::pie, seriesOf({degrees, 360 - degrees}), {}, chartRadialFrameWith(kSquare)));
    EXPECT_EQ(labels.size(), labelled ? 2u : 1u) << degrees;
  }
}

TEST(RadialBar, RingsShareTheRadiusByThePitch) {
  ChartStyleSpec style;
  style.thickness = 1;
  const auto shapes = buildRadial(ChartKind::radialBar, seriesOf({10, 20, 30, 40, 50, 60, 70, 80, 90}), style,
                                  chartRadialFrameWith(kSquare));
  std::vector<ChartPathShape> tracks;
  for (const auto& p : all<ChartPathShape>(shapes))
    if (p.ink == ChartInk::track) tracks.push_back(p);
  ASSERT_EQ(tracks.size(), 8u);  // at most eight
  // At full thickness the eight pitches fill the radius of 100, 12.5 each; the ninth value gets no
  // ring.
  const double pitch = 200.0 / 16;
  EXPECT_NEAR(tracks[0].strokeWidth, 0.72 * pitch, 1e-9);
  EXPECT_NEAR(tracks[0].path.getBounds().width() / 2, 100 - pitch / 2, 1e-9);
  EXPECT_NEAR(tracks[7].path.getBounds().width() / 2, 100 - 7.5 * pitch, 1e-9);

  style.thickness = 0.1;
  const auto crowded = all<ChartPathShape>(
      buildRadial(ChartKind::radialBar, seriesOf({10, 20, 30, 40, 50, 60, 70, 80}), style, chartRadialFrameWith(kSquare)));
  double innermost = 1e9;
  for (const auto& p : crowded)
    if (p.ink == ChartInk::track) innermost = std::min(innermost, p.path.getBounds().width() / 2);
  // The pitch falls to 19 / 8 = 2.375, which leaves the innermost ring at 100 - 7.5 * 2.375 =
  // 82.2.
  EXPECT_GT(innermost, 80);  // the rings crowd towards the outside
}

TEST(ProgressRing, AValueAboveTheMaxIsAClosedRingWithItsNumber) {
  const auto shapes = buildRadial(ChartKind::progressRing, seriesOf({150}), {}, chartRadialFrameWith(kSquare));
  const auto paths = all<ChartPathShape>(shapes);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].ink, ChartInk::track);
  EXPECT_TRUE(paths[0].stroke);
  EXPECT_EQ(paths[1].ink, ChartInk::series);
  EXPECT_EQ(contours(paths[1].path), 2u);  // the closed ring
  const auto texts = all<ChartTextShape>(shapes);
  ASSERT_EQ(texts.size(), 2u);
  // The number shows the value itself, not the share clamped to the maximum.
  EXPECT_EQ(texts[0].text, "150");
  EXPECT_EQ(texts[0].weight, 700);
  EXPECT_EQ(texts[1].text, "L0");
  const double q = 100 - 35;
  EXPECT_NEAR(texts[0].fontSize, 0.45 * q, 1e-9);
  EXPECT_NEAR(texts[1].position.dy, 110 + 0.42 * q, 1e-9);
}

TEST(Gauge, AZeroValueShowsTheTrackTheNumberAndTheEnds) {
  ChartStyleSpec style;
  style.showAxis = true;
  const auto shapes = buildRadial(ChartKind::gauge, seriesOf({0}), style, chartRadialFrameWith(toolkit::Rect::fromLTWH(0, 0, 300, 150)));
  const auto paths = all<ChartPathShape>(shapes);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].ink, ChartInk::track);
  const auto band = paths[0].path.getBounds();
  // The base line is at 120, which leaves the lowest 30 of the plot for the end labels.
  EXPECT_LT(band.bottom, 150);
  EXPECT_NEAR(band.width(), 2 * 120, 1);  // R = min(150, 150 / 1.25)
  std::vector<std::string> texts;
  for (const auto& t : all<ChartTextShape>(shapes)) texts.push_back(t.text);
  // The order is that of the pushes: both ends of the axis, then the big number and its caption,
  // which appear although a zero value draws no band.
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "100", "0", "L0"}));
}

TEST(ArcBand, CornersFollowTheCornerFraction) {
  const toolkit::Offset c{0, 0};
  // Square ends: the start edge runs straight from the inner to the outer radius.
  const toolkit::Path square = chartArcBand(c, 0, 50, 0, kPi, 20);
  // The two points lie half a unit off the start edge, one near each rim, just where rounding
  // takes the corners away.
  EXPECT_TRUE(square.contains({59, 0.5}));
  EXPECT_TRUE(square.contains({41, 0.5}));
  // Half-round ends on a half turn: the corners of radius T/2 cut the band's square corners.
  const toolkit::Path round = chartArcBand(c, 1, 50, 0, kPi, 20);
  EXPECT_FALSE(round.contains({59, 0.5}));
  EXPECT_FALSE(round.contains({41, 0.5}));
  EXPECT_TRUE(round.contains({50, 5}));
  EXPECT_NEAR(round.getBounds().bottom, 60, 1e-6);
  // A short band keeps smaller corners, within its length.
  const toolkit::Path shortBand = chartArcBand(c, 1, 50, 0, 0.1, 20);
  const toolkit::Rect b = shortBand.getBounds();
  EXPECT_GT(b.width(), 15);
  // This point lies in the middle of the 0.1 sweep, where corners held to a radius of about 2.1
  // leave the band whole.
  EXPECT_TRUE(shortBand.contains({50, 2.5}));
  // A whole turn is a ring of two circles.
  EXPECT_EQ(contours(chartArcBand(c, 1, 50, 1, 2 * kPi, 20)), 2u);
}

TEST(Radial, NothingWithoutAPlotOrSeries) {
  EXPECT_TRUE(buildRadial(ChartKind::pie, seriesOf({1}), {}, chartRadialFrameWith(toolkit::Rect{})).empty());
  EXPECT_TRUE(buildRadial(ChartKind::gauge, ChartData{}, {}, chartRadialFrameWith(kSquare)).empty());
  // An empty series list ends in buildRadial, while a series holding only absent values ends in
  // the method for the kind, so both exits need a case.
  EXPECT_TRUE(buildRadial(ChartKind::progressRing, seriesOf({std::nullopt}), {}, chartRadialFrameWith(kSquare)).empty());
  EXPECT_TRUE(buildRadial(ChartKind::radialBar, seriesOf({std::nullopt, std::nullopt}), {}, chartRadialFrameWith(kSquare)).empty());
}

}  // namespace
}  // namespace kestrune
