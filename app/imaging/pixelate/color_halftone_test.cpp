/*
 * Checks the halftone bands against a slow, direct evaluation of the same screens. halftoneOracle
 * sums each channel's cells over the whole picture at once and takes its edge formula as a
 * parameter: rampAt repeats the kernel's formula for exact byte comparison, while sampledAt
 * measures the dot's area independently and is compared within a tolerance. Other tests use
 * pictures whose result is known beforehand, move the origin together with padding, and drive
 * colorHalftone itself through cancellation and refusal.
 */
#include "app/imaging/pixelate/color_halftone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "app/imaging/pixelate/cell_kernels.h"
#include "app/imaging/pixelate/pixelate_fixtures_test.h"

namespace kestrune {
namespace {

using namespace pixelate_test;
using toolkit::testing::await;

// How much of pixel (x, y) the dot of radius S centred at (cu, cv) on the turned screen
// covers: the ramp at the pixel's centre, or the share of 16 x 16 sample points inside the dot.
using DotCoverage = std::function<double(int x, int y, double cs, double sn, double ox, double oy, double cu,
                                         double cv, double S)>;

// Left unclamped below, so a pixel well outside the dot returns a negative number; the oracle's
// maximum, which starts at 0, discards it.
double rampAt(int x, int y, double cs, double sn, double ox, double oy, double cu, double cv, double S) {
  const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
  const double u = dx * cs + dy * sn - cu, v = -dx * sn + dy * cs - cv;
  return std::min(S - std::sqrt(u * u + v * v) + 0.5, 1.0);
}

// Samples sit half a step in, from 1/32 to 31/32 of the pixel, so none lies on its border. A pixel
// with 128 of its 256 samples inside the dot returns 0.5.
double sampledAt(int x, int y, double cs, double sn, double ox, double oy, double cu, double cv, double S) {
  int inside = 0;
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      const double dx = x + (i + 0.5) / 16 - ox, dy = y + (j + 0.5) / 16 - oy;
      const double u = dx * cs + dy * sn - cu, v = -dx * sn + dy * cs - cv;
      inside += u * u + v * v < S * S;
    }
  }
  return inside / 256.0;
}

// The screens evaluated directly: each channel's cell sums over every pixel of the picture,
// and every pixel's coverage the largest of the nine dots around it.
Bytes halftoneOracle(const Bytes& in, int w, int h, std::array<double, 3> angles, double ox, double oy, double c,
                     const DotCoverage& coverage) {
  c = std::max(c, 2.0);
  Bytes out(in.size());
  for (std::size_t i = 3; i < in.size(); i += 4) out[i] = in[i];
  for (int ch = 0; ch < 3; ++ch) {
    const double t = angles[ch] * std::numbers::pi / 180, cs = std::cos(t), sn = std::sin(t);
    auto cellOf = [&](int x, int y) {
      const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
      return std::pair<std::int64_t, std::int64_t>(std::int64_t(std::floor((dx * cs + dy * sn) / c)),
                                                   std::int64_t(std::floor((-dx * sn + dy * cs) / c)));
    };
    // Keyed by signed cell indices, so the oracle needs no block bounds or ring; integer sums are
    // exact, and so match the kernel's doubles.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> sums;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        auto& s = sums[cellOf(x, y)];
        s.first += in[(std::size_t(y) * w + x) * 4 + ch];
        s.second += in[(std::size_t(y) * w + x) * 4 + 3];
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const auto [col, row] = cellOf(x, y);
        double P = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const auto it = sums.find({col + dc, row + dr});
            // A cell the map lacks holds no pixel of the picture, and one with zero alpha has
            // nothing to divide by; neither draws a dot.
            if (it == sums.end() || it->second.second <= 0) continue;
            const double m = double(it->second.first) / double(it->second.second);
            if (m <= 0) continue;
            const double quarter = std::numbers::pi / 4;
            const double S = m <= quarter ? c * std::sqrt(m / std::numbers::pi)
                                          : 0.5 * c + (m - quarter) / (1 - quarter) * (0.2072 * c + 0.5);
            P = std::max(P, coverage(x, y, cs, sn, ox, oy, (col + dc + 0.5) * c, (row + dr + 0.5) * c, S));
          }
        }
        out[(std::size_t(y) * w + x) * 4 + ch] = std::uint8_t(std::round(P * in[(std::size_t(y) * w + x) * 4 + 3]));
      }
    }
  }
  return out;
}

struct Case {
  std::array<double, 3> angles;
  double ox, oy, cell;
};
// Beyond the plain first case these cover a negative angle with a fractional origin, full turns
// with an origin left of the picture at the smallest cell, a cell size below 2, and an 11-pixel
// cell.
const Case kCases[] = {{{108, 162, 90}, 0, 0, 16},     {{0, 45, -30}, 3.5, -2.25, 6.5}, {{360, -360, 17}, -20, 13, 2},
                       {{108, 162, 90}, 12.75, 40.5, 1}, {{15, 75, 0}, 30, 5, 11}};

struct ColorHalftoneTest : BandsTest {};

TEST_F(ColorHalftoneTest, ScreensFollowTheDirectEvaluationInAnyBanding) {
  unsigned picture = 1;
  for (const Case& c : kCases) {
    const Bytes in = randomImage(W, H, picture++);
    const Bytes expected = halftoneOracle(in, W, H, c.angles, c.ox, c.oy, c.cell, rampAt);
    EXPECT_TRUE(premultipliedOk(expected));
    // The oracle knows nothing of bands, so one expected picture serves all eight settings; a halo
    // too short for a cell's rows would change that cell's mean and could show up here.
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, halftonePad(std::max(c.cell, 2.0)), halftoneWork(c.angles, c.ox, c.oy, c.cell),
                         minRowsFor47(bands)),
                expected)
          << "cell " << c.cell << " angles " << c.angles[0] << " in " << bands << " bands";
    }
  }
}

TEST_F(ColorHalftoneTest, DotEdgesFollowTheDotArea) {
  // The one-pixel ramp against 16 x 16 samples of each pixel: within a byte on average, and
  // never much more than a slantwise straight edge allows (0.043 of a pixel, 11 of 255) plus the
  // curvature of small dots.
  for (const Case& c : {Case{{108, 162, 90}, 0, 0, 16}, Case{{0, 45, -30}, 3.5, -2.25, 9}}) {
    const Bytes in = randomImage(W, H, 7);
    const Bytes ours = runBands(in, W, H, halftonePad(c.cell), halftoneWork(c.angles, c.ox, c.oy, c.cell));
    // Cell sums and radii follow the same rules on both sides, so the differences left are those
    // of the edge formula.
    const Bytes sampled = halftoneOracle(in, W, H, c.angles, c.ox, c.oy, c.cell, sampledAt);
    long long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(int(ours[i]) - int(sampled[i]));
      total += d;
      worst = std::max(worst, d);
    }
    // Alpha bytes are copied on both sides and add zero, so an average of 1 over all bytes permits
    // 4/3 per colour byte.
    EXPECT_LE(double(total) / double(ours.size()), 1.0) << "cell " << c.cell;
    EXPECT_LE(worst, 20) << "cell " << c.cell;
  }
}

TEST_F(ColorHalftoneTest, WhiteBlackTransparentAndEdgeCells) {
  const int w = 40, h = 30;
  Bytes white(std::size_t(w) * h * 4, 255), black(std::size_t(w) * h * 4, 0), clear(std::size_t(w) * h * 4, 0);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  for (const Case& c : kCases) {
    auto run = [&](const Bytes& in) {
      return runBands(in, w, h, halftonePad(c.cell), halftoneWork(c.angles, c.ox, c.oy, c.cell));
    };
    // White has a mean of 1 even in cells cut by the picture's edge, because only pixels that
    // exist are counted, and that radius covers the whole cell. Black has a mean of 0 and draws no
    // dots. Clear pixels are skipped by their alpha.
    EXPECT_EQ(run(white), white) << "cell " << c.cell;
    EXPECT_EQ(run(black), black) << "cell " << c.cell;
    EXPECT_EQ(run(clear), clear) << "cell " << c.cell;
  }
  // A picture in a transparent field: padding adds pixels of no weight, so nothing moves.
  const Bytes content = randomImage(W, H, 9);
  const Case& c = kCases[1];
  const Bytes reference = runBands(content, W, H, halftonePad(c.cell), halftoneWork(c.angles, c.ox, c.oy, c.cell));
  for (const auto& [left, top] : std::vector<std::array<int, 2>>{{1, 0}, {0, 9}, {17, 23}}) {
    const int pw = W + left + 4, ph = H + top + 1;
    // The origin moves by the same left and top as the content, so each pixel keeps its offset
    // from it and therefore its cell.
    const Bytes out = runBands(padded(content, W, H, left, top, 4, 1), pw, ph, halftonePad(c.cell),
                               halftoneWork(c.angles, c.ox + left, c.oy + top, c.cell), 16);
    ASSERT_EQ(cropped(out, pw, left, top, W, H), reference) << "padding " << left << "," << top;
  }
  // The counterpart: content left in place under an origin moved by half a pixel has to give other
  // dots.
  EXPECT_NE(runBands(content, W, H, halftonePad(c.cell), halftoneWork(c.angles, c.ox + 0.5, c.oy, c.cell)), reference);
}

TEST_F(ColorHalftoneTest, AngleZeroAlignsTheCellsWithTheContentOrigin) {
  // Red only at full value inside one 8-pixel cell whose corner is the origin (4, 4): the red dot
  // centred at (8, 8) fills that cell and spills past its sides (its radius 0.7072 x 8 + 0.5
  // reaches the corners), symmetrically; green and blue stay dark.
  const int w = 24, h = 24;
  Bytes px(std::size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[3] = 255;
      if (x >= 4 && x < 12 && y >= 4 && y < 12) p[0] = 255;
    }
  }
  const Bytes out = runBands(px, w, h, halftonePad(8), halftoneWork({0, 0, 0}, 4, 4, 8));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* o = &out[(std::size_t(y) * w + x) * 4];
      const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
      if (inside) {
        EXPECT_EQ(o[0], 255) << x << "," << y;
      }
      // Coverage ends 6.66 from the centre. Column 1 has its centre 6.5 away and may hold a faint
      // edge; column 0, at 7.5, cannot.
      if (x < 1 || x > 14 || y < 1 || y > 14) {
        EXPECT_EQ(o[0], 0) << x << "," << y;
      }
      // Columns x and 15 - x have centres equally far from 8: for x = 3 they are 3.5 and 12.5,
      // both 4.5 away.
      if (x < 16 && y < 16) {
        EXPECT_EQ(o[0], out[(std::size_t(y) * w + 15 - x) * 4]) << x << "," << y;
        EXPECT_EQ(o[0], out[(std::size_t(15 - y) * w + x) * 4]) << x << "," << y;
      }
      EXPECT_EQ(o[1], 0);
      EXPECT_EQ(o[2], 0);
      EXPECT_EQ(o[3], 255);
    }
  }
}

TEST_F(ColorHalftoneTest, RunsOverImagesAndRefusesUnindexableScreens) {
  const Bytes in = randomImage(W, H, 11);
  const auto image = toolkit::Image::fromPremultiplied(W, H, in);
  EXPECT_EQ(await(colorHalftone(image, {108, 162, 90}, FilterRunContext{}, 8, 2, 3)).premultipliedBytes(),
            halftoneOracle(in, W, H, {108, 162, 90}, 2, 3, 8, rampAt));
  // A cell below 2 pixels is used as 2.
  EXPECT_EQ(await(colorHalftone(image, {10, 20, 30}, FilterRunContext{}, 0.5, 0, 0)).premultipliedBytes(),
            await(colorHalftone(image, {10, 20, 30}, FilterRunContext{}, 2, 0, 0)).premultipliedBytes());
  EXPECT_THROW(await(colorHalftone(image, {0, 0, 0}, FilterRunContext{[] { return true; }}, 8, 0, 0)),
               FilterCancelledSignal);
  const std::string message = "This filter could not read the layer - try again";
  struct Bad {
    std::array<double, 3> angles;
    double cell, ox, oy;
  };
  // The origin of 1e300 is finite and passes the finiteness check, so its cell index has to refuse
  // it. The NaN and infinite angles get that far too, as only the cell size and origin are checked
  // beforehand.
  for (const Bad& b : {Bad{{NAN, 0, 0}, 8, 0, 0}, Bad{{0, INFINITY, 0}, 8, 0, 0}, Bad{{0, 0, 0}, INFINITY, 0, 0},
                       Bad{{0, 0, 0}, 8, 1e300, 0}, Bad{{0, 0, 30}, 8, 0, -NAN}}) {
    try {
      await(colorHalftone(image, b.angles, FilterRunContext{}, b.cell, b.ox, b.oy));
      ADD_FAILURE() << "no refusal";
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), message);
    }
    EXPECT_THROW(halftoneBand(BandSlice{in, 0, W, H, 0, H}, b.angles, b.ox, b.oy, b.cell), FilterRefusal);
  }
  try {
    // With this cell size, origin and angles nothing in colorHalftone's own checks can fail, so
    // the refusal comes from the band runner.
    await(colorHalftone(toolkit::Image(), {0, 0, 0}, FilterRunContext{}, 8, 0, 0));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), message);
  }
}

}  // namespace
}  // namespace kestrune
