/*
 * Checks which palette entry each pixel shows, for every layout and for shuffled palettes. The
 * palettes are numbered so that an opaque pixel's red byte is its entry number, and a row of
 * pixels can then be compared as a string of digits. The last cases cover an empty palette, layout
 * indices out of range and the text forms.
 */
#include "app/generators/pixel/palette_blocks_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

using Colours = std::vector<std::int64_t>;

// Colours 0xFF010101, 0xFF020202 ... so a pixel's red byte names its palette entry (1-based).
Colours numbered(int n) {
  // The entries are opaque, so premultiplying leaves the red byte equal to i.
  Colours c;
  for (int i = 1; i <= n; ++i) c.push_back(0xFF000000 | (i * 0x010101));
  return c;
}

// The entries along row y, one character a pixel ("1" to "9").
std::string row(const std::vector<std::uint8_t>& bytes, int w, int y) {
  std::string text;
  // One digit a pixel, which is why the palettes read this way must stay at nine entries or fewer.
  for (int x = 0; x < w; ++x) text += static_cast<char>('0' + pixelAt(bytes, w, x, y)[0]);
  return text;
}

TEST(PaletteBlocksGeneratorTest, BandsInPaletteOrderWithoutASeed) {
  const PaletteBlocksParams p = PaletteBlocksParams{}.copyWith({.colors = numbered(4)});
  EXPECT_EQ(row(runParams(p, 8, 1), 8, 0), "11223344");
  const auto horizontal = runParams(p.copyWith({.layout = 1}), 2, 8);
  std::string column;
  for (int y = 0; y < 8; ++y) column += static_cast<char>('0' + pixelAt(horizontal, 2, 1, y)[0]);
  EXPECT_EQ(column, "11223344");
  // At angle 0 the projection reduces to the horizontal fraction, so the diagonal layout must
  // match the vertical bands.
  EXPECT_EQ(runParams(p.copyWith({.layout = 2, .angle = 0.0}), 16, 8), runParams(p, 16, 8)) << "diagonal at angle 0";
}

TEST(PaletteBlocksGeneratorTest, GridsWrapToTheFirstEntryAndTheDuotoneSplitsAtTheCentre) {
  struct Case {
    int colours, w, h;
    std::vector<std::string> rows;
  };
  // Three colours make a 2 by 2 grid whose fourth cell wraps to entry 1. Five make 2 columns by 3
  // rows, with the sixth cell wrapping. One colour still gets two columns, and both show it.
  for (const Case& c : {Case{3, 4, 2, {"1122", "3311"}}, Case{5, 4, 3, {"1122", "3344", "5511"}},
                        Case{1, 4, 2, {"1111", "1111"}}, Case{4, 4, 2, {"1122", "3344"}}}) {
    const auto bytes = runParams(PaletteBlocksParams{}.copyWith({.colors = numbered(c.colours), .layout = 3}), c.w, c.h);
    for (int y = 0; y < c.h; ++y) EXPECT_EQ(row(bytes, c.w, y), c.rows[static_cast<std::size_t>(y)]) << c.colours;
  }
  const PaletteBlocksParams split = PaletteBlocksParams{}.copyWith({.colors = numbered(3), .layout = 4, .angle = 0.0});
  // Column 3 is at 3 / 6 = 0.5, exactly on the dividing line, and belongs to the first entry's
  // side; columns 0 to 2 take the second entry.
  EXPECT_EQ(row(runParams(split, 6, 1), 6, 0), "222111");
}

TEST(PaletteBlocksGeneratorTest, OneColourFillsEveryLayout) {
  for (const std::int64_t layout : {0, 1, 2, 3, 4}) {
    EXPECT_TRUE(allPixelsAre(
        runParams(PaletteBlocksParams{}.copyWith({.colors = Colours{0x80FF8040}, .layout = layout}), 9, 5, 3),
        Pixel{128, 64, 32, 128}))
        << layout;
  }
}

TEST(PaletteBlocksGeneratorTest, ASeedShufflesThePalette) {
  const PaletteBlocksParams p = PaletteBlocksParams{}.copyWith({.colors = numbered(6)});
  // Six pixels for six entries, so the row spells out the whole palette order.
  const std::string plain = row(runParams(p, 6, 1, 0), 6, 0);
  EXPECT_EQ(plain, "123456");
  bool moved = false;
  for (const std::int64_t seed : {1, 2, 3, -4}) {
    const std::string shuffled = row(runParams(p, 6, 1, seed), 6, 0);
    EXPECT_EQ(row(runParams(p, 6, 1, seed), 6, 0), shuffled);
    std::string sorted = shuffled;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, plain) << "a permutation";
    moved = moved || shuffled != plain;
  }
  // One seed could leave the order as it was, so it is enough that some seed moves an entry.
  EXPECT_TRUE(moved);
}

TEST(PaletteBlocksGeneratorTest, AnEmptyPaletteIsTransparentAndABadLayoutFailsTheRun) {
  const PaletteBlocksParams empty = PaletteBlocksParams{}.copyWith({.colors = Colours{}});
  EXPECT_EQ(runParams(empty, 3, 2, 5), std::vector<std::uint8_t>(3 * 2 * 4, 0));
  // The empty palette wins over the bad index: nothing is thrown and the output is transparent.
  EXPECT_EQ(runParams(empty.copyWith({.layout = 5}), 3, 2, 5), std::vector<std::uint8_t>(3 * 2 * 4, 0));
  EXPECT_THROW(runParams(PaletteBlocksParams{}.copyWith({.layout = 5}), 3, 2), std::out_of_range);
  EXPECT_THROW(runParams(PaletteBlocksParams{}.copyWith({.layout = -1}), 3, 2), std::out_of_range);
  EXPECT_EQ(blockLayoutText(BlockLayout::duotoneSplit), "BlockLayout.duotoneSplit");
  EXPECT_EQ(PaletteBlocksParams{}.signature(),
            "paletteBlocks|colors=4281687165,4285291387,4290800772,4294341248|layout=0|angle=0.35");
}

}  // namespace
}  // namespace kestrune
