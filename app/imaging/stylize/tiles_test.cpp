/*
 * Checks the tiles kernel against a slow oracle that applies the rule pixel by pixel to the whole
 * image, with no bands, halo or edge arithmetic. Random images go through several grids, fills and
 * band heights and must match it byte for byte. Further tests look at the gap colours alone, and
 * at the task entry point with its cancel and its refusals.
 */
#include "app/imaging/stylize/tiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// A second copy of the kernel's hash chain, whose own function is local to its source file. The
// two must agree bit for bit, or every shift in the oracle differs.
std::uint32_t chain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  return mix32(mix32(mix32(s) ^ std::uint32_t(a)) ^ std::uint32_t(b));
}

// The tile rule over the whole image at once: the fill, then every cell's pixels moved by its
// shift, cells row by row.
Bytes tilesOracle(const Bytes& px, int w, int h, const CellGrid& grid, TilesFill fill, std::uint32_t colour,
                  std::int64_t seed, double maxOffset) {
  Bytes out(px.size());
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const int a = px[i + 3];
    for (int k = 0; k < 3; ++k) {
      // Shifts of 16, 8 and 0 pick red, green and blue for k = 0, 1 and 2; the alpha byte of
      // `colour` is never read.
      const int c = int(colour >> (16 - 8 * k)) & 0xff;
      out[i + k] = std::uint8_t(fill == TilesFill::color     ? premul(c, a)
                                : fill == TilesFill::inverse ? a - px[i + k]
                                : fill == TilesFill::transparent ? 0
                                                                 : px[i + k]);
    }
    out[i + 3] = std::uint8_t(fill == TilesFill::transparent ? 0 : a);
  }
  // Only cells that own a pixel of the image are visited, as any other cell has nothing to copy.
  for (std::int64_t i = grid.row(0); i <= grid.row(h - 1); ++i) {
    for (std::int64_t j = grid.col(0); j <= grid.col(w - 1); ++j) {
      // The share is used as given, so the oracle holds only for finite shares of 0 or more; the
      // tests check a NaN share without it.
      const double span = maxOffset * grid.cellSize;
      const auto dx = std::int64_t(std::round((chain(std::uint32_t(seed), i, j) / 4294967296.0 * 2 - 1) * span));
      const auto dy =
          std::int64_t(std::round((chain(std::uint32_t(seed) ^ 0x2545F491u, i, j) / 4294967296.0 * 2 - 1) * span));
      for (int k = 0; k < h; ++k) {
        for (int l = 0; l < w; ++l) {
          // Asks the grid which cell owns each pixel, where the kernel computes cell edges. The
          // two views of the same grid check each other.
          if (grid.row(k) != i || grid.col(l) != j) continue;
          // Pixels shifted outside the image are dropped one at a time, which the kernel does by
          // trimming whole spans.
          if (l + dx < 0 || l + dx >= w || k + dy < 0 || k + dy >= h) continue;
          std::memcpy(&out[(std::size_t(k + dy) * w + l + dx) * 4], &px[(std::size_t(k) * w + l) * 4], 4);
        }
      }
    }
  }
  return out;
}

// The higher processor count lets even the three-row bands below be planned; TearDown puts the
// shared setting back.
struct TilesTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST_F(TilesTest, BandsMatchTheWholeImageRule) {
  const int w = 53, h = 41;
  const Bytes px = randomImage(w, h, 31);
  struct Case {
    CellGrid grid;
    TilesFill fill;
    double maxOffset;
    std::int64_t seed;
  };
  // Whole and fractional cells and origins, origins outside the image, shifts past a cell.
  const Case cases[] = {{CellGrid(0, 0, 10), TilesFill::color, 0.1, 1},
                        {CellGrid(3.5, -2.25, 7.3), TilesFill::inverse, 0.5, 2},
                        {CellGrid(-40, 60, 4), TilesFill::transparent, 1, 3},
                        {CellGrid(0.75, 0.5, 1), TilesFill::unaltered, 2, 4},
                        {CellGrid(10, 10, 30), TilesFill::color, 0.3, -8},
                        {CellGrid(5, 5, 6), TilesFill::inverse, 0, 5}};
  for (const Case& c : cases) {
    const Bytes want = tilesOracle(px, w, h, c.grid, c.fill, 0xff3366cc, c.seed, c.maxOffset);
    const int halo = tilesHalo(c.grid, c.maxOffset, h);
    // This is the halo without its cap. It holds because the largest case, a cell of 30 with share
    // 0.3, needs 39 + 2 = 41 rows and the cap is 41 + 2 = 43.
    EXPECT_EQ(halo, int(std::ceil(c.grid.cellSize * (1 + c.maxOffset))) + 2);
    // One band for the whole image, then 6 bands of at most 8 rows and 14 of at most 3. Bands of 3
    // rows are lower than most of the cells, so single tiles cross several borders.
    for (int rows : {h, 8, 3}) {
      const auto got = await(runInBands(px, w, h, halo, tilesWork(c.grid, c.fill, 0xff3366cc, c.seed, c.maxOffset),
                                        [] { return false; }, rows));
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, want) << toString(c.fill) << " cell " << c.grid.cellSize << " rows " << rows;
    }
  }
}

TEST_F(TilesTest, GapsShowTheFill) {
  // Half transparent, half opaque grey; large shifts open gaps everywhere.
  const int w = 40, h = 20;
  Bytes px(w * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    // All four bytes are 200: white at alpha 200 in premultiplied form.
    for (int x = w / 2; x < w; ++x) std::fill_n(&px[(y * w + x) * 4], 4, 200);
  }
  const CellGrid grid(0, 0, 5);
  // The slice is the whole image as one band, so the kernel can be called without the runner. Both
  // calls share the seed and share, so their tiles land in the same places and only the gaps can
  // differ.
  const Bytes gapsClear = tilesBand(BandSlice{px, 0, w, h, 0, h}, grid, TilesFill::transparent, 0, 7, 0.8);
  const Bytes gapsColour = tilesBand(BandSlice{px, 0, w, h, 0, h}, grid, TilesFill::color, 0xff0000ff, 7, 0.8);
  int gaps = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // A gap over the transparent half is four zero bytes with either fill, so it is skipped here
    // as well. The gaps that are counted therefore all lie in the right half, where alpha is 200.
    const bool moved = std::memcmp(&gapsClear[i], &gapsColour[i], 4) == 0;
    if (moved) continue;  // a tile's pixel, the same with either fill
    ++gaps;
    EXPECT_EQ(gapsClear[i + 3], 0);
    // The colour under the pixel's own alpha: transparent stays transparent, grey turns blue.
    const int a = px[i + 3];
    // Full blue under alpha 200 premultiplies to 200, so the blue byte equals the alpha.
    EXPECT_EQ(gapsColour[i + 2], a);
    EXPECT_EQ(gapsColour[i], 0);
    EXPECT_EQ(gapsColour[i + 3], a);
  }
  // Without this the loop above could pass by finding no gap at all.
  EXPECT_GT(gaps, 0);
  // Without shifts every tile lands where it was.
  EXPECT_EQ(tilesBand(BandSlice{px, 0, w, h, 0, h}, grid, TilesFill::transparent, 0, 7, 0), px);
  EXPECT_EQ(toString(TilesFill::unaltered), "TilesFill.unaltered");
}

TEST_F(TilesTest, RunsOverImagesAndRefusesGridsItCannotPlace) {
  const int w = 30, h = 80;
  const Bytes px = randomImage(w, h, 6);
  const auto image = toolkit::Image::fromPremultiplied(w, h, px);
  const CellGrid grid(2, 3, 6);
  EXPECT_EQ(await(tiles(image, 0xffffffff, TilesFill::color, grid, FilterRunContext{}, 9, 0.4)).premultipliedBytes(),
            tilesOracle(px, w, h, grid, TilesFill::color, 0xffffffff, 9, 0.4));
  // The probe answers true the first time it is asked, so the run is cancelled and must throw.
  EXPECT_THROW(await(tiles(image, 0, TilesFill::color, grid, FilterRunContext{[] { return true; }}, 1, 0.1)),
               FilterCancelledSignal);
  // A NaN, an infinite origin, a finite origin beyond 2^52 and an infinite cell size each fail a
  // different part of the grid check.
  for (const CellGrid& bad : {CellGrid(std::nan(""), 0, 5), CellGrid(0, INFINITY, 5), CellGrid(1e300, 0, 5),
                              CellGrid(0, 0, INFINITY)}) {
    try {
      await(tiles(image, 0, TilesFill::color, bad, FilterRunContext{}, 1, 0.1));
      // Reached only if no exception came; the try block is there so that the message can be
      // checked as well as the type.
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
    }
  }
  // A share that is not a number shifts nothing; a huge cell fits the halo to the image.
  EXPECT_EQ(tilesBand(BandSlice{px, 0, w, h, 0, h}, grid, TilesFill::inverse, 0, 1, std::nan("")), px);
  // The uncapped halo would be about 1.5e12 rows, far outside an int.
  EXPECT_EQ(tilesHalo(CellGrid(0, 0, 1e12), 0.5, h), h + 2);
}

}  // namespace
}  // namespace kestrune
