/*
 * Checks tone curves from JSON reading through to the finished lookup tables. The early tests pin
 * down the reader, the identity tolerance and normalized(), on which the table tests further down
 * depend. Expected table values come from closed forms, such as 255 - i for an inverted curve, or
 * from evaluating the spline by hand.
 */
#include "app/layers/tone_curve.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

TEST(ToneCurve, ReaderKeepsOrderAndFallsBackToIdentity) {
  EXPECT_EQ(ToneCurve::fromJson(json(nullptr)), ToneCurve::identity());
  EXPECT_EQ(ToneCurve::fromJson(toolkit::parseJsonText<json>("[[0.5, 0.2]]")), ToneCurve::identity());
  const auto curve = ToneCurve::fromJson(toolkit::parseJsonText<json>("[[0.8, 0.1], [0.2, 0.5, 9]]"));
  EXPECT_EQ(curve.points, (std::vector<Point>{{0.8, 0.1}, {0.2, 0.5}}));
  // Sorting belongs to normalized() and not to the reader, so only here does the point with x =
  // 0.2 come first.
  EXPECT_EQ(curve.normalized().points.front(), (Point{0.2, 0.5}));
  EXPECT_EQ(curve.toJson(), toolkit::parseJsonText<json>("[[0.8, 0.1], [0.2, 0.5]]"));
  EXPECT_THROW(ToneCurve::fromJson(toolkit::parseJsonText<json>("[[0, 0], [1, \"x\"]]")), JsonFormatError);
  EXPECT_THROW(ToneCurve::fromJson(toolkit::parseJsonText<json>("{}")), JsonFormatError);
}

TEST(ToneCurve, IdentityTolerance) {
  // An offset of 5e-7 lies inside the 1e-6 tolerance, and 2e-6 in the next check lies outside it.
  EXPECT_TRUE((ToneCurve{{{5e-7, 0}, {1, 1 - 5e-7}}}.isIdentity()));
  EXPECT_FALSE((ToneCurve{{{2e-6, 0}, {1, 1}}}.isIdentity()));
  EXPECT_FALSE((ToneCurve{{{0, 0}, {0.5, 0.5}, {1, 1}}}.isIdentity()));
}

TEST(ToneCurve, NormalizedTable) {
  struct Case {
    std::vector<Point> in, out;
  };
  // The first case merges two points 0.00005 apart, and the one survivor becomes a flat curve at
  // the later y, 0.9. The second clamps (-0.2, 1.4) to (0, 1) before flattening it.
  const Case cases[] = {
      {{{0.5, 0.2}, {0.50005, 0.9}}, {{0, 0.9}, {1, 0.9}}},
      {{{-0.2, 1.4}}, {{0, 1}, {1, 1}}},
      {{}, {{0, 0}, {1, 1}}},
      {{{1, 1}, {0, 0}, {0.5, 0.7}}, {{0, 0}, {0.5, 0.7}, {1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ToneCurve{c.in}.normalized().points, c.out);
}

TEST(ToneCurves, SparseJsonBothWays) {
  EXPECT_FALSE(ToneCurves::fromJson(json(nullptr)).has_value());
  EXPECT_FALSE(ToneCurves::fromJson(toolkit::parseJsonText<json>("{\"rgb\": [[0,0],[1,1]]}")).has_value());
  auto read = ToneCurves::fromJson(toolkit::parseJsonText<json>("{\"g\": [[0,1],[1,0]]}"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->rgb.isIdentity());
  // Only the channel that differs is written, and its integers come back as 0.0 and 1.0 because
  // points hold doubles.
  EXPECT_EQ(read->toJson()->dump(), "{\"g\":[[0.0,1.0],[1.0,0.0]]}");
  EXPECT_FALSE(ToneCurves{}.toJson().has_value());
  EXPECT_THROW(ToneCurves::fromJson(toolkit::parseJsonText<json>("{\"r\": 3}")), JsonFormatError);
}

TEST(ChannelLut, IdentityInvertedAndFlatStart) {
  const auto identity = buildChannelLut(ToneCurve::identity());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity[i], i);
  const auto inverted = buildChannelLut(ToneCurve{{{0, 1}, {1, 0}}});
  for (int i = 0; i < 256; ++i) ASSERT_EQ(inverted[i], 255 - i);
  // Entries left of the first point take its y: 0.3 * 255 = 76.5, which rounds away from zero to
  // 77.
  const auto lifted = buildChannelLut(ToneCurve{{{0.2, 0.3}, {1, 1}}});
  for (int i = 0; i <= 51; ++i) ASSERT_EQ(lifted[i], 77) << i;  // 51/255 = 0.2
  EXPECT_EQ(lifted[255], 255);
}

TEST(ChannelLut, ThreePointSplinePassesThroughItsPointsAndBulges) {
  const auto lut = buildChannelLut(ToneCurve{{{0, 0}, {0.5, 0.75}, {1, 1}}});
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[255], 255);
  // Natural spline through the midpoint: value at x = 128/255 is close to 0.75.
  EXPECT_NEAR(lut[128], 0.75 * 255, 1.5);
  // Monotone bulge above the diagonal in between.
  for (int i = 1; i < 255; ++i) EXPECT_GT(lut[i], i - 1) << i;
  // The natural second derivative at the middle point of this data is -3, at the ends 0.
  const double x = 64 / 255.0, b = x / 0.5;
  // Only the right-hand terms remain, since the left point has y = 0 and second derivative 0. With
  // b = 0.50196 this is 0.3765 + 0.0469 = 0.4234, so the entry is 108.
  const double y = b * 0.75 + ((b * b * b - b) * -3.0) * 0.25 / 6;
  EXPECT_EQ(lut[64], std::round(y * 255));
}

TEST(CombinedToneLut, MasterAppliesBeforeChannels) {
  ToneCurves curves;
  curves.rgb = ToneCurve{{{0, 1}, {1, 0}}};
  curves.r = ToneCurve{{{0, 0}, {1, 0.5}}};
  const auto lut = buildCombinedToneLut(curves);
  ASSERT_EQ(lut.size(), 1024u);
  // Entry 0: master gives 255; red halves it, green and blue keep it.
  EXPECT_EQ(lut[0], 128);
  EXPECT_EQ(lut[1], 255);
  EXPECT_EQ(lut[2], 255);
  EXPECT_EQ(lut[3], 255);
  // Entry 255 becomes 0 through the master, and the red curve maps 0 to 0.
  EXPECT_EQ(lut[4 * 255], 0);
  EXPECT_EQ(lut[4 * 255 + 3], 255);
}

}  // namespace
}  // namespace kestrune
