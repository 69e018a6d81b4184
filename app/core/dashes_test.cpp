#include "app/core/dashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

toolkit::Path line(double length) {
  toolkit::Path p;
  p.moveTo(0, 0);
  p.lineTo(length, 0);
  return p;
}

// A closed square contour of perimeter 4 * side.
toolkit::Path square(double side) {
  toolkit::Path p;
  p.moveTo(0, 0);
  p.lineTo(side, 0);
  p.lineTo(side, side);
  p.lineTo(0, side);
  p.close();
  return p;
}

struct Piece {
  double start, end;  // x range of a piece on a horizontal line
};

std::vector<double> pieceLengths(const toolkit::Path& p) {
  std::vector<double> out;
  for (const auto& m : p.computeMetrics()) out.push_back(m.length());
  return out;
}

TEST(DashPath, OpenLineTable) {
  struct Case {
    double dash, gap;
    std::vector<Piece> want;
  };
  const Case cases[] = {
      {3, 2, {{0, 3}, {5, 8}}},
      {4, 2, {{0, 4}, {6, 10}}},
      {4, -5, {{0, 4}, {4, 8}, {8, 10}}},  // a negative gap counts as none
  };
  for (const auto& c : cases) {
    const auto dashed = dashPath(line(10), c.dash, c.gap);
    const auto metrics = dashed.computeMetrics();
    ASSERT_EQ(metrics.size(), c.want.size()) << c.dash << "/" << c.gap;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const auto b = metrics[i].extractPath(0, metrics[i].length()).getBounds();
      EXPECT_NEAR(b.left, c.want[i].start, 1e-6);
      EXPECT_NEAR(b.right, c.want[i].end, 1e-6);
    }
  }
  const auto solid = line(10);
  EXPECT_EQ(dashPath(solid, 0, 2), solid);
  EXPECT_EQ(dashPath(solid, -1, 2), solid);
}

// The first test of this file to refuse a pattern: the refusal is logged once per process.
TEST(DashPath, PatternTooFineIsDrawnUndashed) {
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const auto long_ = line(1e6);
  EXPECT_EQ(dashPath(long_, 1e-6, 1e-6), long_);
  EXPECT_EQ(dashPath(long_, 1e-300, 0), long_);
  EXPECT_EQ(evenDashPath(square(1e5), 1e-4, 1e-4), square(1e5));
  EXPECT_LE(evenDotCentres(line(1e6), 1e-6).size(), static_cast<size_t>(kMaxDashPieces));
  toolkit::Logger::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("drawn undashed"), std::string::npos);
}

TEST(DashPath, PieceCountAtTheBound) {
  // Dash 1 and gap 1 on a line of length 2n need n pieces: the bound itself is still dashed,
  // one piece more is drawn undashed. Several contours count together.
  const double n = kMaxDashPieces;
  const auto atBound = dashPath(line(2 * n), 1, 1);
  EXPECT_EQ(atBound.computeMetrics().size(), static_cast<size_t>(kMaxDashPieces));
  const auto over = line(2 * n + 1);
  EXPECT_EQ(dashPath(over, 1, 1), over);
  toolkit::Path two = line(n);
  two.moveTo(0, 10);
  two.lineTo(n + 2, 10);
  EXPECT_EQ(dashPath(two, 1, 1), two);
}

TEST(EvenDashPath, ClosedContoursCloseThePattern) {
  // Perimeter 100.
  const auto ten = pieceLengths(evenDashPath(square(25), 6, 4));
  ASSERT_EQ(ten.size(), 10u);
  for (double l : ten) EXPECT_NEAR(l, 6, 1e-6);
  const auto nine = pieceLengths(evenDashPath(square(25), 7, 4));
  ASSERT_EQ(nine.size(), 9u);
  for (double l : nine) EXPECT_NEAR(l, 100.0 / 99 * 7, 1e-6);
  const auto dashedNine = evenDashPath(square(25), 7, 4);
  const auto second = dashedNine.computeMetrics()[1].getTangentForOffset(0);
  ASSERT_TRUE(second);
  EXPECT_NEAR(second->position.dx, 100.0 / 9, 1e-6);
  // Dots: 0.01 long, spaced by the gap alone.
  const auto dots = pieceLengths(evenDashPath(square(25), 99, 5, /*dots=*/true));
  ASSERT_EQ(dots.size(), 20u);
  EXPECT_NEAR(dots[0], 0.01, 1e-9);
  EXPECT_EQ(evenDashPath(square(25), 0, 0), square(25));
}

TEST(EvenDashPath, OpenContoursDashFromTheStart) {
  EXPECT_EQ(pieceLengths(evenDashPath(line(10), 3, 2)), (std::vector<double>{3, 3}));
}

TEST(EvenDotCentres, OpenAndClosed) {
  const auto open = evenDotCentres(line(10), 4);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_NEAR(open[0].x, 0, 1e-9);
  EXPECT_NEAR(open[1].x, 4, 1e-9);
  EXPECT_NEAR(open[2].x, 8, 1e-9);
  const auto closed = evenDotCentres(square(2.5), 4);  // perimeter 10: 2.5 rounds up to 3
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_NEAR(closed[1].x, 2.5, 1e-9);
  EXPECT_NEAR(closed[1].y, 10.0 / 3 - 2.5, 1e-9);
  // The side offset turns the tangent (1, 0) a quarter: (0, -1).
  const auto shifted = evenDotCentres(line(10), 5, 2);
  ASSERT_EQ(shifted.size(), 3u);
  EXPECT_NEAR(shifted[0].y, -2, 1e-9);
  EXPECT_TRUE(evenDotCentres(line(10), 0).empty());
}

}  // namespace
}  // namespace kestrune
