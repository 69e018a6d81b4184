// Where reflections lie and how their rows are laid out: the reflection rectangle of each
// style and setting, the axis and pivot, the waterlines the body is cut at, the seed phases and
// the wave field, and the row lists of the water and the row-by-row painters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/effects/reflection/reflection_geometry.h"
#include "app/layers/effects/reflection/water_wave.h"

namespace kestrune {
namespace {

LayerEffectPtr reflectionWith(ReflectionFields fields, bool enabled = true, const std::string& id = "r") {
  return std::make_shared<ReflectionEffect>(EffectCommon{.id = id, .isEnabled = enabled}, fields);
}

struct RectCase {
  std::string name;
  ReflectionFields fields;
  toolkit::Offset offset;
  double width;
  double axis;
  double centerX;
  std::optional<toolkit::Rect> expected;
};

TEST(ReflectionRect, EachStyleAndSettingGivesItsRectangle) {
  const double tan30 = std::tan(30 * M_PI / 180);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RectCase> cases = {
      {"plain mirror under the body", {.length = 1}, {4, 2}, 16, 12, 12, toolkit::Rect::fromLTRB(4, 12, 20, 22)},
      {"length 0.6 of 100 px", {.length = 0.6}, {0, 0}, 20, 100, 10, toolkit::Rect::fromLTRB(0, 100, 20, 160)},
      {"stretched twice", {.length = 0.6, .stretch = 2}, {0, 0}, 20, 100, 10, toolkit::Rect::fromLTRB(0, 100, 20, 220)},
      {"a gap moves it down", {.gap = 5, .length = 0.5}, {0, 0}, 20, 40, 10, toolkit::Rect::fromLTRB(0, 45, 20, 65)},
      {"water widens by the ripple",
       {.length = 0.5, .style = ReflectionStyle::water, .ripple = 12},
       {0, 0}, 20, 40, 10, toolkit::Rect::fromLTRB(-12, 40, 32, 60)},
      {"a negative ripple widens nothing",
       {.length = 0.5, .style = ReflectionStyle::ripple, .ripple = -3},
       {0, 0}, 20, 40, 10, toolkit::Rect::fromLTRB(0, 40, 20, 60)},
      {"the mirror ignores the ripple", {.length = 0.5, .ripple = 30}, {0, 0}, 20, 40, 10,
       toolkit::Rect::fromLTRB(0, 40, 20, 60)},
      {"skew 30 widens by tan 30 x H", {.length = 0.6, .skew = 30}, {0, 0}, 20, 100, 10,
       toolkit::Rect::fromLTRB(-tan30 * 60, 100, 20 + tan30 * 60, 160)},
      {"a negative skew widens alike", {.length = 0.6, .skew = -30}, {0, 0}, 20, 100, 10,
       toolkit::Rect::fromLTRB(-tan30 * 60, 100, 20 + tan30 * 60, 160)},
      {"perspective widens about the centre", {.length = 0.5, .perspective = 0.5}, {0, 0}, 20, 40, 4,
       toolkit::Rect::fromLTRB(-4, 40, 24, 60)},  // 0.5 x 0.5 x max(4, 16)
      {"a negative perspective adds no margin", {.length = 0.5, .perspective = -0.5}, {0, 0}, 20, 40, 4,
       toolkit::Rect::fromLTRB(0, 40, 20, 60)},
      {"a length above 1 reflects the whole height", {.length = 2}, {0, 10}, 20, 40, 10,
       toolkit::Rect::fromLTRB(0, 40, 20, 70)},
      {"axis at the body's top", {.length = 1}, {0, 40}, 20, 40, 10, std::nullopt},
      {"axis above the body", {.length = 1}, {0, 40}, 20, 30, 10, std::nullopt},
      {"length 0", {.length = 0}, {0, 0}, 20, 40, 10, std::nullopt},
      {"stretch 0", {.length = 1, .stretch = 0}, {0, 0}, 20, 40, 10, std::nullopt},
      {"stretch NaN", {.length = 1, .stretch = nan}, {0, 0}, 20, 40, 10, std::nullopt},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<toolkit::Rect> got = reflectionRectFor(c.fields, c.offset, c.width, c.axis, c.centerX);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->left, c.expected->left, 1e-9);
    EXPECT_NEAR(got->top, c.expected->top, 1e-9);
    EXPECT_NEAR(got->right, c.expected->right, 1e-9);
    EXPECT_NEAR(got->bottom, c.expected->bottom, 1e-9);
  }
}

TEST(ReflectionRect, AxisAndPivotFollowTheWaterline) {
  const toolkit::Rect layer = toolkit::Rect::fromLTRB(10, 20, 50, 100);
  // At 1 or more: the bottom of the body image (which may reach below the layer rectangle).
  EXPECT_EQ(reflectionAxisFor({.waterline = 1}, {8, 18}, layer, 90), 108);
  EXPECT_EQ(reflectionAxisFor({.waterline = 3}, {8, 18}, layer, 90), 108);
  EXPECT_EQ(reflectionAxisFor({.waterline = 0.25}, {8, 18}, layer, 90), 40);
  EXPECT_EQ(reflectionAxisFor({.waterline = -1}, {8, 18}, layer, 90), 20);
  EXPECT_EQ(reflectionPivotFor({.waterline = 1}, layer, 108), toolkit::Offset(30, 108));
  EXPECT_EQ(reflectionPivotFor({.waterline = 0.5}, layer, 108), toolkit::Offset(30, 60));
}

TEST(ReflectionRect, TiltedSettingsAreThoseThatDrawRowByRow) {
  EXPECT_FALSE(hasTiltedReflectionSettings({}));
  EXPECT_TRUE(hasTiltedReflectionSettings({.perspective = 0.1}));
  EXPECT_TRUE(hasTiltedReflectionSettings({.stretch = 1.5}));
  EXPECT_TRUE(hasTiltedReflectionSettings({.skew = -2}));
  EXPECT_TRUE(hasTiltedReflectionSettings({.stretch = std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_FALSE(hasTiltedReflectionSettings({.waterlineAngle = 10}));  // turned as a whole instead
}

TEST(Submerge, TheBodyIsCutAtTheHighestUntiltedWaterline) {
  const toolkit::Rect layer = toolkit::Rect::fromLTRB(0, 100, 40, 200);
  EXPECT_EQ(submergeLineFor({reflectionWith({.waterline = 0.7}), reflectionWith({.waterline = 0.5})}, layer), 150);
  EXPECT_EQ(submergeLineFor({reflectionWith({.waterline = 1})}, layer), std::nullopt);
  EXPECT_EQ(submergeLineFor({reflectionWith({.waterline = 0.2}, false), reflectionWith({.waterline = 0.9})}, layer),
            190);
  EXPECT_EQ(submergeLineFor({reflectionWith({.waterline = -0.5})}, layer), 100);
  EXPECT_EQ(submergeLineFor({}, layer), std::nullopt);
  EXPECT_FALSE(hasTiltedWaterline({reflectionWith({.waterline = 0.5})}));
  EXPECT_FALSE(hasTiltedWaterline({reflectionWith({.waterlineAngle = 10}, false)}));
  EXPECT_TRUE(hasTiltedWaterline({reflectionWith({.waterline = 0.5}), reflectionWith({.waterlineAngle = 10})}));
}

TEST(Submerge, TiltedPlanesComeInListOrderWithTheirPivots) {
  const toolkit::Rect layer = toolkit::Rect::fromLTRB(0, 100, 40, 200);
  const EffectList effects = {
      reflectionWith({.waterline = 1}),                          // neither cut nor tilted: no plane
      reflectionWith({.waterline = 1, .waterlineAngle = 10}),    // turns about the body's bottom
      reflectionWith({.waterline = 0.5, .waterlineAngle = 0}),   // a flat cut among tilted ones
      reflectionWith({.waterline = 0.25, .waterlineAngle = -20}, false),
  };
  const std::vector<SubmergePlane> planes = submergePlanesFor(effects, layer, 210);
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_NEAR(planes[0].angleRad, 10 * M_PI / 180, 1e-12);
  EXPECT_EQ(planes[0].pivot, toolkit::Offset(20, 210));
  EXPECT_EQ(planes[1].angleRad, 0);
  EXPECT_EQ(planes[1].pivot, toolkit::Offset(20, 150));
}

TEST(WaterWave, SeedPhasesAreTheFixedOnes) {
  const auto zero = waterSeedPhases(0);
  EXPECT_NEAR(zero[0], 5.791152, 5e-7);
  EXPECT_NEAR(zero[1], 4.650090, 5e-7);
  EXPECT_NEAR(zero[2], 0.464353, 5e-7);
  const auto one = waterSeedPhases(1);
  EXPECT_NEAR(one[0], 0.359512, 5e-7);
  EXPECT_NEAR(one[1], 2.288539, 5e-7);
  EXPECT_NEAR(one[2], 3.384556, 5e-7);
  for (double p : waterSeedPhases(123456789)) {
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 2 * M_PI);
  }
}

TEST(WaterWave, TheFieldGrowsFromTheWaterlineAndFollowsTheSeed) {
  const WaterWave wave(12, 40, 0);
  EXPECT_NEAR(wave.dx(50, 100), -0.6139, 5e-5);
  EXPECT_NEAR(wave.dySource(50, 100), -0.8680, 5e-5);
  EXPECT_EQ(wave.dx(0, 100), 0);
  EXPECT_EQ(wave.dySource(0, 100), 0);
  // The same seed gives the same surface; another seed another one.
  EXPECT_EQ(WaterWave(12, 40, 0).dx(37, 100), wave.dx(37, 100));
  EXPECT_NE(WaterWave(12, 40, 5).dx(37, 100), wave.dx(37, 100));
  EXPECT_NE(WaterWave(12, 40, 5).dySource(37, 100), wave.dySource(37, 100));
  // Still water: no amplitude, no wavelength or no height.
  for (const WaterWave& still : {WaterWave(0, 40, 3), WaterWave(12, 0, 3), WaterWave(12, -5, 3)}) {
    EXPECT_EQ(still.dx(50, 100), 0);
    EXPECT_EQ(still.dySource(50, 100), 0);
  }
  EXPECT_EQ(wave.dx(50, 0), 0);
  // Deeper than the reflection counts as its bottom: the amplitude bounds the shift.
  for (int y = 0; y < 300; ++y) EXPECT_LE(std::abs(wave.dx(y, 100)), 12 * 1.15 + 1e-9);
}

TEST(WaterRows, RowsRunFromTheLastBodyRowUpAsFarAsTheReflectionReaches) {
  const WaterWave wave(40, 15, 7);  // rough water, to push every source row to its limits
  const std::vector<WaterRow> rows = waterRowsFor(wave, 100, 100, 60);
  ASSERT_EQ(rows.size(), 61u);  // k = 99 down to floor(100 - 1 - 60) = 39
  EXPECT_LE(rows.size(), std::ceil(60.0) + 2);
  EXPECT_EQ(rows.front().k, 99);
  EXPECT_EQ(rows.back().k, 39);
  EXPECT_EQ(rows.front().dx, 0);  // the row at the waterline stays put
  for (const WaterRow& row : rows) {
    EXPECT_GE(row.srcY, 0);
    EXPECT_LE(row.srcY, 99);
  }
  // Still water samples every row itself.
  for (const WaterRow& row : waterRowsFor(WaterWave(0, 40, 0), 100, 100, 60)) {
    EXPECT_EQ(row.srcY, row.k);
    EXPECT_EQ(row.dx, 0);
  }
  // An axis inside the body: the last row above it is the partly covered one; a reflection
  // taller than the body stops at its top row.
  const std::vector<WaterRow> partial = waterRowsFor(WaterWave(0, 40, 0), 10.5, 20, 30);
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial.front().k, 10);
  EXPECT_EQ(partial.back().k, 0);
  EXPECT_TRUE(waterRowsFor(wave, 0, 20, 30).empty());
  EXPECT_TRUE(waterRowsFor(wave, -4, 20, 30).empty());
  EXPECT_TRUE(waterRowsFor(wave, 10, 20, 0).empty());
}

TEST(TiltedRows, RowsCoverTheReflectionOnceWithSkewAndPerspective) {
  const double tan30 = std::tan(30 * M_PI / 180);
  const auto rows = tiltedRowsFor({.perspective = -0.5, .skew = 30}, 10, 10, 10, std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 10u);  // r = 0..9; r = -1 and r = 10 would sample outside the body
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const TiltedRow& row = (*rows)[i];
    EXPECT_EQ(row.r, static_cast<double>(i));
    EXPECT_NEAR(row.shift, row.r * tan30, 1e-12);
    EXPECT_NEAR(row.s, 1 - row.r / 10 * 0.25, 1e-12);  // farther rows narrower
    EXPECT_EQ(row.dy, 0);
  }
  // Stretched twice: two output rows a body row, never more than ceil(H) + 2 fills.
  const auto stretched = tiltedRowsFor({.stretch = 2}, 30, 40, 60, std::nullopt);
  ASSERT_TRUE(stretched);
  EXPECT_LE(stretched->size(), std::ceil(60.0) + 2);
  EXPECT_EQ(stretched->front().r, -1);  // its source still lies inside the body
  EXPECT_EQ(stretched->back().r, 59);
  const auto wider = tiltedRowsFor({.perspective = 1}, 10, 10, 10, std::nullopt);
  EXPECT_NEAR(wider->back().s, 1 + 9.0 / 10 * 0.5, 1e-12);
}

TEST(TiltedRows, WavesKeepTheSourceBetweenTheTopHalfRowAndTheAxis) {
  const ReflectionFields fields{.ripple = 30, .wavelength = 9, .seed = 4, .stretch = 0.5};
  const auto rows = tiltedRowsFor(fields, 20, 20, 10, WaterWave(30, 9, 4));
  ASSERT_TRUE(rows);
  bool moved = false;
  for (const TiltedRow& row : *rows) {
    const double m = 20 - (row.r + 0.5) / 0.5;
    EXPECT_GE(m + row.dy, std::min(m, 0.5) - 1e-9);
    EXPECT_LE(m + row.dy, std::max(19.5, m) + 1e-9);
    if (row.dy != 0 || row.shift != 0) moved = true;
  }
  EXPECT_TRUE(moved);
}

TEST(TiltedRows, NothingIsReflectedWithoutHeightBodyOrStretch) {
  EXPECT_FALSE(tiltedRowsFor({.stretch = 1.5}, 10, 10, 0, std::nullopt));
  EXPECT_FALSE(tiltedRowsFor({.stretch = 1.5}, 0, 10, 10, std::nullopt));
  EXPECT_FALSE(tiltedRowsFor({.stretch = 0}, 10, 10, 10, std::nullopt));
  EXPECT_FALSE(tiltedRowsFor({.stretch = -1}, 10, 10, 10, std::nullopt));
}

}  // namespace
}  // namespace kestrune
