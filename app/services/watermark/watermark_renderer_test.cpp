/*
 * Checks the watermark geometry by exact numbers and the painting by pixels. The unit, anchor and
 * tile helpers are called directly with known sizes; the other tests render into a transparent
 * image through painted, then probe alpha and colour inside and outside the expected stamp.
 * Solid-colour logos give the stamp plain edges to probe, so a font is loaded only where text is
 * drawn.
 */
#include "app/services/watermark/watermark_renderer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/layers/text/text_test_fonts_test.h"

namespace kestrune {
namespace {

using toolkit::Offset;
using toolkit::Size;

// The colour is fully opaque, so a lower alpha inside a painted stamp comes from the opacity
// setting or from edge filtering.
toolkit::Image solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return toolkit::Image::fromStraight(width, height, rgba);
}

// Fields not set here keep their defaults, and tests on a 1000 x 500 image count on the default
// size fraction giving u = 30.
WatermarkSettings logoOnly() {
  WatermarkSettings s;
  s.enabled = true;
  s.logoAssetId = "logo";
  s.opacity = 1;
  return s;
}

QImage painted(int width, int height, const WatermarkSettings& settings, const std::optional<toolkit::Image>& logo) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it must be cleared before alpha can show what was
  // drawn.
  image.fill(Qt::transparent);
  {
    // The inner scope destroys the canvas, which paints on this image, before the image is
    // returned.
    toolkit::Canvas canvas(image);
    WatermarkRenderer::paint(canvas, Size(width, height), settings, logo);
  }
  return image;
}

bool allTransparent(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) return false;
    }
  }
  return true;
}

TEST(WatermarkRenderer, TheUnitIsHeldBetweenFourPixelsAndTheShorterSide) {
  struct Case {
    Size size;
    double fraction;
    std::optional<double> unit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With a shorter side of 500, 0.06 gives 30, 0.001 gives 0.5 and is raised to 4, and 3 gives
  // 1500 and is cut to 500. For 4 x 40 both bounds are 4, so no other unit is possible.
  const Case cases[] = {
      {{1000, 500}, 0.06, 30}, {{1000, 500}, 0.001, 4}, {{1000, 500}, 3, 500}, {{4, 40}, 0.06, 4},
      {{3, 100}, 0.06, std::nullopt},  // the range 4 .. 3 is empty: nothing is drawn
      {{0.5, 0.5}, 1, std::nullopt},   {{1000, 500}, nan, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto unit = WatermarkRenderer::unitFor(c.size, c.fraction);
    // Presence is asserted first, because the values can be compared only when both sides hold
    // one.
    ASSERT_EQ(unit.has_value(), c.unit.has_value()) << c.size.width << "x" << c.size.height << " " << c.fraction;
    if (unit) {
      EXPECT_DOUBLE_EQ(*unit, *c.unit);
    }
  }
}

TEST(WatermarkRenderer, AnchorsPlaceTheStampAtTheirEdgesAndCentres) {
  struct Case {
    WatermarkAnchor anchor;
    Offset origin;
  };
  // Image 1000 x 500, stamp 60 x 30, margin 10.
  const Case cases[] = {
      {WatermarkAnchor::topLeft, {10, 10}},      {WatermarkAnchor::topCenter, {470, 10}},
      {WatermarkAnchor::topRight, {930, 10}},    {WatermarkAnchor::centerLeft, {10, 235}},
      {WatermarkAnchor::center, {470, 235}},     {WatermarkAnchor::centerRight, {930, 235}},
      {WatermarkAnchor::bottomLeft, {10, 460}},  {WatermarkAnchor::bottomCenter, {470, 460}},
      {WatermarkAnchor::bottomRight, {930, 460}},
  };
  for (const Case& c : cases) {
    const Offset o = WatermarkRenderer::anchorOrigin(c.anchor, {60, 30}, 10, {1000, 500});
    EXPECT_EQ(o, c.origin) << watermarkAnchorName(c.anchor);
  }
}

TEST(WatermarkRenderer, TiledRowsStartAboveTheDiagonalAndOddRowsShiftByHalfAStep) {
  const Size image(100, 50);
  // D is about 111.8, and the steps are 20 + 5 = 25 across and 10 + 5 = 15 down.
  const double D = std::sqrt(100.0 * 100 + 50 * 50);
  const auto origins = WatermarkRenderer::tiledOrigins(image, {20, 10}, 5);
  ASSERT_FALSE(origins.empty());
  EXPECT_EQ(origins[0], Offset(-D, -D));
  EXPECT_DOUBLE_EQ(origins[1].dx, -D + 25);
  // Corners come row by row, so the first one below -D begins the second row and its index is the
  // length of the first.
  const auto secondRow = std::find_if(origins.begin(), origins.end(), [&](Offset o) { return o.dy > -D; });
  ASSERT_NE(secondRow, origins.end());
  EXPECT_DOUBLE_EQ(secondRow->dy, -D + 15);
  EXPECT_DOUBLE_EQ(secondRow->dx, -D + 12.5);
  // Counts the values -D + 25k that are below 100 + D: 323.6 / 25 is 12.9, so 13 stamps.
  const std::size_t perRow = std::size_t(std::ceil((100 + 2 * D) / 25));
  EXPECT_EQ(std::size_t(secondRow - origins.begin()), perRow);
  for (const Offset o : origins) {
    EXPECT_LT(o.dx, 100 + D);
    EXPECT_LT(o.dy, 50 + D);
  }
}

TEST(WatermarkRenderer, TiledStepsAreAtLeastOnePixelAndStampsAreCapped) {
  // A gap of minus the stamp's size would never step on; far below it steps are one pixel.
  for (const double spacing : {-20.0, -1e9, std::numeric_limits<double>::quiet_NaN()}) {
    // For the two finite spacings both steps become 1. A row then holds about 3,829 stamps, and
    // the cap is reached in the third row.
    const auto origins = WatermarkRenderer::tiledOrigins({1000, 1000}, {20, 10}, spacing);
    EXPECT_LE(origins.size(), std::size_t(WatermarkRenderer::kMaxTiledStamps)) << spacing;
    if (!std::isnan(spacing)) {
      EXPECT_EQ(origins.size(), std::size_t(WatermarkRenderer::kMaxTiledStamps)) << spacing;
    }
  }
  const auto oneStep = WatermarkRenderer::tiledOrigins({10, 10}, {0.5, 0.5}, -100);
  ASSERT_GE(oneStep.size(), 2u);
  EXPECT_DOUBLE_EQ(oneStep[1].dx - oneStep[0].dx, 1);
  // An ordinary pattern is far below the cap and whole.
  const auto ordinary = WatermarkRenderer::tiledOrigins({1000, 500}, {60, 30}, 100);
  EXPECT_LT(ordinary.size(), 500u);
}

TEST(WatermarkRenderer, ALogoIsScaledToTheUnitHeightAtItsAnchor) {
  WatermarkSettings s = logoOnly();
  s.anchor = WatermarkAnchor::topLeft;
  s.marginFraction = 0.02;  // 10 of the shorter side 500
  s.opacity = 0.5;
  const QImage image = painted(1000, 500, s, solid(200, 100, 255, 0, 0));
  // u = 30: the logo is drawn 60 x 30 at (10, 10), at half opacity.
  const QColor inside = image.pixelColor(40, 25);
  EXPECT_NEAR(inside.alpha(), 128, 2);
  EXPECT_EQ(inside.green(), 0);
  // pixelColor returns unpremultiplied values, so red stays near full although the alpha is half.
  EXPECT_GT(inside.red(), 240);
  // Each point lies 5 pixels beyond one side of the box, which spans 10 .. 70 across and 10 .. 40
  // down.
  const std::pair<int, int> outside[] = {{5, 25}, {75, 25}, {40, 5}, {40, 45}};
  for (const auto& [x, y] : outside) {
    EXPECT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
  }
  // Points just inside two opposite corners show that the logo fills its box; the looser bound
  // leaves room for filtered edges.
  EXPECT_GT(image.pixelColor(11, 11).alpha(), 100);
  EXPECT_GT(image.pixelColor(68, 38).alpha(), 100);
}

TEST(WatermarkRenderer, AFreeStampIsCentredOnItsPoint) {
  WatermarkSettings s = logoOnly();
  s.mode = WatermarkLayoutMode::free;
  // The point is a fraction of each side: 0.25 * 1000 and 0.5 * 500 put the centre at (250, 250).
  s.customPosition = {0.25, 0.5};
  const QImage image = painted(1000, 500, s, solid(200, 100, 0, 0, 255));
  EXPECT_EQ(image.pixelColor(250, 250).alpha(), 255);  // the stamp spans (220, 235) .. (280, 265)
  EXPECT_EQ(image.pixelColor(222, 237).alpha(), 255);
  const std::pair<int, int> outside[] = {{217, 250}, {283, 250}, {250, 232}, {250, 268}};
  for (const auto& [x, y] : outside) {
    EXPECT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
  }
}

TEST(WatermarkRenderer, TilesCoverTheImageAtAnyAngleAndOverlapsDoNotAddUp) {
  WatermarkSettings s = logoOnly();
  s.mode = WatermarkLayoutMode::tiled;
  s.sizeFraction = 0.2;          // u = 20: 20 x 20 stamps
  s.tileSpacingFraction = -0.1;  // steps of 10: every stamp overlaps its neighbours
  s.opacity = 0.5;
  for (const double angle : {0.0, 45.0, -30.0}) {
    s.tileAngleDegrees = angle;
    const QImage image = painted(100, 100, s, solid(20, 20, 255, 0, 0));
    // The lowest alpha exposes holes and the highest exposes adding up: two half-opaque stamps
    // drawn straight onto the image would reach about 191.
    int low = 255, high = 0;
    // The step of 3 runs from 0 to 99, so the samples include all four corners.
    for (int y = 0; y < 100; y += 3) {
      for (int x = 0; x < 100; x += 3) {
        low = std::min(low, qAlpha(image.pixel(x, y)));
        high = std::max(high, qAlpha(image.pixel(x, y)));
      }
    }
    EXPECT_NEAR(low, 128, 2) << angle;  // covered everywhere, corners too
    EXPECT_NEAR(high, 128, 2) << angle;  // one layer at the opacity: nothing adds up
  }
}

TEST(WatermarkRenderer, TextIsDrawnRightOfTheLogoAfterAGap) {
  // The limits on the text's position below depend on this font's glyphs, so the test stops if it
  // cannot be loaded.
  ASSERT_TRUE(text_test::loadFamily("Josefin Sans"));
  WatermarkSettings s = logoOnly();
  s.text = "WM";
  s.fontFamily = "Josefin Sans";
  s.fontWeight = 400;
  s.anchor = WatermarkAnchor::topLeft;
  s.marginFraction = 0.02;
  s.textColor = 0xFF00FF00u;
  const QImage image = painted(1000, 500, s, solid(200, 100, 255, 0, 0));
  EXPECT_GT(image.pixelColor(40, 25).red(), 240);  // the logo, 60 x 30 at (10, 10)
  // The text begins 9 (0.3 u) right of the logo: green pixels only from x = 79 on.
  int firstGreen = -1;
  // Scans column by column, so the first hit is the leftmost strongly green pixel; the outer
  // condition then ends the search.
  for (int x = 0; x < 400 && firstGreen < 0; ++x) {
    for (int y = 0; y < 80; ++y) {
      const QColor c = image.pixelColor(x, y);
      // These limits skip the red logo, the dark shadow and faint glyph edges.
      if (c.alpha() > 200 && c.green() > 200 && c.red() < 60) {
        firstGreen = x;
        break;
      }
    }
  }
  ASSERT_GE(firstGreen, 79);
  // The 15 pixels of slack cover the space a glyph keeps on its left and the edge pixels skipped
  // above.
  EXPECT_LT(firstGreen, 79 + 15);
  // x = 72 lies in the gap between the logo's end at 70 and the text's start at 79; a trace of
  // shadow blur is allowed.
  for (int y = 0; y < 80; ++y) EXPECT_LE(image.pixelColor(72, y).alpha(), 3) << y;
}

TEST(WatermarkRenderer, NothingIsDrawnWithoutContentOrRoom) {
  const toolkit::Image logo = solid(10, 10, 255, 0, 0);
  WatermarkSettings spaces;
  spaces.enabled = true;
  spaces.text = "   ";
  EXPECT_TRUE(allTransparent(painted(50, 50, spaces, logo)));  // no logo id: the logo is not used
  WatermarkSettings idWithoutImage = spaces;
  idWithoutImage.logoAssetId = "missing";
  EXPECT_TRUE(allTransparent(painted(50, 50, idWithoutImage, std::nullopt)));  // an empty stamp
  // Everything else here could be drawn, so the enabled flag alone must stop it.
  WatermarkSettings disabled = logoOnly();
  disabled.enabled = false;
  EXPECT_TRUE(allTransparent(painted(50, 50, disabled, logo)));
  // Both sizes have a shorter side of 3, so unitFor gives none and paint returns before it looks
  // at the mode.
  for (const Size tiny : {Size(3, 3), Size(3, 200)}) {
    for (const WatermarkLayoutMode mode : {WatermarkLayoutMode::anchor, WatermarkLayoutMode::tiled}) {
      WatermarkSettings s = logoOnly();
      s.mode = mode;
      EXPECT_TRUE(allTransparent(painted(int(tiny.width), int(tiny.height), s, logo))) << tiny.width;
    }
  }
}

}  // namespace
}  // namespace kestrune
