/*
 * Checks the wind kernel against an oracle that restates the streak rule for the whole image, then
 * against hand-made rows whose result can be reasoned out. The oracle comparison covers each
 * method, both directions, shifted origins and several band heights. The hand-made rows check
 * streak length, fading and direction, and the last test runs the task entry point with a cancel
 * and an empty image.
 */
#include "app/imaging/stylize/wind.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// The streak rule over the whole image at once, row by row.
Bytes windOracle(const Bytes& px, int w, int h, WindMethod method, bool fromRight, std::int64_t seed,
                 std::int64_t ox, std::int64_t oy, double scale) {
  // The bounds are written out again instead of taken from windReach, so a change to that table
  // shows up as a mismatch.
  const double lo = (method == WindMethod::wind ? 6 : method == WindMethod::blast ? 24 : 8) * scale;
  const double hi = (method == WindMethod::wind ? 24 : method == WindMethod::blast ? 96 : 32) * scale;
  const std::uint32_t m = mix32(std::uint32_t(seed));
  Bytes out(px.size());
  for (int y = 0; y < h; ++y) {
    // These three helpers read only the input, so edges are judged on source pixels even after
    // their neighbours have been drawn.
    auto at = [&](int x, int k) { return int(px[(std::size_t(y) * w + x) * 4 + k]); };
    auto s = [&](int x, int k) { return straight(at(x, k), at(x, 3)); };
    // The weights add up to 256, so the shift by 8 keeps the luma within 0 to 255: white gives
    // 65280 >> 8 = 255.
    auto luma = [&](int x) { return (77 * s(x, 0) + 150 * s(x, 1) + 29 * s(x, 2)) >> 8; };
    // The shift rounds down for rows above the origin too, so the groups of four continue evenly
    // across it.
    const double phase = method == WindMethod::stagger && (((y - oy) >> 2) & 1) ? 0.5 : 0;
    const std::uint32_t rowHash = mix32(m ^ std::uint32_t(y - oy));
    double streak[3] = {0, 0, 0}, v = 1, rem = 0;
    int d = 0;
    for (int i = 0; i < w; ++i) {
      const int x = fromRight ? w - 1 - i : i, step = fromRight ? -1 : 1;
      double c[3] = {double(s(x, 0)), double(s(x, 1)), double(s(x, 2))};
      if (rem > 0) {
        const double f = method == WindMethod::stagger ? 1 : method == WindMethod::blast ? rem / v : 0.85 * rem / v;
        if (luma(x) < d) {
          // Rounds halves away from zero, as the kernel's lround does; any other rounding would
          // differ by 1 in places.
          for (int k = 0; k < 3; ++k) c[k] = std::round(c[k] + (streak[k] - c[k]) * f);
        }
        rem -= 1;
      }
      const int n = x + step;
      // The same three conditions as the kernel, with `d` at 0 outside a streak so that any large
      // enough drop can start one.
      if (n >= 0 && n < w && luma(x) - luma(n) >= 13 && luma(x) >= d - 1) {
        double t = mix32(rowHash ^ std::uint32_t(x - ox)) / 4294967296.0 + phase;
        t -= std::floor(t);
        v = t * (hi - lo) + lo;
        rem = v;
        for (int k = 0; k < 3; ++k) streak[k] = s(x, k);
        d = luma(x);
      } else if (rem <= 0) {
        // Skipped when a streak has just started, which must keep the luma set above.
        d = 0;
      }
      std::uint8_t* o = &out[(std::size_t(y) * w + x) * 4];
      // The values are whole numbers by now, either read as such or rounded in the blend, so the
      // cast loses nothing.
      for (int k = 0; k < 3; ++k) o[k] = std::uint8_t(premul(int(c[k]), at(x, 3)));
      o[3] = std::uint8_t(at(x, 3));
    }
  }
  return out;
}

struct WindTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST_F(WindTest, BandsMatchTheWholeImageRule) {
  const int w = 90, h = 37;
  const Bytes px = randomImage(w, h, 5);
  struct Case {
    WindMethod method;
    bool fromRight;
    std::int64_t seed, ox, oy;
    double scale;
  };
  // Covers negative seeds and origins, and scales that give fractional bounds: wind at 0.3 runs
  // from 1.8 to 7.2 pixels.
  const Case cases[] = {{WindMethod::wind, false, 1, 0, 0, 1},       {WindMethod::blast, true, 77, -3, 5, 0.5},
                        {WindMethod::stagger, false, 9, 12, -7, 2.25}, {WindMethod::stagger, true, -4, 0, 3, 1},
                        {WindMethod::wind, true, 123456, 40, 40, 0.3}};
  for (const Case& c : cases) {
    const Bytes want = windOracle(px, w, h, c.method, c.fromRight, c.seed, c.ox, c.oy, c.scale);
    // The whole image, then at most 6 rows a band for 7 bands, then every row on its own. The halo
    // is 0, so a row that depended on its neighbours would fail.
    for (int rows : {h, 6, 1}) {
      const auto got = await(runInBands(px, w, h, 0, windWork(c.method, c.fromRight, c.seed, c.ox, c.oy, c.scale),
                                        [] { return false; }, rows));
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, want) << toString(c.method) << (c.fromRight ? " from right" : "") << " rows " << rows;
    }
  }
}

TEST_F(WindTest, StreaksTrailFromBrightEdgesForTheirLength) {
  // One white pixel, then black: the streak pulls ceil(v) pixels, v within the method's reach (the
  // last one may fade to 0).
  for (WindMethod method : {WindMethod::wind, WindMethod::blast, WindMethod::stagger}) {
    for (bool fromRight : {false, true}) {
      const int w = 200;
      Bytes row(w * 4, 0);
      for (int x = 0; x < w; ++x) row[x * 4 + 3] = 255;
      // The lit pixel is the first one the walk visits, so its streak has the whole row ahead of
      // it.
      const int edge = fromRight ? w - 1 : 0;
      std::fill_n(&row[edge * 4], 3, 255);
      const Bytes out = windBand(BandSlice{row, 0, w, 1, 0, 1}, method, fromRight, 3, 0, 0, 1);
      int pulled = 0;
      // Counts the unbroken run after the edge. The black pixels have no drop between them, so no
      // second streak can lengthen it.
      for (int i = 1; i < w; ++i) {
        const int x = fromRight ? w - 1 - i : i;
        if (out[x * 4] == 0) break;
        ++pulled;
        EXPECT_EQ(out[x * 4], out[x * 4 + 2]);
        EXPECT_EQ(out[x * 4 + 3], 255);
      }
      const WindReach reach = windReach(method);
      // A length of at least `shortest` pulls at least that many pixels. The fading methods are
      // allowed one less, as their last pixel can round to black; stagger does not fade and gets
      // no allowance.
      EXPECT_GE(pulled, reach.shortest - (method == WindMethod::stagger ? 0 : 1)) << toString(method);
      // The random share stays below 1, so the length stays below `longest` and rounding it up
      // cannot go past that bound.
      EXPECT_LE(pulled, reach.longest) << toString(method);
      if (method == WindMethod::stagger) {
        // No fade: every pulled pixel is the edge's white.
        EXPECT_EQ(out[(fromRight ? w - 2 : 1) * 4], 255);
        // The last pulled pixel is `pulled` steps from the edge, counted from the right end when
        // the wind comes from there.
        EXPECT_EQ(out[(fromRight ? w - 1 - pulled : pulled) * 4], 255);
      } else {
        // A fading streak is darker at its end than at its start.
        EXPECT_LT(out[(fromRight ? w - 1 - pulled : pulled) * 4], out[(fromRight ? w - 2 : 1) * 4]);
      }
      // The walk starts on the side the wind comes from: the other direction starts nothing.
      const Bytes still = windBand(BandSlice{row, 0, w, 1, 0, 1}, method, !fromRight, 3, 0, 0, 1);
      // The white pixel is now the last one visited and has no next pixel to drop to, so the row
      // must come back byte for byte.
      EXPECT_EQ(still, row);
    }
  }
  // A flat row and a transparent row come back unchanged; the scale stretches the reach.
  Bytes flat(50 * 4);
  // With no luma drop nothing is blended, yet each pixel still goes to straight colour and back,
  // so this also checks that the round trip keeps these bytes at alpha 200.
  for (int x = 0; x < 50; ++x) flat[x * 4] = 40, flat[x * 4 + 1] = 90, flat[x * 4 + 2] = 10, flat[x * 4 + 3] = 200;
  EXPECT_EQ(windBand(BandSlice{flat, 0, 50, 1, 0, 1}, WindMethod::blast, false, 1, 0, 0, 1), flat);
  const Bytes clear(50 * 4, 0);
  // Every byte stays 0: transparent pixels show no edge, and premultiplying by alpha 0 leaves no
  // colour.
  EXPECT_EQ(windBand(BandSlice{clear, 0, 50, 1, 0, 1}, WindMethod::wind, true, 1, 0, 0, 1), clear);
  EXPECT_EQ(toString(WindMethod::stagger), "WindMethod.stagger");
}

TEST_F(WindTest, RunsOverImagesWithTheRunnersFailures) {
  const int w = 60, h = 40;
  const Bytes px = randomImage(w, h, 8);
  const auto image = toolkit::Image::fromPremultiplied(w, h, px);
  // Goes through the image entry point, whose argument order differs from the oracle's: here the
  // origin comes before the scale and the seed comes last.
  EXPECT_EQ(await(wind(image, true, WindMethod::blast, 2, 3, FilterRunContext{}, 0.5, 11)).premultipliedBytes(),
            windOracle(px, w, h, WindMethod::blast, true, 11, 2, 3, 0.5));
  EXPECT_THROW(await(wind(image, false, WindMethod::wind, 0, 0, FilterRunContext{[] { return true; }}, 1, 1)),
               FilterCancelledSignal);
  // An empty image is refused with an exception rather than returned as an empty result.
  EXPECT_THROW(await(wind(toolkit::Image(), false, WindMethod::wind, 0, 0, FilterRunContext{}, 1, 1)),
               FilterRefusal);
}

}  // namespace
}  // namespace kestrune
