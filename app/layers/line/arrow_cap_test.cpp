#include "app/layers/line/arrow_cap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/layers/line/raster_probe_test.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::blank;
using testing::painted;

constexpr toolkit::Color kInk{0xFF2040E0};

// A probe in cap coordinates: `along` from the tip into the line, `across` along the normal.
struct Probe {
  double along, across;
};

struct CapCase {
  ArrowCap cap;
  std::vector<Probe> inside, outside;
};

TEST(ArrowCap, OutlinesAtFourDirections) {
  // L = 32, W = 24, line width 6, tip at the image centre.
  const CapCase cases[] = {
      {ArrowCap::triangle, {{24, 0}, {28, 8}, {31, -9}}, {{-3, 0}, {16, 9}, {16, -9}, {35, 0}}},
      // Two arms 6 wide from the tip to (32, +-12); nothing between them.
      {ArrowCap::openV, {{16, 6}, {16, -6}, {32, 12}, {-1.5, 0}}, {{24, 0}, {16, 11}, {-6, 0}}},
      // Radius 16 whatever the width.
      {ArrowCap::dot, {{0, 0}, {0, 14}, {-14, 0}, {10, -10}}, {{0, 18}, {13, 13}, {-18, 0}}},
      // Side 32 centred on the tip: its corners lie outside the dot.
      {ArrowCap::square, {{14, 14}, {-14, -14}, {14, -14}}, {{18, 0}, {0, -18}, {-18, 0}}},
      // Circumradius 16, vertex into the line, base 8 behind the tip.
      {ArrowCap::triangleNode, {{0, 0}, {11, 0}, {-6, 10}, {-6, -10}}, {{-10, 0}, {0, 12}, {18, 0}}},
  };
  const Point directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const Point tip{64, 64};
  for (const auto& c : cases) {
    for (const Point dir : directions) {
      // A longer direction vector must not change the cap.
      const Point given{dir.x * 7, dir.y * 7};
      const auto img = painted([&](toolkit::Canvas& canvas) {
        drawArrowCap(canvas, c.cap, kInk, tip, given, 32, 6, 24);
      });
      const Point n{-dir.y, dir.x};
      auto at = [&](Probe p) {
        return Point{tip.x + p.along * dir.x + p.across * n.x, tip.y + p.along * dir.y + p.across * n.y};
      };
      for (const Probe p : c.inside) {
        const Point q = at(p);
        EXPECT_GT(alphaAt(img, q.x, q.y), 200)
            << toString(c.cap) << " dir (" << dir.x << "," << dir.y << ") inside " << p.along << "," << p.across;
      }
      for (const Probe p : c.outside) {
        const Point q = at(p);
        EXPECT_EQ(alphaAt(img, q.x, q.y), 0)
            << toString(c.cap) << " dir (" << dir.x << "," << dir.y << ") outside " << p.along << "," << p.across;
      }
    }
  }
}

TEST(ArrowCap, OpenVArmsFollowTheLineWidth) {
  // A point 2.5 off an arm is covered by a 6 wide arm and not by a 2 wide one.
  const auto wide = painted([](toolkit::Canvas& c) { drawArrowCap(c, ArrowCap::openV, kInk, {20, 64}, {1, 0}, 80, 6, 60); });
  const auto thin = painted([](toolkit::Canvas& c) { drawArrowCap(c, ArrowCap::openV, kInk, {20, 64}, {1, 0}, 80, 2, 60); });
  // The upper arm runs from (20, 64) to (100, 94); (60, 79) lies on it, its normal is (-3, 8)/|..|.
  const double len = std::hypot(3.0, 8.0);
  const Point off{60 - 2.5 * 3 / len, 79 + 2.5 * 8 / len};
  EXPECT_GT(alphaAt(wide, off.x, off.y), 100);
  EXPECT_EQ(alphaAt(thin, off.x, off.y), 0);
  // A filled triangle does not depend on the line width.
  const auto a = painted([](toolkit::Canvas& c) { drawArrowCap(c, ArrowCap::triangle, kInk, {20, 64}, {1, 0}, 40, 1, 30); });
  const auto b = painted([](toolkit::Canvas& c) { drawArrowCap(c, ArrowCap::triangle, kInk, {20, 64}, {1, 0}, 40, 12, 30); });
  EXPECT_EQ(a, b);
}

TEST(ArrowCap, DrawsNothingWithoutDirectionOrLength) {
  struct Case {
    const char* what;
    ArrowCap cap;
    Point direction;
    double length;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"none", ArrowCap::none, {1, 0}, 16},
      {"zero direction", ArrowCap::triangle, {0, 0}, 16},
      {"direction below 0.0001", ArrowCap::dot, {0.00005, 0}, 16},
      {"zero length", ArrowCap::square, {1, 0}, 0},
      {"negative length", ArrowCap::triangle, {1, 0}, -4},
      {"NaN length", ArrowCap::dot, {1, 0}, nan},
      {"NaN direction", ArrowCap::triangleNode, {nan, 1}, 16},
  };
  for (const auto& c : cases) {
    const auto img = painted([&](toolkit::Canvas& canvas) { drawArrowCap(canvas, c.cap, kInk, {64, 64}, c.direction, c.length, 4, 16); });
    EXPECT_TRUE(blank(img)) << c.what;
  }
}

TEST(ArrowCap, ReachAndNames) {
  struct Case {
    ArrowCap cap;
    double length, width, reach;
    const char* text;
  };
  const Case cases[] = {
      {ArrowCap::none, 16, 16, 0, "ArrowCap.none"},
      {ArrowCap::triangle, 16, 16, std::sqrt(320.0), "ArrowCap.triangle"},
      {ArrowCap::openV, 12, 10, 13, "ArrowCap.openV"},
      {ArrowCap::dot, 16, 40, 8, "ArrowCap.dot"},
      {ArrowCap::square, 16, 40, 8 * std::numbers::sqrt2, "ArrowCap.square"},
      {ArrowCap::triangleNode, 10, 40, 5, "ArrowCap.triangleNode"},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(arrowCapReach(c.cap, c.length, c.width), c.reach, 1e-9) << c.text;
    EXPECT_EQ(toString(c.cap), c.text);
    EXPECT_EQ(arrowCapFromName(arrowCapName(c.cap)), c.cap);
  }
  EXPECT_EQ(arrowCapFromName("arrow"), std::nullopt);
}

TEST(SampleBaseCurve, StraightLineIsEvenlySpaced) {
  const auto samples = sampleBaseCurve({0, 0}, {95, 0}, std::nullopt, 96);
  ASSERT_EQ(samples.size(), 96u);
  for (int i = 0; i < 96; ++i) {
    EXPECT_NEAR(samples[i].point.x, i, 1e-9);
    EXPECT_EQ(samples[i].point.y, 0);
    EXPECT_EQ(samples[i].tangent, (Point{1, 0}));
    EXPECT_NEAR(samples[i].distance, i, 1e-9);
  }
}

TEST(SampleBaseCurve, DegenerateLinesGiveNoSamples) {
  EXPECT_TRUE(sampleBaseCurve({5, 5}, {5.0005, 5}, std::nullopt, 96).empty());
  EXPECT_TRUE(sampleBaseCurve({5, 5}, {5, 5}, Point{5, 5}, 96).empty());
  EXPECT_TRUE(sampleBaseCurve({std::nan(""), 0}, {5, 5}, std::nullopt, 96).empty());
  EXPECT_TRUE(sampleBaseCurve({0, 0}, {5, 5}, std::nullopt, 1).empty());
}

TEST(SampleBaseCurve, CurveIsSampledByArcLength) {
  // Symmetric arch: the middle sample is the apex, running along +x.
  const Point start{0, 0}, end{100, 0}, control{50, 100};
  const auto samples = sampleBaseCurve(start, end, control, 101);
  ASSERT_EQ(samples.size(), 101u);
  EXPECT_EQ(samples.front().point, start);
  EXPECT_NEAR(samples.back().point.x, end.x, 1e-9);
  EXPECT_NEAR(samples.back().point.y, end.y, 1e-9);
  EXPECT_NEAR(samples[50].point.x, 50, 1e-6);
  EXPECT_NEAR(samples[50].point.y, 50, 1e-6);
  EXPECT_NEAR(samples[50].tangent.x, 1, 1e-6);
  const double total = samples.back().distance;
  for (std::size_t j = 1; j < samples.size(); ++j) {
    // Evenly spaced targets; the chord between neighbours is within 1% of the step.
    EXPECT_NEAR(samples[j].distance, total * j / 100, 1e-9);
    const double chord = std::hypot(samples[j].point.x - samples[j - 1].point.x, samples[j].point.y - samples[j - 1].point.y);
    EXPECT_NEAR(chord, total / 100, total / 100 * 0.01) << j;
    EXPECT_NEAR(std::hypot(samples[j].tangent.x, samples[j].tangent.y), 1, 1e-9);
  }
  // A parabola's arc length, exactly: the table is close to it.
  const double a = 100, h = 100;  // base and twice the apex height
  const double exact = std::sqrt(a * a / 4 + h * h) + a * a / (4 * h) * std::asinh(2 * h / a);
  EXPECT_NEAR(total, exact, exact * 1e-4);
}

TEST(TaperedArrowSamples, CountGrowsWithTheTurn) {
  struct Case {
    const char* what;
    Point start, end;
    std::optional<Point> control;
    int count;
  };
  const Case cases[] = {
      {"straight", {0, 0}, {100, 0}, std::nullopt, 96},
      {"control in line", {0, 0}, {100, 0}, Point{40, 0}, 96},
      {"control on an end", {0, 0}, {100, 0}, Point{0, 0}, 96},
      {"right angle", {0, 0}, {100, 100}, Point{100, 0}, 144},
      {"hairpin", {0, 0}, {0, 0.5}, Point{100, 0}, 192},
  };
  for (const auto& c : cases) EXPECT_EQ(arrow_detail::sampleCountFor(c.start, c.end, c.control), c.count) << c.what;
}

// The contours of a path as point lists (the closing point dropped).
std::vector<std::vector<Point>> contours(const toolkit::Path& path) {
  std::vector<std::vector<Point>> out;
  const QPainterPath& q = path.toQt();
  for (int i = 0; i < q.elementCount(); ++i) {
    const auto e = q.elementAt(i);
    if (e.isMoveTo()) out.emplace_back();
    out.back().push_back({e.x, e.y});
  }
  for (auto& c : out)
    if (c.size() > 1 && c.front() == c.back()) c.pop_back();
  return out;
}

TEST(TaperedArrow, WidthProfileAlongAStraightShaft) {
  const auto path = buildTaperedArrowPath({0, 0}, {100, 0}, std::nullopt, 16, 16, 4, 1);
  ASSERT_TRUE(path);
  const auto parts = contours(*path);
  ASSERT_EQ(parts.size(), 2u);
  const auto& outline = parts[0];
  // The shaft samples: those before the notch at 100 - 9.92, then the notch itself.
  const double shaftEnd = 100 - 0.62 * 16;
  std::size_t m = 1;
  for (int i = 0; i < 96; ++i) m += i * 100.0 / 95 < shaftEnd ? 1 : 0;
  ASSERT_EQ(outline.size(), 2 * m + 7);
  for (std::size_t i = 0; i < m; ++i) {
    const Point p = outline[i];
    const double want = 0.24 + std::pow(std::clamp(p.x / shaftEnd, 0.0, 1.0), 1.6) * (2 - 0.24);
    EXPECT_NEAR(p.y, want, 1e-9) << "+ side at x = " << p.x;
    EXPECT_NEAR(outline[2 * m - 1 - i].y, -want, 1e-9) << "- side at x = " << p.x;
  }
  EXPECT_NEAR(outline[0].y, 0.24, 1e-12);      // tail
  EXPECT_NEAR(outline[m - 1].x, shaftEnd, 1e-9);  // notch
  EXPECT_NEAR(outline[m - 1].y, 2, 1e-12);
  // The round tail stays behind the first sample.
  for (std::size_t i = 2 * m; i < outline.size(); ++i) {
    EXPECT_LT(outline[i].x, 0);
    EXPECT_NEAR(std::hypot(outline[i].x, outline[i].y), 0.24, 1e-9);
  }
  const std::vector<Point> head{{100, 0}, {84, -8}, {shaftEnd, 0}, {84, 8}};
  ASSERT_EQ(parts[1].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Either order, turning the same way as the outline.
    EXPECT_TRUE(std::abs(parts[1][i].x - head[i].x) < 1e-9 || std::abs(parts[1][i].x - head[(4 - i) % 4].x) < 1e-9);
  }
  EXPECT_TRUE(path->contains({95, 0}));
  EXPECT_TRUE(path->contains({50, 0}));
  EXPECT_TRUE(path->contains({86, 6}));
  EXPECT_FALSE(path->contains({50, 2}));
  EXPECT_FALSE(path->contains({101, 0}));
  EXPECT_EQ(path->fillType(), toolkit::PathFillType::nonZero);
}

TEST(TaperedArrow, HeadAndShaftFillAsOneShapeInEveryDirection) {
  // Head length 40, width 60, stroke 40: 30 back from the point the notch's edges run at
  // +-10.3 and the shaft is 16.7 wide each side, so head and shaft overlap at +-13.5. Were the
  // two contours to turn opposite ways, the non-zero fill would leave the overlap a hole.
  const Point ends[] = {{10, 64}, {118, 64}, {64, 10}, {64, 118}};
  for (const Point end : ends) {
    const Point u{end.x < 20 ? 1.0 : end.x > 100 ? -1.0 : 0.0, end.y < 20 ? 1.0 : end.y > 100 ? -1.0 : 0.0};
    const Point start{end.x + 100 * u.x, end.y + 100 * u.y};
    const auto path = buildTaperedArrowPath(start, end, std::nullopt, 40, 60, 40, 0);
    ASSERT_TRUE(path);
    const auto img = testing::painted([&](toolkit::Canvas& c) { c.drawPath(*path, toolkit::Paint(kInk)); });
    const Point n{-u.y, u.x};
    for (const double side : {13.5, -13.5}) {
      const Point q{end.x + 30 * u.x + side * n.x, end.y + 30 * u.y + side * n.y};
      EXPECT_GT(alphaAt(img, q.x, q.y), 200) << "end (" << end.x << "," << end.y << ") side " << side;
    }
  }
}

TEST(TaperedArrow, CannotBeBuilt) {
  struct Case {
    const char* what;
    Point end;
    double headLength, headWidth, strokeWidth;
  };
  const Case cases[] = {
      {"shorter than 1.5 head lengths", {20, 0}, 16, 16, 4},
      {"head narrower than the stroke", {100, 0}, 16, 3, 4},
      {"no stroke", {100, 0}, 16, 16, 0},
      {"no head length", {100, 0}, 0, 16, 4},
      {"NaN head", {100, 0}, std::nan(""), 16, 4},
      {"NaN end", {std::nan(""), 0}, 16, 16, 4},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(buildTaperedArrowPath({0, 0}, c.end, std::nullopt, c.headLength, c.headWidth, c.strokeWidth, 0.5))
        << c.what;
  }
  EXPECT_TRUE(buildTaperedArrowPath({0, 0}, {24, 0}, std::nullopt, 16, 16, 4, 0.5));
}

TEST(TaperedArrow, HalfWidthLimits) {
  // A head as wide as the stroke keeps the shaft within 0.279 of it.
  const auto narrow = buildTaperedArrowPath({0, 0}, {100, 0}, std::nullopt, 16, 4, 4, 0);
  ASSERT_TRUE(narrow);
  const auto outline = contours(*narrow)[0];
  for (const Point p : outline) EXPECT_LE(std::abs(p.y), 4 * 0.279 + 1e-9);
  EXPECT_NEAR(outline[0].y, 4 * 0.279, 1e-9);  // taper 0 keeps the full width at the tail

  // A tight arch: at its apex the radius of curvature is 12.5, so the half width is held
  // near 0.92 * 12.5 while the straight-ish start keeps the full 16.74.
  const Point start{0, 0}, control{50, 200}, end{100, 0};
  const auto arch = buildTaperedArrowPath(start, end, control, 16, 60, 40, 0);
  ASSERT_TRUE(arch);
  const auto shape = contours(*arch)[0];
  const std::size_t sides = (shape.size() - 7) / 2;
  double apexHalf = -1, best = 1e9;
  for (std::size_t i = 0; i < sides; ++i) {
    const Point a = shape[i], b = shape[2 * sides - 1 - i];
    const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double d = std::hypot(mid.x - 50, mid.y - 100);
    if (d < best) {
      best = d;
      apexHalf = std::hypot(a.x - b.x, a.y - b.y) / 2;
    }
  }
  ASSERT_LT(best, 2.0);
  EXPECT_LE(apexHalf, 0.92 * 12.5 * 1.02);
  EXPECT_GT(apexHalf, 0.92 * 12.5 * 0.9);
  EXPECT_NEAR(std::hypot(shape[0].x - shape[2 * sides - 1].x, shape[0].y - shape[2 * sides - 1].y) / 2,
              60 * 0.31 * 0.9, 1e-6);
}

}  // namespace
}  // namespace kestrune
