/*
 * Checks the wave art in two ways: by counting recorded canvas calls, and by painting small images
 * and probing their pixels. Most probes use flat, full-depth bands from the wave helper, so that
 * the crests fall on rows and columns that can be worked out by hand. One test replays the random
 * draws itself and so fixes their order, and the golden image covers the default picture as a
 * whole.
 */
#include "app/generators/corner_art/arts/wave_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/core/random/seeded_random.h"
#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kWaveArtRed = 0xFFFF0000, kWaveArtGreen = 0xFF00FF00, kWaveArtWhite = 0xFFFFFFFF;

// The defaults switch off what would blur a measurement: flat crests, the deepest band reaching
// the far side, and no accent lines.
WaveArt wave(WaveEdge edge, std::int64_t bands, double waviness = 0.0, double spread = 1.0) {
  WaveArt art;
  art.edge = edge;
  art.bandCount = bands;
  art.waviness = waviness;
  art.spread = spread;
  art.accentLines = 0;
  return art;
}

ArtStyle waveArtWithAccent(ArtStyle style, std::uint32_t accent) {
  style.accentLine = toolkit::Color(accent);
  return style;
}

TEST(WaveArtTest, BandsAndAccentLinesAreClamped) {
  struct Case {
    std::int64_t bands;
    std::int64_t accents;
    bool accentColour;
    long paths;
  };
  // The expected count is the clamped bands plus, given an accent colour, the clamped accent
  // lines. So 1 band counts as 2 and 9 as 6, while 4 bands with 10 accents give 4 + 4 = 8 paths,
  // or 4 without the colour.
  const Case cases[] = {
      {1, 0, false, 2},  {9, 0, false, 6},  {4, 1, true, 5},  {4, 0, true, 4},
      {4, 10, true, 8},  {4, 10, false, 4}, {4, -3, true, 4}, {6, 6, true, 12},
  };
  for (const Case& c : cases) {
    WaveArt art = wave(WaveEdge::bottom, c.bands, 0.4, 0.45);
    art.accentLines = c.accents;
    const ArtStyle style = c.accentColour ? waveArtWithAccent(styleOf({kWaveArtWhite}), kWaveArtRed) : styleOf({kWaveArtWhite});
    EXPECT_EQ(countOf(recordedCalls(art, {96, 64}, style, 3), "drawPath"), c.paths)
        << "bands " << c.bands << ", accents " << c.accents;
  }
}

TEST(WaveArtTest, FlatBandsCycleThroughTheRampFromEachEdge) {
  // Without waviness band i reaches (i + 1) / 4 of the extent away from the edge; the band
  // nearest the edge lies on top, so each quarter shows one band: A, B, A, B outwards.
  struct Case {
    WaveEdge edge;
    std::array<std::array<int, 2>, 4> probes;  // (x, y) in band 0, 1, 2, 3
  };
  // Probes sit in the middle of each quarter, clear of the crests: from the bottom of 64 rows a
  // quarter is 16 deep, so band 0 is read at y = 56; from the left of 96 columns it is 24, so band
  // 0 is read at x = 12.
  const Case cases[] = {
      {WaveEdge::bottom, {{{48, 56}, {48, 40}, {48, 24}, {48, 8}}}},
      {WaveEdge::top, {{{48, 8}, {48, 24}, {48, 40}, {48, 56}}}},
      // Left and right: the crests run down the vertical edge, the depth across the width.
      {WaveEdge::left, {{{12, 32}, {36, 32}, {60, 32}, {84, 32}}}},
      {WaveEdge::right, {{{84, 32}, {60, 32}, {36, 32}, {12, 32}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.edge));
    const toolkit::Image image = paintArt(wave(c.edge, 4), 96, 64, styleOf({kWaveArtRed, kWaveArtGreen}), 5);
    for (int band = 0; band < 4; ++band) {
      const auto p = pixelAt(image, c.probes[band][0], c.probes[band][1]);
      const std::array<int, 4> expected = band % 2 == 0 ? std::array<int, 4>{255, 0, 0, 255}
                                                         : std::array<int, 4>{0, 255, 0, 255};
      EXPECT_EQ(p, expected) << "band " << band;
    }
  }
}

TEST(WaveArtTest, TheDeepestBandIsFadedByTheFalloff) {
  WaveArt art = wave(WaveEdge::bottom, 2);
  art.bandFalloff = 0.5;
  const toolkit::Image image = paintArt(art, 96, 64, styleOf({kWaveArtWhite}, 0.8), 1);
  // Row 16 is about 48 from the bottom edge, beyond the nearest band's depth of 32, so only the
  // deepest band shows: 255 x 0.4 = 102.
  EXPECT_NEAR(pixelAt(image, 48, 16)[3], 102, 1) << "deepest band: (1 - 0.5) x 0.8";
  // The nearest band at 0.8 over the deepest one at 0.4.
  EXPECT_NEAR(pixelAt(image, 48, 48)[3], std::lround(255 * (0.8 + 0.4 * 0.2)), 2);
  art.bandFalloff = 7;  // clamped to 1: the deepest band vanishes
  EXPECT_EQ(pixelAt(paintArt(art, 96, 64, styleOf({kWaveArtWhite}), 1), 48, 16)[3], 0);
}

TEST(WaveArtTest, EachBandDrawsThreeValuesFromTheDeepestOutwards) {
  // Two bands: the deepest (green, i = 1) takes the first three draws, the nearest (red) the next.
  const int w = 96, h = 64;
  const toolkit::Image image = paintArt(wave(WaveEdge::bottom, 2, 1.0), w, h, styleOf({kWaveArtRed, kWaveArtGreen}), 7);
  SeededRandom random(7);
  // Skips the deepest band's three values; the next three must then belong to the nearest band.
  for (int k = 0; k < 3; ++k) random.nextDouble();
  // Declarators in one declaration are evaluated from left to right, so these match the order of
  // the draws in _draw.
  const double a1 = random.nextDouble(), a2 = random.nextDouble(), a3 = random.nextDouble();
  const double amplitude = 0.1 * 64 * (0.8 * a1 + 0.6);
  for (const int x : {10, 48, 80}) {
    const double t = (x + 0.5) / w;
    // Repeats the crest formula at the pixel's centre. The nearest of two full-depth bands has its
    // crest at 64 x 1 / 2 = 32, measured from the bottom edge, hence h - crest for the row.
    const double crest = 32 + amplitude * std::sin((2 * a3 + 1.5) * 2 * std::numbers::pi * t + 2 * std::numbers::pi * a2);
    const int y = static_cast<int>(std::floor(h - crest));
    // Three rows to either side keep the probes off the blended pixels along the crest: nearest
    // band below, deepest above.
    EXPECT_EQ(pixelAt(image, x, y + 3), (std::array<int, 4>{255, 0, 0, 255})) << "x " << x;
    EXPECT_EQ(pixelAt(image, x, y - 3), (std::array<int, 4>{0, 255, 0, 255})) << "x " << x;
  }
}

// The rows in which two images differ.
std::vector<int> differingRows(const toolkit::Image& a, const toolkit::Image& b) {
  std::vector<int> rows;
  // Walks the first image's size, so the second must be at least as large. Leaving the row at its
  // first difference lists each row once, in ascending order.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (pixelAt(a, x, y) != pixelAt(b, x, y)) {
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST(WaveArtTest, AccentLinesFollowTheCrestsOfTheNearestBands) {
  // Flat crests from the top edge at 32 (nearest band) and 64 (deepest).
  WaveArt art = wave(WaveEdge::top, 2);
  const ArtStyle style = styleOf({0x80FFFFFF});
  const toolkit::Image plain = paintArt(art, 96, 64, style, 2);
  art.accentLines = 1;
  const std::vector<int> one = differingRows(plain, paintArt(art, 96, 64, waveArtWithAccent(style, 0xFF0000FF), 2));
  // The line is 0.006 x 64 = 0.384 wide and centred on 32, so it covers 31.808 to 32.192 and
  // touches two rows.
  EXPECT_EQ(one, (std::vector<int>{31, 32}));
  art.accentLines = 2;
  const std::vector<int> two = differingRows(plain, paintArt(art, 96, 64, waveArtWithAccent(style, 0xFF0000FF), 2));
  // The deepest crest lies on the image's lower border at 64; half of its line falls outside and
  // only row 63 changes.
  EXPECT_EQ(two, (std::vector<int>{31, 32, 63}));
}

TEST(WaveArtTest, TheAnchorIsIgnoredAndSeedZeroIsTheFixedSeed) {
  const ArtStyle style = waveArtWithAccent(styleOf({kWaveArtRed, kWaveArtGreen, kWaveArtWhite}, 0.9), 0xFF000000);
  const WaveArt plain;
  const auto bytes = paintArt(plain, 96, 64, style, 11).premultipliedBytes();
  for (const auto& choice : artAnchorChoices()) {
    WaveArt anchored;
    anchored.anchor = choice.value;
    EXPECT_EQ(paintArt(anchored, 96, 64, style, 11).premultipliedBytes(), bytes) << choice.name;
  }
  EXPECT_EQ(paintArt(plain, 96, 64, style, 0).premultipliedBytes(),
            paintArt(plain, 96, 64, style, 2654435769).premultipliedBytes());
  EXPECT_NE(paintArt(plain, 96, 64, style, 12).premultipliedBytes(), bytes);
}

TEST(WaveArtTest, EmptyAreasShowNothingAndAnEmptyRampFails) {
  const ArtStyle style = waveArtWithAccent(styleOf({kWaveArtWhite}), kWaveArtRed);
  WaveArt art;
  art.accentLines = 6;
  // A bottom and a left edge swap the roles of width and height, so each empty side is tried both
  // as the length along the edge and as the depth.
  for (const WaveEdge edge : {WaveEdge::bottom, WaveEdge::left}) {
    art.edge = edge;
    EXPECT_TRUE(isBlank(paintArtSized(art, 96, 64, {0, 64}, style, 1)));
    EXPECT_TRUE(isBlank(paintArtSized(art, 96, 64, {96, 0}, style, 1)));
  }
  EXPECT_THROW(paintArt(WaveArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  // The ramp is checked before the canvas is touched, so the failed paint leaves no calls behind.
  EXPECT_TRUE(recordedCalls(WaveArt{}, {96, 64}, styleOf({}), 1).empty());
}

TEST(WaveArtTest, MatchesItsGoldenImage) {
  // Three colours for the default four bands make the deepest one reuse the first colour, since 3
  // % 3 = 0. A changed default, draw order or fixed seed shows up here.
  toolkit::testing::expectMatchesGolden(
      toQImage(paintArt(WaveArt{}, 96, 64, waveArtWithAccent(styleOf({0xFF2E86FF, 0xFF7FD2FF, 0xFFB8E6FF}), 0xFFFFFFFF), 0)),
      QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/wave_default.png");
}

}  // namespace
}  // namespace kestrune
