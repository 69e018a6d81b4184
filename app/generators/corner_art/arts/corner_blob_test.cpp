/*
 * Tests the corner blobs by predicting their geometry from the seed and then sampling pixels. Most
 * cases set waviness to 0, which turns each blob into a right triangle whose slanted side crosses
 * the diagonal at half its radius. The radiiFor helper replays the generator in step with the
 * painter, so it depends on the painter's order of draws and must change with it. Other cases
 * count recorded paths, compare whole images between settings or anchors, and match a stored
 * image.
 */
#include "app/generators/corner_art/arts/corner_blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/core/random/seeded_random.h"
#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kCornerBlobRed = 0xFFFF0000, kCornerBlobGreen = 0xFF00FF00, kCornerBlobWhite = 0xFFFFFFFF;

// The default of no waviness keeps edges straight and so predictable; reach, falloff and the
// accent flag stay at the art's own defaults.
CornerBlobArt blob(std::int64_t layers, double waviness = 0.0, double layerStep = 0.18) {
  CornerBlobArt art;
  art.layerCount = layers;
  art.waviness = waviness;
  art.layerStep = layerStep;
  return art;
}

ArtStyle withAccent(ArtStyle style, std::uint32_t accent) {
  style.accentLine = toolkit::Color(accent);
  return style;
}

// The radii the layers draw, largest last: five draws per layer, the first for the radius.
std::vector<double> radiiFor(std::int64_t seed, const std::vector<double>& scales, double reach, double side) {
  // The seed is used as given, while the painter replaces 0, so a seed of 0 here would not match a
  // painted image.
  SeededRandom random(seed);
  std::vector<double> radii;
  // Scales must be listed smallest first, the order in which the painter draws its layers.
  for (const double scale : scales) {
    radii.push_back(reach * side * scale * (0.2 * random.nextDouble() + 0.9));
    // Discards the four draws that shape the layer's edge; without this the next radius would come
    // from the wrong number.
    for (int k = 0; k < 4; ++k) random.nextDouble();
  }
  return radii;
}

TEST(CornerBlobArtTest, WithoutWavinessEachBlobIsARightTriangle) {
  const int w = 96, h = 64;
  // The side is 64, the shorter of the two, as in the painter.
  const double radius = radiiFor(4, {1.0}, 0.72, 64)[0];
  const toolkit::Image image = paintArt(blob(1), w, h, styleOf({kCornerBlobWhite}), 4);
  // Along the diagonal x = y the hypotenuse x + y = R passes at R / 2.
  const int edge = static_cast<int>(radius / 2);
  // Samples stay two or three pixels away from the predicted edge, so antialiasing cannot blur the
  // expected 255 or 0.
  EXPECT_EQ(pixelAt(image, edge - 2, edge - 2)[3], 255);
  EXPECT_EQ(pixelAt(image, edge + 2, edge + 2)[3], 0);
  EXPECT_EQ(pixelAt(image, static_cast<int>(radius) - 3, 0)[3], 255) << "a leg along the top edge";
  EXPECT_EQ(pixelAt(image, static_cast<int>(radius) + 2, 0)[3], 0);
  EXPECT_EQ(pixelAt(image, 0, static_cast<int>(radius) - 3)[3], 255) << "a leg along the left edge";
  EXPECT_EQ(pixelAt(image, 0, static_cast<int>(radius) + 2)[3], 0);
}

TEST(CornerBlobArtTest, LayersCycleThroughTheRampFromTheLargestPaintedLast) {
  // Steps of 0.4: scales 1, 0.6 and 0.2, the smallest drawn first. Three half-transparent layers
  // of ramp A, B: A, B, A from the largest to the smallest, each larger one over the smaller.
  const std::vector<double> radii = radiiFor(9, {0.2, 0.6, 1.0}, 0.72, 64);
  const toolkit::Image image = paintArt(blob(3, 0.0, 0.4), 96, 64, styleOf({0x80FF0000, 0x8000FF00}), 9);
  // Turns a radius into the diagonal pixel where a blob of that radius ends, so a value between
  // two radii lands in the band between two blobs. The random factor cannot make these bands
  // vanish: the radii lie in about 8 to 10, 25 to 30 and 41 to 51.
  const auto at = [&](double r) {
    const int d = static_cast<int>(r / 2);
    return pixelAt(image, d, d);
  };
  // Allows 2 per channel for rounding that builds up over three blends.
  const auto near = [](std::array<int, 4> p, std::array<int, 4> q) {
    for (int c = 0; c < 4; ++c)
      if (std::abs(p[c] - q[c]) > 2) return false;
    return true;
  };
  // Red over green over red; red over green; red alone.
  EXPECT_TRUE(near(at(radii[0] - 4), {160, 64, 0, 224})) << "smallest";
  EXPECT_TRUE(near(at((radii[0] + radii[1]) / 2), {128, 64, 0, 192})) << "middle";
  EXPECT_TRUE(near(at((radii[1] + radii[2]) / 2), {128, 0, 0, 128})) << "largest";
  // Opaque layers: the largest, painted last, covers the others.
  const toolkit::Image opaque = paintArt(blob(3, 0.0, 0.4), 96, 64, styleOf({kCornerBlobRed, kCornerBlobGreen}), 9);
  EXPECT_EQ(pixelAt(opaque, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(CornerBlobArtTest, ALayerStepOfOneLeavesTheMinimumScaleToEveryLayerButTheLargest) {
  // With a step of 1 the raw scales are 1, 0, -1 and -2, and the last three are raised to 0.2. The
  // small blobs then differ only by their random factor, so their largest and smallest radii have
  // to be searched for.
  const std::vector<double> radii = radiiFor(3, {0.2, 0.2, 0.2, 1.0}, 1.0, 64);
  CornerBlobArt art = blob(4, 0.0, 1.0);
  art.reach = 1.0;
  // A translucent red largest blob over opaque green and translucent red small ones.
  const toolkit::Image image = paintArt(art, 96, 64, styleOf({0x80FF0000, kCornerBlobGreen}), 3);
  const double smallest = std::min({radii[0], radii[1], radii[2]});
  const double smallMost = std::max({radii[0], radii[1], radii[2]});
  // Dividing the sum by 4 takes the mean of the two radii and then half of it, the place on the
  // diagonal.
  const int inside = static_cast<int>(smallest / 2) - 2, between = static_cast<int>((smallMost + radii[3]) / 4);
  // The second layer is opaque green, and the half red one over it leaves green near 127.
  EXPECT_GT(pixelAt(image, inside, inside)[1], 100) << "the small blobs show through";
  EXPECT_EQ(pixelAt(image, between, between), (std::array<int, 4>{128, 0, 0, 128})) << "only the largest";
  const int d = static_cast<int>(radii[3] / 2);
  EXPECT_EQ(pixelAt(image, d + 2, d + 2)[3], 0);
}

TEST(CornerBlobArtTest, TheAccentOutlinesTheSecondLargestBlobUnderTheLargest) {
  const ArtStyle opaque = styleOf({kCornerBlobWhite});
  const ArtStyle accent = withAccent(opaque, 0xFF0000FF);
  // Two or more layers: fill, fill, accent, fill of the largest.
  EXPECT_EQ(countOf(recordedCalls(blob(3), {96, 64}, accent, 1), "drawPath"), 4);
  // The line needs both an accent colour in the style and the art's own flag; taking away either
  // leaves three fills.
  EXPECT_EQ(countOf(recordedCalls(blob(3), {96, 64}, opaque, 1), "drawPath"), 3);
  CornerBlobArt off = blob(3);
  off.accentLine = false;
  EXPECT_EQ(countOf(recordedCalls(off, {96, 64}, accent, 1), "drawPath"), 3);
  // An opaque largest blob hides the line wherever it covers it: here everywhere.
  const CornerBlobArt inner = blob(2, 0.0, 0.5);
  EXPECT_EQ(paintArt(inner, 96, 64, accent, 1).premultipliedBytes(),
            paintArt(inner, 96, 64, opaque, 1).premultipliedBytes());
  EXPECT_NE(paintArt(inner, 96, 64, withAccent(styleOf({0x80FFFFFF}), 0xFF0000FF), 1).premultipliedBytes(),
            paintArt(inner, 96, 64, styleOf({0x80FFFFFF}), 1).premultipliedBytes());
  // One layer (a count of 0 draws one): the accent outlines that blob, on top.
  EXPECT_EQ(countOf(recordedCalls(blob(0), {96, 64}, accent, 1), "drawPath"), 2);
  const double radius = radiiFor(1, {1.0}, 0.72, 400)[0];
  const int d = static_cast<int>(std::lround(radius / 2));
  // The line is 0.006 of the side, 2.4 pixels at 400 but only 0.384 at 64, so the larger canvas
  // makes sure that the sampled pixel meets it.
  const toolkit::Image one = paintArt(blob(0), 600, 400, withAccent(styleOf({kCornerBlobRed}), 0xFF0000FF), 1);
  EXPECT_GT(pixelAt(one, d, d)[2], 0) << "blue on the edge";
}

TEST(CornerBlobArtTest, TheFalloffFadesTheLargerBlobs) {
  CornerBlobArt art = blob(2, 0.0, 0.5);
  art.layerFalloff = 0.75;
  const std::vector<double> radii = radiiFor(6, {0.5, 1.0}, 0.72, 64);
  const toolkit::Image image = paintArt(art, 96, 64, styleOf({kCornerBlobWhite}), 6);
  const int between = static_cast<int>((radii[0] + radii[1]) / 4);
  // White at a strength of 0.25 has alpha 63.75. Between the two radii only the largest blob
  // covers the pixel, so nothing adds to it.
  EXPECT_NEAR(pixelAt(image, between, between)[3], 64, 1) << "largest at (1 - 0.75)";
  EXPECT_NEAR(pixelAt(image, 2, 2)[3], 255, 1) << "the smallest at full strength";
}

TEST(CornerBlobArtTest, TheAnchorMirrorsTheBlobsIntoItsCorner) {
  const ArtStyle style = styleOf({kCornerBlobRed, kCornerBlobGreen});
  const CornerBlobArt topLeft = blob(3, 0.6);
  const QImage reference = toQImage(paintArt(topLeft, 96, 64, style, 8));
  struct Case {
    ArtAnchor anchor;
    bool horizontal, vertical;
  };
  // The centre anchor is expected to look the same as the top-left one, with no mirroring.
  for (const Case& c : {Case{ArtAnchor::topRight, true, false}, Case{ArtAnchor::bottomLeft, false, true},
                        Case{ArtAnchor::bottomRight, true, true}, Case{ArtAnchor::center, false, false}}) {
    CornerBlobArt art = topLeft;
    art.anchor = c.anchor;
    // The seed must equal the reference's, since the waves and radii come from it.
    const QImage mirrored = toQImage(paintArt(art, 96, 64, style, 8));
    EXPECT_LT(shareOfPixelsOff(mirrored, reference.mirrored(c.horizontal, c.vertical)), 0.01)
        << static_cast<int>(c.anchor);
  }
}

TEST(CornerBlobArtTest, SeedsEmptyAreasAndEmptyRamps) {
  const ArtStyle style = withAccent(styleOf({kCornerBlobRed, kCornerBlobGreen, kCornerBlobWhite}), 0xFF0000FF);
  const CornerBlobArt art;
  EXPECT_EQ(paintArt(art, 96, 64, style, 0).premultipliedBytes(),
            paintArt(art, 96, 64, style, 2654435769).premultipliedBytes());
  EXPECT_EQ(paintArt(art, 96, 64, style, 5).premultipliedBytes(), paintArt(art, 96, 64, style, 5).premultipliedBytes());
  EXPECT_NE(paintArt(art, 96, 64, style, 5).premultipliedBytes(), paintArt(art, 96, 64, style, 6).premultipliedBytes());
  // The style has an accent colour, so these two cases also check that no line is left behind when
  // the side, and with it the line width, is 0.
  EXPECT_TRUE(isBlank(paintArtSized(art, 96, 64, {0, 64}, style, 1)));
  EXPECT_TRUE(isBlank(paintArtSized(art, 96, 64, {96, 0}, style, 1)));
  EXPECT_THROW(paintArt(art, 96, 64, styleOf({}), 1), std::invalid_argument);
  // recordedCalls swallows the exception, so an empty list shows that it was thrown before
  // anything reached the canvas.
  EXPECT_TRUE(recordedCalls(art, {96, 64}, styleOf({}), 1).empty());
}

TEST(CornerBlobArtTest, MatchesItsGoldenImage) {
  // Three layers and three colours use each ramp entry once, and seed 0 takes the painter's
  // replacement seed. A change in the draw order or the curve would show up here.
  toolkit::testing::expectMatchesGolden(
      toQImage(paintArt(CornerBlobArt{}, 96, 64,
                        withAccent(styleOf({0xFFFF7A59, 0xFFFFB347, 0xFFFFE0A3}), 0xFFFFFFFF), 0)),
      QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/corner_blob_default.png");
}

}  // namespace
}  // namespace kestrune
