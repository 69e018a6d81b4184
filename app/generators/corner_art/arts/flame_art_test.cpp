/*
 * Tests the flame art from its parts up to the whole picture. Control points and tangents are
 * checked directly, the number of tongues and layers by counting drawPath calls, and the direction
 * of the tongues by counting lit pixels on each side of the spine. The helpers fireStyle and flame
 * supply a three-colour ramp and an art with a few fields replaced.
 */
#include "app/generators/corner_art/arts/flame_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

// One colour for each role paint asks for: core, middle and outer body, the last also used by the
// glow.
ArtStyle fireStyle() { return styleOf({0xFFFFF6C2, 0xFFFFB02E, 0xFFE8420C}); }

FlameArt flame(FlameStyle style, std::vector<double> path, std::int64_t count = 12, double glow = 0.5) {
  // Designated initialisers must follow the order in which Changes declares its members.
  return FlameArt{}.copyWith({.pathXY = std::move(path), .style = style, .count = count, .glow = glow});
}

TEST(FlameArtTest, ShortPathsFallBackToTheDefaultAndAnOddNumberIsIgnored) {
  const toolkit::Size size(100, 50);
  EXPECT_EQ(FlameArt{}.copyWith({.pathXY = std::vector<double>{0.1, 0.2, 0.3}}).pointsIn(size),
            FlameArt{}.pointsIn(size));
  EXPECT_EQ(FlameArt{}.copyWith({.pathXY = std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}}).pointsIn(size),
            (std::vector<toolkit::Offset>{{10, 10}, {30, 20}}));
  EXPECT_EQ(FlameArt{}.pointsIn(size).size(), 4u);
  const ArtStyle style = fireStyle();
  EXPECT_EQ(paintArt(flame(FlameStyle::rising, {0.1, 0.8, 0.9, 0.7, 0.3}), 96, 64, style, 2).premultipliedBytes(),
            paintArt(flame(FlameStyle::rising, {0.1, 0.8, 0.9, 0.7}), 96, 64, style, 2).premultipliedBytes());
}

TEST(FlameArtTest, TonguesAreCountedAndDrawnInLayers) {
  struct Case {
    const char* what;
    FlameArt art;
    bool accent;
    long paths;
  };
  const std::vector<double> spine{0.1, 0.8, 0.5, 0.7, 0.9, 0.8};
  // Three equal points make a spine of length zero, which separates the candle style from the
  // other two.
  const std::vector<double> point{0.5, 0.8, 0.5, 0.8, 0.5, 0.8};
  const Case cases[] = {
      {"twelve tongues, four layers", flame(FlameStyle::rising, spine), false, 12 * 4},
      {"count 0 draws one", flame(FlameStyle::rising, spine, 0), false, 4},
      {"count 500 draws 200", flame(FlameStyle::outward, spine, 500), false, 200 * 4},
      {"no glow, three layers", flame(FlameStyle::rising, spine, 12, 0.0), false, 12 * 3},
      {"the accent outlines each tongue", flame(FlameStyle::rising, spine), true, 12 * 5},
      {"one candle on each control point", flame(FlameStyle::candle, spine, 50), false, 3 * 4},
      {"a spine without length has no tongues", flame(FlameStyle::rising, point), true, 0},
      {"nor outward ones", flame(FlameStyle::outward, point), true, 0},
      {"but candles stand on its points", flame(FlameStyle::candle, point), false, 3 * 4},
  };
  for (const Case& c : cases) {
    ArtStyle style = fireStyle();
    if (c.accent) style.accentLine = toolkit::Color(0xFF000000);
    // Every layer makes one drawPath call per tongue, so the expected number is tongues times
    // layers.
    EXPECT_EQ(countOf(recordedCalls(c.art, {96, 64}, style, 4), "drawPath"), c.paths) << c.what;
  }
}

TEST(FlameArtTest, TheTangentWalksTheContoursInOrder) {
  toolkit::Path path;
  path.moveTo(0, 0);
  path.lineTo(10, 0);
  path.moveTo(0, 20);
  path.lineTo(0, 40);
  const toolkit::PathMetrics contours = path.computeMetrics();
  const auto at = [&](double d) { return FlameArt::tangentAt(contours, d); };
  EXPECT_NEAR(at(4)->position.dx, 4, 1e-9);
  // A distance equal to the first length must not slip to the start of the second contour, where x
  // is 0.
  EXPECT_NEAR(at(10)->position.dx, 10, 1e-9) << "the end of the first";
  // 15 is 10 along the first contour and 5 into the second, which starts at y = 20.
  EXPECT_NEAR(at(15)->position.dy, 25, 1e-9);
  EXPECT_NEAR(at(15)->vector.dy, 1, 1e-9);
  EXPECT_NEAR(at(100)->position.dy, 40, 1e-9) << "beyond every contour: the end of the last";
  EXPECT_FALSE(FlameArt::tangentAt(toolkit::Path().computeMetrics(), 1));
}

TEST(FlameArtTest, RisingTonguesPointUpAndOutwardOnesStandOnTheUpperNormal) {
  // Calm tongues without glow on 200 x 200. `side` tells on which side of the spine a pixel lies.
  const auto litOn = [](const toolkit::Image& image, const std::function<double(int, int)>& side) {
    std::pair<int, int> counts{0, 0};
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (pixelAt(image, x, y)[3] == 0) continue;
        const double s = side(x, y);
        // Pixels within 12 of the spine count for neither side, which keeps the bases and their
        // blurred cores out of the result.
        if (s > 12) ++counts.first;
        if (s < -12) ++counts.second;
      }
    return counts;
  };
  FlameArt rising = flame(FlameStyle::rising, {0.2, 0.7, 0.8, 0.7}, 6, 0.0);
  // Without turbulence and jaggedness the tongues are straight, so their side depends on the angle
  // alone.
  rising = rising.copyWith({.length = 0.5, .width = 0.05, .turbulence = 0.0, .jaggedness = 0.0});
  // The spine lies at y = 0.7 x 200 = 140, and y grows downwards, so a positive value means above.
  const auto [above, below] = litOn(paintArt(rising, 200, 200, fireStyle(), 3), [](int, int y) { return 140 - y; });
  EXPECT_GT(above, 500);
  EXPECT_EQ(below, 0);
  // A spine falling to the right: outward tongues stand up and to the right of it.
  const FlameArt outward =
      rising.copyWith({.pathXY = std::vector<double>{0.2, 0.2, 0.6, 0.6}, .style = FlameStyle::outward});
  // The spine lies on x = y; this is the signed distance from that line, positive to the upper
  // right.
  const auto [upper, lower] = litOn(paintArt(outward, 200, 200, fireStyle(), 3), [](int x, int y) { return (x - y) / std::sqrt(2.0); });
  EXPECT_GT(upper, 500);
  EXPECT_EQ(lower, 0);
}

TEST(FlameArtTest, SeedsAnchorsEmptyAreasAndEmptyRamps) {
  const ArtStyle style = fireStyle();
  const FlameArt art;
  const auto bytes = paintArt(art, 96, 64, style, 0).premultipliedBytes();
  // Seed 0 is replaced by this number in paint, so both must give the same bytes.
  EXPECT_EQ(paintArt(art, 96, 64, style, 6232638).premultipliedBytes(), bytes);
  EXPECT_NE(paintArt(art, 96, 64, style, 5).premultipliedBytes(), bytes);
  // The spine comes from fractions of the area, so changing the anchor must leave every byte as it
  // was.
  for (const auto& choice : artAnchorChoices())
    EXPECT_EQ(paintArt(art.copyWith({.anchor = choice.value}), 96, 64, style, 0).premultipliedBytes(), bytes);
  EXPECT_TRUE(recordedCalls(art, {0, 64}, style, 1).empty());
  EXPECT_TRUE(recordedCalls(art, {96, 0}, style, 1).empty());
  // Unlike the dot field, an empty ramp here ends quietly, without an exception.
  EXPECT_TRUE(recordedCalls(art, {96, 64}, styleOf({}), 1).empty());
}

TEST(FlameArtTest, MatchesItsGoldenImage) {
  // Seed 0 and the default fields fix every random value, which makes the picture repeatable.
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(FlameArt{}, 96, 64, fireStyle(), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/flame_default.png");
}

}  // namespace
}  // namespace kestrune
