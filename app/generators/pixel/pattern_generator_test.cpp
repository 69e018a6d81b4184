/*
 * Runs the pattern generator on small images and checks chosen pixels against positions worked out
 * by hand from the cell size. The sizes and scales are picked so that cells are a known number of
 * pixels wide, usually with a cell corner at the image centre. Whole-image loops then check what
 * single pixels can't show, such as the absence of blended colours. The memphis layouts are held
 * as literal text for two seeds, so they also guard the hash. The last tests cover the failures
 * and the stored form of the parameters.
 */
#include "app/generators/pixel/pattern_generator.h"

#include <gtest/gtest.h>

#include <numbers>
#include <stdexcept>
#include <string>

#include "app/generators/pixel/generator_test_support.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

// The default colorA and colorB as they appear in the output bytes.
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

TEST(PatternGeneratorTest, TheDefaultCheckerHasSixPixelCellsMeetingAtTheCentre) {
  const auto bytes = runParams(PatternParams{}, 100, 100);
  ASSERT_EQ(bytes.size(), 100u * 100 * 4);
  // Pixel (50, 50) is the corner of four cells: colorA below right and above left.
  EXPECT_EQ(pixelAt(bytes, 100, 50, 50), kBlack);
  EXPECT_EQ(pixelAt(bytes, 100, 49, 49), kBlack);
  EXPECT_EQ(pixelAt(bytes, 100, 49, 50), kWhite);
  EXPECT_EQ(pixelAt(bytes, 100, 50, 49), kWhite);
  // Row 52 and columns 50 to 55 lie within cell (0, 0), from 0 to 0.83 of a cell right of the
  // centre. Column 56 is on the boundary itself and is left out; 57 is at 1.17 and 63 at 2.17.
  for (int x = 50; x <= 55; ++x) EXPECT_EQ(pixelAt(bytes, 100, x, 52), kBlack) << x;
  EXPECT_EQ(pixelAt(bytes, 100, 57, 52), kWhite);
  EXPECT_EQ(pixelAt(bytes, 100, 63, 52), kBlack);
}

TEST(PatternGeneratorTest, TurningByAQuarterMakesVerticalStripesHorizontal) {
  // An odd side keeps every pixel corner off the axes, where a rounding of cos(pi/2) would
  // decide the side.
  const PatternParams stripes = PatternParams{}.copyWith({.kind = 3, .scale = 0.07});
  constexpr int side = 63;
  const auto upright = runParams(stripes, side, side);
  const auto turned = runParams(stripes.copyWith({.angleRad = std::numbers::pi / 2}), side, side);
  // An image of a single colour would pass the three assertions in the loop, so at least one
  // change of colour is required as well.
  bool changes = false;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      ASSERT_EQ(pixelAt(upright, side, x, y), pixelAt(upright, side, x, 0)) << "upright columns are one colour";
      ASSERT_EQ(pixelAt(turned, side, x, y), pixelAt(turned, side, 0, y)) << "turned rows are one colour";
      // The arguments are swapped on purpose: row x of the turned image must have the colour of
      // column x of the upright one.
      ASSERT_EQ(pixelAt(turned, side, y, x), pixelAt(upright, side, x, 0)) << x << "," << y;
      changes = changes || pixelAt(upright, side, x, 0) != pixelAt(upright, side, 0, 0);
    }
  }
  EXPECT_TRUE(changes);
}

TEST(PatternGeneratorTest, EachKindPaintsItsCellsHardEdged) {
  // 64 x 64 with cells of 8 pixels: cell (0, 0) spans pixels 32..39; a cell's centre is
  // (36, 36), its corner region (32, 32).
  struct Case {
    std::int64_t kind;
    Pixel centre, corner;
  };
  // Grid has lines at the corner, dots are filled at the centre, and for waves the two points fall
  // in the same band, as the sine is about 0 at both.
  for (const Case& c : {Case{1, kWhite, kBlack}, Case{2, kBlack, kWhite}, Case{4, kBlack, kBlack}}) {
    const auto bytes = runParams(PatternParams{}.copyWith({.kind = c.kind, .scale = 0.125}), 64, 64);
    EXPECT_EQ(pixelAt(bytes, 64, 36, 36), c.centre) << c.kind;
    EXPECT_EQ(pixelAt(bytes, 64, 32, 32), c.corner) << c.kind;
    // A blended edge would give a grey pixel, which neither constant matches.
    for (std::size_t o = 0; o < bytes.size(); o += 4) {
      const Pixel p{bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]};
      ASSERT_TRUE(p == kBlack || p == kWhite) << "kind " << c.kind << " blends at byte " << o;
    }
  }
  // Waves: the band boundary moves with sin(2 pi a); a quarter cell to the right it is a
  // quarter cell lower.
  const auto waves = runParams(PatternParams{}.copyWith({.kind = 4, .scale = 0.125}), 64, 64);
  // Column 34 is at a = 0.25, where the sine adds 0.25 to b. Row 29 has b = -0.375, giving -0.125
  // and band -1, which is white; row 31 has b = -0.125, giving 0.125 and band 0, which is black.
  EXPECT_EQ(pixelAt(waves, 64, 34, 29), kWhite) << "above the raised boundary";
  EXPECT_EQ(pixelAt(waves, 64, 34, 31), kBlack);
}

TEST(PatternGeneratorTest, HexagonsColourOneCellInThree) {
  const auto bytes = runParams(PatternParams{}.copyWith({.kind = 5, .scale = 0.05}), 64, 64);
  int dark = 0;
  // Counts pixels by their red byte, which is 0 for black and 255 for white.
  for (std::size_t o = 0; o < bytes.size(); o += 4) dark += bytes[o] == 0;
  // The cells are about 3 pixels in size and cut off at the borders, so the share of dark pixels
  // is near a third but not exact.
  EXPECT_NEAR(dark / (64.0 * 64), 1.0 / 3, 0.05);
  EXPECT_EQ(pixelAt(bytes, 64, 32, 32), kBlack) << "the hexagon at the origin has q - r = 0";
}

// The colour at each cell centre of a 64 x 64 memphis of 8-pixel cells, cells -4..3 from the
// top left: "." the background (an empty cell or a ring, which leaves its centre open), a to c
// the palette's entries.
std::string memphisCentres(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (int cy = -4; cy < 4; ++cy) {
    for (int cx = -4; cx < 4; ++cx) {
      // Cell -4 has its centre at pixel 4 and cell 3 at pixel 60, so the samples stay inside the
      // image.
      const Pixel p = pixelAt(bytes, 64, 32 + 8 * cx + 4, 32 + 8 * cy + 4);
      // Works with a palette whose red bytes are 1, 2 and 3, which become a, b and c; the
      // background must have red 255.
      text += p[0] == 255 ? '.' : static_cast<char>('a' + p[0] - 1);
    }
    text += '|';
  }
  return text;
}

TEST(PatternGeneratorTest, MemphisPlacesShapesByTheHashOfCellAndSeed) {
  const PatternParams memphis =
      PatternParams{}.copyWith({.kind = 6, .scale = 0.125, .paletteColors = std::vector<std::int64_t>{
                                                               0xFF010101, 0xFF020202, 0xFF030303}});
  // These layouts change if the hash constants, the bits taken for emptiness, shape and colour, or
  // the numbering of cells change, and with them the look of existing memphis patterns.
  EXPECT_EQ(memphisCentres(runParams(memphis, 64, 64, 0)),
            "...cbcb.|ccb.c..c|..bc.ab.|a...c..b|c...a..c|.aab.bb.|aac....c|.babacb.|");
  EXPECT_EQ(memphisCentres(runParams(memphis, 64, 64, 5)),
            "..b...cc|aba.a...|..a....c|.c..c..a|.c.cc...|..a..a..|bc.ca...|.cbac.c.|");
  EXPECT_EQ(runParams(memphis, 64, 64, 5 + 65536), runParams(memphis, 64, 64, 5)) << "only the low 16 bits count";
  EXPECT_EQ(runParams(memphis, 64, 64, 9), runParams(memphis, 64, 64, 9));

  // Without a palette every shape is colorA.
  const auto plain = runParams(memphis.copyWith({.paletteColors = std::vector<std::int64_t>{}}), 64, 64, 0);
  int shapes = 0;
  for (std::size_t o = 0; o < plain.size(); o += 4) {
    const Pixel p{plain[o], plain[o + 1], plain[o + 2], plain[o + 3]};
    // With the palette gone, the default black and white are the two colours that may appear.
    ASSERT_TRUE(p == kBlack || p == kWhite);
    shapes += p == kBlack;
  }
  EXPECT_GT(shapes, 0);
}

TEST(PatternGeneratorTest, ScalesNotAboveZeroDrawAtATinyCellAndColoursArePremultiplied) {
  // At this scale a cell is far smaller than a pixel, so the comparison concerns equal bytes and
  // not a visible pattern.
  const auto tiny = runParams(PatternParams{}.copyWith({.scale = 0.001}), 40, 30);
  EXPECT_EQ(runParams(PatternParams{}.copyWith({.scale = 0.0}), 40, 30), tiny);
  EXPECT_EQ(runParams(PatternParams{}.copyWith({.scale = -1.0}), 40, 30), tiny);

  const auto clear = runParams(PatternParams{}.copyWith({.colorA = 0x80FF8040, .colorB = 0}), 20, 20);
  // Alpha 0x80 is 128, so red 255 becomes 128, green 128 becomes 64 and blue 64 becomes 32. Pixel
  // (9, 10) lies one cell to the left and takes the clear colorB.
  EXPECT_EQ(pixelAt(clear, 20, 10, 10), (Pixel{128, 64, 32, 128}));
  EXPECT_EQ(pixelAt(clear, 20, 9, 10), (Pixel{0, 0, 0, 0}));
}

TEST(PatternGeneratorTest, AStoredKindOutsideTheListOrACoordinateThatIsNotFiniteFailsTheRun) {
  // Reading accepts index 7 and keeps it; the failure comes when the pattern is drawn.
  const auto read = PatternParams::typeSchema().typed().fromJson(toolkit::parseJsonText<ParamsJson>(R"({"kind": 7})"));
  EXPECT_EQ(read.kind, 7);
  EXPECT_THROW(runParams(read, 4, 4), std::out_of_range);
  EXPECT_THROW(runParams(PatternParams{}.copyWith({.kind = -1}), 4, 4), std::out_of_range);
  // Each kind must make its own finite check, since they reach the index helpers by different
  // branches.
  for (const std::int64_t kind : {0, 1, 2, 3, 4, 5, 6}) {
    EXPECT_THROW(runParams(PatternParams{}.copyWith({.kind = kind, .angleRad = std::nan("")}), 4, 4),
                 std::domain_error)
        << kind;
    EXPECT_THROW(runParams(PatternParams{}.copyWith({.kind = kind, .scale = std::nan("")}), 4, 4), std::domain_error)
        << kind;
  }
}

TEST(PatternGeneratorTest, SchemaSignature) {
  EXPECT_EQ(PatternParams{}.signature(),
            "pattern|kind=0|scale=0.06|angleRad=0.0|colorA=4278190080|colorB=4294967295|paletteColors=");
  // The kind may be given by name, and a palette entry that is not a number is dropped while the
  // others keep their order.
  const auto p = PatternParams::typeSchema().typed().fromJson(toolkit::parseJsonText<ParamsJson>(R"({"kind": "memphis",
      "paletteColors": [1, "x", 2]})"));
  EXPECT_EQ(p.patternKind(), PatternKind::memphis);
  EXPECT_EQ(p.toJson().dump(), R"({"kind":"memphis","paletteColors":[1,2]})");
}

}  // namespace
}  // namespace kestrune
