// Every stylize kernel gives the same bytes in any number of bands, and its pattern moves with the
// content when the content origin moves (more padding around the same content).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/imaging/stylize/diffuse.h"
#include "app/imaging/stylize/extrude.h"
#include "app/imaging/stylize/oil_paint.h"
#include "app/imaging/stylize/stylize_basic.h"
#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "app/imaging/stylize/tiles.h"
#include "app/imaging/stylize/wind.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// One kernel as the band runner takes it: a band function with its settings already bound, and the
// halo, the rows of context it needs around its band.
struct Banded {
  std::string name;
  int halo;
  BandFunction band;
};

struct StylizeInvarianceTest : ::testing::Test {
  // The processor count is shared by the whole process, so TearDown puts 0 back even after a test
  // that set its own count.
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // up to 14 bands
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST_F(StylizeInvarianceTest, OneToEightBandsGiveTheSameBytes) {
  const int w = 37, h = 61;
  const Bytes px = randomImage(w, h, 44);
  const EmbossOffset off = embossOffset(30, 5);
  // A fractional and a negative origin keep the cell edges off the band borders. The tiles entry's
  // halo is ceil(6 x 1.6) + 2 = 12 rows, well under its cap of 61 + 2.
  const CellGrid grid(2.5, -1, 6);
  const Banded kernels[] = {
      {"solarize", 0, &solarizeBand},
      {"trace contour", 1, traceContourWork(100, false)},
      {"find edges", 1, &findEdgesBand},
      {"emboss", off.halo, embossWork(off.dx, off.dy, 1.7)},
      {"wind", 0, windWork(WindMethod::blast, false, 5, 3, 4, 0.5)},
      {"diffuse", 1, diffuseWork(DiffuseMode::anisotropic, 6, 3, 4)},
      {"tiles", tilesHalo(grid, 0.6, h), tilesWork(grid, TilesFill::inverse, 0xff00ff00, 7, 0.6)},
  };
  for (const Banded& k : kernels) {
    // With h rows to a band the whole image is one band, which gives the reference bytes. The
    // probe that answers false means no run is cancelled.
    const auto whole = await(runInBands(px, w, h, k.halo, k.band, [] { return false; }, h));
    ASSERT_TRUE(whole);
    for (int bands = 2; bands <= 8; ++bands) {
      // Rounding up gives the fewest rows that cover h in this many bands: for 8 bands, (61 + 7) /
      // 8 = 8 rows.
      const int rows = (h + bands - 1) / bands;
      // Checked before the run, since a plan with fewer bands than asked for would let the
      // comparison pass without testing the split.
      ASSERT_EQ(int(planBands(h, rows, 8).starts.size()), bands);
      const auto split = await(runInBands(px, w, h, k.halo, k.band, [] { return false; }, rows));
      ASSERT_TRUE(split);
      EXPECT_EQ(*split, *whole) << k.name << " in " << bands << " bands";
    }
  }
}

// A kernel run on the content padded by `pad` transparent pixels, its origin moved to match.
using PaddedRun = std::function<toolkit::Image(const toolkit::Image& image, int pad, int contentW, int contentH)>;

TEST_F(StylizeInvarianceTest, PatternsMoveWithTheContentOrigin) {
  const int w = 48, h = 40;
  const Bytes content = randomImage(w, h, 45);
  const FilterRunContext never;
  // Every position in the setup moves with `pad`, while sizes do not. For the 48 x 40 content the
  // centre is (pad + 24, pad + 20) and the half diagonal is sqrt(3904) / 2, about 31.2, at any
  // padding. Taking either from the padded image would change the depth pattern with the padding.
  auto extrudeSetup = [](int pad, int cw, int ch, ExtrudeType type, bool level) {
    ExtrudeSetup s;
    s.grid = CellGrid(pad, pad, 7);
    s.contentRect = {double(pad), double(pad), double(pad + cw), double(pad + ch)};
    s.centerX = pad + cw / 2.0;
    s.centerY = pad + ch / 2.0;
    s.halfDiagonal = std::sqrt(double(cw * cw + ch * ch)) / 2;
    s.depth = 25;
    s.type = type;
    s.levelDepth = level;
    s.seed = 12;
    return s;
  };
  // The runner receives the padding and the content size. Kernels that take no origin leave those
  // parameters unnamed, as their output must not depend on position at all.
  struct Entry {
    std::string name;
    PaddedRun run;
    int tolerance = 0;  // the GPU passes sample at positions that differ in their last bits
  };
  const Entry kernels[] = {
      {"solarize", [&](const toolkit::Image& im, int, int, int) { return await(solarize(im, never)); }},
      {"trace contour", [&](const toolkit::Image& im, int, int, int) { return await(traceContour(im, 60, never, true)); }},
      {"find edges", [&](const toolkit::Image& im, int, int, int) { return await(findEdges(im, never)); }},
      {"emboss", [&](const toolkit::Image& im, int, int, int) { return await(emboss(im, never, 2, 200, 6)); }},
      {"wind", [&](const toolkit::Image& im, int pad, int, int) {
         return await(wind(im, true, WindMethod::stagger, pad, pad, never, 1, 3));
       }},
      {"diffuse", [&](const toolkit::Image& im, int pad, int, int) {
         return await(diffuse(im, DiffuseMode::darkenOnly, pad, pad, never, 4));
       }},
      {"tiles", [&](const toolkit::Image& im, int pad, int, int) {
         return await(tiles(im, 0xff8040c0, TilesFill::color, CellGrid(pad, pad, 6), never, 5, 0.5));
       }},
      {"extrude blocks", [&](const toolkit::Image& im, int pad, int cw, int ch) {
         return await(extrude(im, never, extrudeSetup(pad, cw, ch, ExtrudeType::blocks, false)));
       }},
      {"extrude pyramids", [&](const toolkit::Image& im, int pad, int cw, int ch) {
         return await(extrude(im, never, extrudeSetup(pad, cw, ch, ExtrudeType::pyramids, true)));
       }},
      // Reaches 2 x 5.8 + 8 + 3 x 4 + 3 pixels past the content.
      {"oil paint",
       [&](const toolkit::Image& im, int pad, int, int) {
         return await(oilPaint(im, OilPaintParams::from(4, 3, 1, 6, true, 45, 5, pad, pad, 1), never));
       },
       1},
  };
  for (const auto& [name, run, tolerance] : kernels) {
    // Holds the content area from the first padding, against which the later paddings are
    // compared.
    Bytes first;
    // The smallest padding is beyond oil paint's reach of 34.6 pixels, so the image border does
    // not influence the content. The others differ from it by 17 and 41, which are multiples of
    // neither the cell sizes 6 and 7 nor wind's groups of four rows, so a pattern tied to the
    // image corner would show up as a difference.
    for (int pad : {40, 57, 81}) {
      const Bytes padded = stylize_test::padded(content, w, h, pad);
      const int pw = w + 2 * pad, ph = h + 2 * pad;
      const toolkit::Image out = run(toolkit::Image::fromPremultiplied(pw, ph, padded), pad, w, h);
      // Only the content area is compared: the padded images differ in size, and kernels may paint
      // into the padding.
      const Bytes inner = crop(out.premultipliedBytes(), pw, pad, pad, w, h);
      if (first.empty()) {
        first = inner;
      } else {
        ASSERT_EQ(inner.size(), first.size());
        int worst = 0;
        // The bytes are widened to int before subtracting so that the difference keeps its sign.
        // The largest one is kept, which gives one readable failure per padding instead of one per
        // byte.
        for (std::size_t i = 0; i < inner.size(); ++i) worst = std::max(worst, std::abs(int(inner[i]) - int(first[i])));
        EXPECT_LE(worst, tolerance) << name << " padded by " << pad;
      }
    }
  }
}

TEST_F(StylizeInvarianceTest, ACancelBetweenWavesStopsTheRun) {
  // Two processors: one worker, so the 70 rows run as two bands in two waves.
  setBandRunnerProcessorsForTesting(2);
  // With 70 rows there is enough work for a second wave, so a cancel can arrive after some bands
  // are done.
  const int w = 20, h = 70;
  const toolkit::Image image = toolkit::Image::fromPremultiplied(w, h, randomImage(w, h, 46));
  // Each entry leaves only the context open, so the same kernel can run once with a cancelling
  // probe and once with a counting one. The image is captured by reference and outlives every
  // awaited task.
  const std::pair<std::string, std::function<QCoro::Task<toolkit::Image>(FilterRunContext)>> kernels[] = {
      {"solarize", [&](FilterRunContext c) { return solarize(image, c); }},
      {"trace contour", [&](FilterRunContext c) { return traceContour(image, 128, c, false); }},
      {"find edges", [&](FilterRunContext c) { return findEdges(image, c); }},
      {"emboss", [&](FilterRunContext c) { return emboss(image, c, 1, 135, 3); }},
      {"wind", [&](FilterRunContext c) { return wind(image, false, WindMethod::wind, 0, 0, c, 1, 1); }},
      {"diffuse", [&](FilterRunContext c) { return diffuse(image, DiffuseMode::normal, 0, 0, c, 1); }},
      {"tiles", [&](FilterRunContext c) { return tiles(image, 0, TilesFill::transparent, CellGrid(0, 0, 4), c, 1, 0.2); }},
  };
  for (const auto& [name, run] : kernels) {
    int asked = 0;
    // The first question is answered false, so the first wave runs; the second is answered true,
    // so the run must throw instead of starting the next wave.
    EXPECT_THROW(await(run(FilterRunContext{[&] { return ++asked == 2; }})), FilterCancelledSignal) << name;
    // A count above 2 would mean the runner went on asking after it was told to stop.
    EXPECT_EQ(asked, 2) << name;
    // Never cancelled, the probe is asked before each of the two waves only.
    int waves = 0;
    // A third question would be answered true and cancel the run, so an extra probe fails here as
    // well as in the count below.
    EXPECT_EQ(await(run(FilterRunContext{[&] { return ++waves > 2; }})).width(), w) << name;
    EXPECT_EQ(waves, 2) << name;
  }
}

}  // namespace
}  // namespace kestrune
