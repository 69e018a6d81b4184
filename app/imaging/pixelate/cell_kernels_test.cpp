// vips first: glib's headers name a member `signals`, which Qt defines as a keyword.
#include <vips/vips.h>

#include "app/imaging/pixelate/cell_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/imaging/pixelate/pixelate_fixtures_test.h"

namespace kestrune {
namespace {

using namespace pixelate_test;
using toolkit::testing::await;

std::int64_t floorIndex(double v) { return static_cast<std::int64_t>(std::floor(v)); }

// Every cell whose seed or pixels can matter to the picture: the picture's cells and two rings.
struct CellRange {
  std::int64_t c0, c1, r0, r1;
  CellRange(const CellGrid& g, int w, int h)
      : c0(floorIndex((0.5 - g.originX) / g.cellSize) - 2),
        c1(floorIndex((w - 0.5 - g.originX) / g.cellSize) + 2),
        r0(floorIndex((0.5 - g.originY) / g.cellSize) - 2),
        r1(floorIndex((h - 0.5 - g.originY) / g.cellSize) + 2) {}
  std::int64_t columns() const { return c1 - c0 + 1; }
  std::int64_t count() const { return columns() * (r1 - r0 + 1); }
  std::int64_t column(std::int64_t i) const { return c0 + i % columns(); }
  std::int64_t row(std::int64_t i) const { return r0 + i / columns(); }
};

std::uint8_t roundedMean(std::int64_t sum, std::int64_t n) {
  return static_cast<std::uint8_t>((2 * sum + n) / (2 * n));
}

// Integer sums per cell and the rounded means of the cells that pixels were given.
Bytes meansOf(const Bytes& in, const std::vector<std::int64_t>& cellOf, std::int64_t cells) {
  std::vector<std::int64_t> sums(static_cast<std::size_t>(cells) * 5, 0);
  for (std::size_t i = 0; i < cellOf.size(); ++i) {
    for (int k = 0; k < 4; ++k) sums[cellOf[i] * 5 + k] += in[i * 4 + k];
    sums[cellOf[i] * 5 + 4] += 1;
  }
  Bytes out(in.size());
  for (std::size_t i = 0; i < cellOf.size(); ++i) {
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = roundedMean(sums[cellOf[i] * 5 + k], sums[cellOf[i] * 5 + 4]);
  }
  return out;
}

// Crystallize by its definition: every pixel goes to the nearest seed of all cells (the first
// in row-major order on a tie), and takes that cell's mean.
Bytes crystallizeOracle(const Bytes& in, int w, int h, const CellGrid& g, std::int64_t seed) {
  const CellRange cells(g, w, h);
  std::vector<CellPoint> seeds;
  for (std::int64_t i = 0; i < cells.count(); ++i) seeds.push_back(cellSeed(g, cells.column(i), cells.row(i), seed));
  std::vector<std::int64_t> cellOf(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double best = INFINITY;
      for (std::int64_t i = 0; i < cells.count(); ++i) {
        const double dx = x + 0.5 - seeds[i].x, dy = y + 0.5 - seeds[i].y;
        if (dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          cellOf[static_cast<std::size_t>(y) * w + x] = i;
        }
      }
    }
  }
  return meansOf(in, cellOf, cells.count());
}

// Mosaic by its definition: the mean of the picture's pixels that share the pixel's cell.
Bytes mosaicOracle(const Bytes& in, int w, int h, const CellGrid& g) {
  const CellRange cells(g, w, h);
  std::vector<std::int64_t> cellOf(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int64_t c = floorIndex((x + 0.5 - g.originX) / g.cellSize) - cells.c0;
      const std::int64_t r = floorIndex((y + 0.5 - g.originY) / g.cellSize) - cells.r0;
      cellOf[static_cast<std::size_t>(y) * w + x] = r * cells.columns() + c;
    }
  }
  return meansOf(in, cellOf, cells.count());
}

std::uint32_t hashChain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  return mix32(mix32(mix32(s) ^ static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b));
}

// How much of pixel (x, y) a disc covers: the pixel's one-pixel ramp across the disc's edge, or
// (supersampled) the share of 16 x 16 sample points inside it.
using Coverage = std::function<double(int x, int y, const CellPoint& centre, double radius)>;

double rampCoverage(int x, int y, const CellPoint& c, double radius) {
  const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
  return std::min(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 1.0);
}

double sampledCoverage(int x, int y, const CellPoint& c, double radius) {
  int inside = 0;
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      const double dx = x + (i + 0.5) / 16 - c.x, dy = y + (j + 0.5) / 16 - c.y;
      inside += dx * dx + dy * dy < radius * radius;
    }
  }
  return inside / 256.0;
}

// Pointillize evaluated directly over all cells: discs gather the pixels strictly inside their
// radius, take their jittered mean colours and are stacked by ascending priority over the
// background.
Bytes pointillizeOracle(const Bytes& in, int w, int h, const CellGrid& g, std::int64_t seed, std::uint32_t bg,
                        const Coverage& coverage) {
  const CellRange cells(g, w, h);
  const double R = 0.68 * g.cellSize;
  const auto s = static_cast<std::uint32_t>(seed);
  std::vector<CellPoint> seeds;
  for (std::int64_t i = 0; i < cells.count(); ++i) seeds.push_back(cellSeed(g, cells.column(i), cells.row(i), seed));
  std::vector<std::int64_t> sums(static_cast<std::size_t>(cells.count()) * 5, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (std::int64_t i = 0; i < cells.count(); ++i) {
        const double dx = x + 0.5 - seeds[i].x, dy = y + 0.5 - seeds[i].y;
        if (dx * dx + dy * dy >= R * R) continue;
        for (int k = 0; k < 4; ++k) sums[i * 5 + k] += in[(static_cast<std::size_t>(y) * w + x) * 4 + k];
        sums[i * 5 + 4] += 1;
      }
    }
  }
  std::vector<std::array<double, 4>> discs(static_cast<std::size_t>(cells.count()), {0, 0, 0, 0});
  for (std::int64_t i = 0; i < cells.count(); ++i) {
    const double n = static_cast<double>(sums[i * 5 + 4]);
    if (n == 0) continue;
    const double a = sums[i * 5 + 3] / n;
    if (a <= 0) continue;
    const double gain = 1 + (hashChain(s ^ 0x7a3f12c5u, cells.row(i), cells.column(i)) / 4294967296.0 - 0.5) * 0.24;
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t jitter = hashChain(s ^ (0x51ed270bu + k), cells.row(i), cells.column(i));
      const double f = 1 + (jitter / 4294967296.0 - 0.5) * 0.16;
      discs[i][k] = std::clamp(sums[i * 5 + k] / n * 255 / a * (f * gain), 0.0, 255.0) * a / 255;
    }
    discs[i][3] = a;
  }
  Bytes out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::vector<std::pair<std::uint32_t, std::int64_t>> order;
      for (std::int64_t i = 0; i < cells.count(); ++i) {
        if (rampCoverage(x, y, seeds[i], R) <= 0) continue;
        order.push_back({hashChain(s ^ 0x3c6ef372u, cells.row(i), cells.column(i)), i});
      }
      std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
      const std::uint8_t* p = &in[(static_cast<std::size_t>(y) * w + x) * 4];
      double alpha = p[3];
      double colour[3] = {((bg >> 16) & 255) * alpha / 255, ((bg >> 8) & 255) * alpha / 255, (bg & 255) * alpha / 255};
      for (const auto& [priority, i] : order) {
        const double cov = coverage(x, y, seeds[i], R);
        alpha += (discs[i][3] - alpha) * cov;
        for (int k = 0; k < 3; ++k) colour[k] += (discs[i][k] - colour[k]) * cov;
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
      o[3] = static_cast<std::uint8_t>(std::round(alpha));
      for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>(std::min(std::round(colour[k]), double(o[3])));
    }
  }
  return out;
}

struct GridCase {
  double originX, originY, cellSize;
  std::int64_t seed;
};
const GridCase kGrids[] = {{0, 0, 3, 1},       {0, 0, 10, 7},      {3.5, -2.25, 6.5, 999999},
                           {-20, 13, 4, 42},   {12.75, 40.5, 23, 0}, {0.3, 0.6, 2, 5}};

struct CellKernelsTest : BandsTest {};

TEST_F(CellKernelsTest, CrystallizeIsTheMeanOfTheNearestSeedsCellInAnyBanding) {
  unsigned picture = 1;
  for (const GridCase& c : kGrids) {
    const Bytes in = randomImage(W, H, picture++);
    const CellGrid grid(c.originX, c.originY, c.cellSize);
    const Bytes expected = crystallizeOracle(in, W, H, grid, c.seed);
    EXPECT_TRUE(premultipliedOk(expected));
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, halftonePad(c.cellSize), crystallizeWork(grid, c.seed), minRowsFor47(bands)),
                expected)
          << "cell " << c.cellSize << " origin " << c.originX << "," << c.originY << " in " << bands << " bands";
    }
  }
}

TEST_F(CellKernelsTest, MosaicIsTheDirectCellMeanInAnyBanding) {
  unsigned picture = 11;
  for (const GridCase& c : kGrids) {
    const Bytes in = randomImage(W, H, picture++);
    const CellGrid grid(c.originX, c.originY, c.cellSize);
    const Bytes expected = mosaicOracle(in, W, H, grid);
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, mosaicPad(c.cellSize), mosaicWork(grid), minRowsFor47(bands)), expected)
          << "cell " << c.cellSize << " origin " << c.originX << "," << c.originY << " in " << bands << " bands";
    }
  }
}

TEST_F(CellKernelsTest, PointillizeIsTheDirectDiscStackInAnyBanding) {
  unsigned picture = 21;
  const std::uint32_t backgrounds[] = {0xFFFFFFFFu, 0x00336699u, 0xFF000000u, 0x80FF8000u, 0xFFFFFFFFu, 0xFF20C040u};
  int b = 0;
  for (const GridCase& c : kGrids) {
    const Bytes in = randomImage(W, H, picture++);
    const CellGrid grid(c.originX, c.originY, c.cellSize);
    const std::uint32_t bg = backgrounds[b++];
    const Bytes expected = pointillizeOracle(in, W, H, grid, c.seed, bg, rampCoverage);
    EXPECT_TRUE(premultipliedOk(expected));
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, halftonePad(c.cellSize), pointillizeWork(grid, c.seed, bg), minRowsFor47(bands)),
                expected)
          << "cell " << c.cellSize << " origin " << c.originX << "," << c.originY << " in " << bands << " bands";
    }
  }
}

TEST_F(CellKernelsTest, PointillizeEdgesFollowTheDiscArea) {
  // The one-pixel ramp across a disc's edge against the disc's area over 16 x 16 samples of the
  // pixel: equal on average to within half a byte, and never far off where an edge crosses a
  // pixel slantwise (a straight edge at 45 degrees differs from its ramp by up to 0.043 of a
  // pixel, 11 of 255).
  for (const GridCase& c : {GridCase{0, 0, 12, 3}, GridCase{2.5, 7.25, 20, 8}, GridCase{0, 0, 7, 1}}) {
    const Bytes in = randomImage(W, H, 5);
    const CellGrid grid(c.originX, c.originY, c.cellSize);
    const Bytes ours = runBands(in, W, H, halftonePad(c.cellSize), pointillizeWork(grid, c.seed, 0xFFFFFFFFu));
    const Bytes sampled = pointillizeOracle(in, W, H, grid, c.seed, 0xFFFFFFFFu, sampledCoverage);
    long long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(int(ours[i]) - int(sampled[i]));
      total += d;
      worst = std::max(worst, d);
    }
    EXPECT_LE(double(total) / double(ours.size()), 0.5) << "cell " << c.cellSize;
    EXPECT_LE(worst, 12) << "cell " << c.cellSize;
  }
}

TEST_F(CellKernelsTest, PointillizeBackgroundAndTransparentAreas) {
  const int w = 40, h = 30;
  const CellGrid grid(0, 0, 12);
  // Opaque grey: a pixel no disc reaches shows the background (alpha not used), opaque.
  Bytes grey(static_cast<std::size_t>(w) * h * 4, 255);
  for (std::size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 128;
  const Bytes out = runBands(grey, w, h, halftonePad(12), pointillizeWork(grid, 4, 0x00FF0000u));
  int uncovered = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool reached = false;
      for (std::int64_t r = -2; r <= 4; ++r) {
        for (std::int64_t c = -2; c <= 5; ++c) reached |= rampCoverage(x, y, cellSeed(grid, c, r, 4), 0.68 * 12) > 0;
      }
      if (reached) continue;
      ++uncovered;
      const std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
      EXPECT_EQ((std::vector<int>{o[0], o[1], o[2], o[3]}), (std::vector<int>{255, 0, 0, 255})) << x << "," << y;
    }
  }
  EXPECT_GT(uncovered, 0);
  // Fully transparent: every disc gathered nothing visible, so nothing paints.
  const Bytes clear(static_cast<std::size_t>(w) * h * 4, 0);
  EXPECT_EQ(runBands(clear, w, h, halftonePad(12), pointillizeWork(grid, 4, 0xFFFFFFFFu)), clear);
  // Opaque on the left half, transparent on the right: discs over the edge take the mean alpha
  // and fade the background side; the far right stays clear, the far left opaque.
  Bytes half = grey;
  for (int y = 0; y < h; ++y) {
    for (int x = w / 2; x < w; ++x) std::fill_n(half.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4, 4, 0);
  }
  const Bytes faded = runBands(half, w, h, halftonePad(12), pointillizeWork(grid, 4, 0xFFFFFFFFu));
  EXPECT_EQ(faded[(5 * w + 0) * 4 + 3], 255);
  bool partial = false;
  for (std::size_t i = 3; i < faded.size(); i += 4) partial |= faded[i] > 0 && faded[i] < 255;
  EXPECT_TRUE(partial);
  EXPECT_TRUE(premultipliedOk(faded));
}

TEST_F(CellKernelsTest, ThePatternStaysOnTheContentWhateverThePadding) {
  // A picture whose outer ring is transparent: padding it with more transparent pixels, and
  // moving the grid origin with the content, leaves the content's output unchanged; the origin
  // itself may lie between pixels.
  const Bytes content = randomImage(W, H, 31, 14);
  struct Kernel {
    const char* name;
    std::function<BandFunction(CellGrid)> work;
    std::function<int(double)> halo;
  };
  const Kernel kernels[] = {{"crystallize", [](CellGrid g) { return crystallizeWork(g, 9); }, halftonePad},
                            {"pointillize", [](CellGrid g) { return pointillizeWork(g, 9, 0xFF102030u); }, halftonePad},
                            {"mosaic", [](CellGrid g) { return mosaicWork(g); }, mosaicPad}};
  for (const Kernel& k : kernels) {
    for (const CellPoint base : {CellPoint{0, 0}, CellPoint{0.25, 0.5}, CellPoint{-3.75, 2.4}}) {
      const CellGrid at(base.x, base.y, 4.5);
      const Bytes reference = runBands(content, W, H, k.halo(4.5), k.work(at));
      for (const auto& [left, top, right, bottom] :
           std::vector<std::array<int, 4>>{{1, 0, 0, 0}, {0, 3, 2, 0}, {7, 5, 1, 9}, {19, 23, 0, 4}}) {
        const int pw = W + left + right, ph = H + top + bottom;
        const Bytes out = runBands(padded(content, W, H, left, top, right, bottom), pw, ph, k.halo(4.5),
                                   k.work(CellGrid(base.x + left, base.y + top, 4.5)), 16);
        ASSERT_EQ(cropped(out, pw, left, top, W, H), reference) << k.name << " padding " << left << "," << top;
      }
      // A fractional move of the origin moves the cells across the pixels.
      EXPECT_NE(runBands(content, W, H, k.halo(4.5), k.work(CellGrid(base.x + 0.5, base.y, 4.5))), reference)
          << k.name;
    }
  }
}

TEST_F(CellKernelsTest, SeedsMoveCrystalsAndDiscsButNotMosaic) {
  const Bytes in = randomImage(W, H, 41);
  const CellGrid grid(0, 0, 6);
  EXPECT_NE(runBands(in, W, H, halftonePad(6), crystallizeWork(grid, 1)),
            runBands(in, W, H, halftonePad(6), crystallizeWork(grid, 2)));
  EXPECT_NE(runBands(in, W, H, halftonePad(6), pointillizeWork(grid, 1, ~0u)),
            runBands(in, W, H, halftonePad(6), pointillizeWork(grid, 2, ~0u)));
  // A flat picture stays flat under Crystallize and Mosaic.
  Bytes flat(static_cast<std::size_t>(W) * H * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 40, flat[i + 1] = 90, flat[i + 2] = 10, flat[i + 3] = 200;
  }
  EXPECT_EQ(runBands(flat, W, H, halftonePad(6), crystallizeWork(grid, 3)), flat);
  EXPECT_EQ(runBands(flat, W, H, mosaicPad(6), mosaicWork(grid)), flat);
}

TEST_F(CellKernelsTest, SeedTablesHoldEveryCellOfTheSliceAndOneRing) {
  const CellGrid grid(3.5, 0, 4);  // pixel column 3 lies in column 0, column 2 in column -1
  const SeedTable t = seedTableFor(grid, 10, 5, 13, 7);
  EXPECT_EQ(t.firstColumn, -2);  // pixel 0 lies in column -1
  EXPECT_EQ(t.columns, 5);        // pixel 9 in column 1: 1 - -1 + 3
  EXPECT_EQ(t.firstRow, 0);       // row 5 lies in cell row 1
  EXPECT_EQ(t.rows, 5);           // row 12 in cell row 3: 3 - 1 + 3
  ASSERT_EQ(t.xs.size(), static_cast<std::size_t>(t.columns * t.rows));
  const CellPoint p = cellSeed(grid, t.firstColumn + 2, t.firstRow + 3, 7);
  EXPECT_EQ(t.xs[3 * t.columns + 2], p.x);
  EXPECT_EQ(t.ys[3 * t.columns + 2], p.y);
}

TEST(CellKernelPads, HalosAndMeans) {
  EXPECT_EQ(halftonePad(10), 32);
  EXPECT_EQ(halftonePad(2.5), 10);  // ceil(7.5) + 2
  EXPECT_EQ(mosaicPad(16), 18);
  EXPECT_EQ(mosaicPad(16.2), 19);
  EXPECT_EQ(halftonePad(1e300), 1 << 29);
  EXPECT_EQ(mosaicPad(NAN), 1 << 29);
  // Means round half away from zero; an empty cell writes zeros.
  const CellSums sums = {3, 5, 1, 10, 2, 7, 7, 7, 7, 0};
  Bytes out(8, 9);
  meanInto(sums, 0, out, 0);
  meanInto(sums, 1, out, 4);
  EXPECT_EQ(out, (Bytes{2, 3, 1, 5, 0, 0, 0, 0}));
}

// libvips' shrink then zoom on the same premultiplied bytes: the mean of every whole cell. On
// bytes vips rounds each of its two passes (rows, then columns), so the exact mean is taken on
// doubles and rounded half up at the end; `exact` false keeps vips' own byte rounding.
Bytes vipsShrinkZoom(const Bytes& in, int w, int h, int cell, bool exact) {
  static const bool started = VIPS_INIT("pixelate_test") == 0;
  EXPECT_TRUE(started);
  VipsImage* t[7] = {};
  // Every step's output is read after the call that makes it.
  auto step = [&t](int rc, int made) { return rc == 0 && t[made]; };
  t[0] = vips_image_new_from_memory(in.data(), in.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  bool ok = t[0];
  Bytes out;
  if (exact) {
    ok = ok && step(vips_cast(t[0], &t[1], VIPS_FORMAT_DOUBLE, nullptr), 1) &&
         step(vips_shrink(t[1], &t[2], double(cell), double(cell), nullptr), 2) &&
         step(vips_zoom(t[2], &t[3], cell, cell, nullptr), 3) &&
         step(vips_linear1(t[3], &t[4], 1.0, 0.5, nullptr), 4) && step(vips_floor(t[4], &t[5], nullptr), 5) &&
         step(vips_cast(t[5], &t[6], VIPS_FORMAT_UCHAR, nullptr), 6);
  } else {
    ok = ok && step(vips_shrink(t[0], &t[1], double(cell), double(cell), nullptr), 1) &&
         step(vips_zoom(t[1], &t[6], cell, cell, nullptr), 6);
  }
  EXPECT_TRUE(ok) << vips_error_buffer();
  if (ok) {
    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(t[6], &size);
    out.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
    g_free(bytes);
  }
  for (VipsImage* i : t) {
    if (i) g_object_unref(i);
  }
  return out;
}

TEST_F(CellKernelsTest, MosaicEqualsVipsShrinkAndZoomOnWholeCells) {
  for (const auto& [w, h, cell] : std::vector<std::array<int, 3>>{{64, 48, 16}, {60, 45, 5}, {56, 40, 8}}) {
    const Bytes in = randomImage(w, h, unsigned(cell));
    const Bytes ours = runBands(in, w, h, mosaicPad(cell), mosaicWork(CellGrid(0, 0, cell)));
    const Bytes theirs = vipsShrinkZoom(in, w, h, cell, true);
    ASSERT_EQ(theirs.size(), in.size());
    EXPECT_EQ(ours, theirs) << "cell " << cell;
    const Bytes rounded = vipsShrinkZoom(in, w, h, cell, false);
    ASSERT_EQ(rounded.size(), in.size());
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(rounded[i])));
    EXPECT_LE(worst, 1) << "cell " << cell;
  }
}

TEST_F(CellKernelsTest, KernelsRunOverImagesAndRefuseWhatTheyCannotIndex) {
  const Bytes in = randomImage(W, H, 51);
  const auto image = toolkit::Image::fromPremultiplied(W, H, in);
  const CellGrid grid(2, 3, 5);
  EXPECT_EQ(await(crystallize(image, grid, FilterRunContext{}, 4)).premultipliedBytes(),
            crystallizeOracle(in, W, H, grid, 4));
  EXPECT_EQ(await(mosaic(image, grid, FilterRunContext{})).premultipliedBytes(), mosaicOracle(in, W, H, grid));
  EXPECT_EQ(await(pointillize(image, grid, 0xFF00FF00u, FilterRunContext{}, 4)).premultipliedBytes(),
            pointillizeOracle(in, W, H, grid, 4, 0xFF00FF00u, rampCoverage));
  const FilterRunContext cancelled{[] { return true; }};
  EXPECT_THROW(await(crystallize(image, grid, cancelled, 4)), FilterCancelledSignal);
  EXPECT_THROW(await(mosaic(image, grid, cancelled)), FilterCancelledSignal);
  auto refusal = [](QCoro::Task<toolkit::Image> task) -> std::string {
    try {
      await(std::move(task));
    } catch (const FilterRefusal& r) {
      return r.message();
    }
    return "no refusal";
  };
  const std::string message = "This filter could not read the layer - try again";
  EXPECT_EQ(refusal(mosaic(toolkit::Image(), grid, FilterRunContext{})), message);
  // Origins far away or not numbers, and cells of no finite size, give no cell index.
  for (const CellGrid bad : {CellGrid(NAN, 0, 5), CellGrid(0, INFINITY, 5), CellGrid(1e300, 0, 5),
                             CellGrid(0, -1e17, 5), CellGrid(0, 0, INFINITY)}) {
    EXPECT_EQ(refusal(crystallize(image, bad, FilterRunContext{}, 1)), message);
    EXPECT_EQ(refusal(pointillize(image, bad, ~0u, FilterRunContext{}, 1)), message);
    EXPECT_EQ(refusal(mosaic(image, bad, FilterRunContext{})), message);
    EXPECT_THROW(mosaicBand(BandSlice{in, 0, W, H, 0, H}, bad), FilterRefusal);
  }
  // Far but indexable: an origin 1e9 pixels away still works.
  EXPECT_EQ(await(mosaic(image, CellGrid(1e9, -1e9, 5), FilterRunContext{})).premultipliedBytes(),
            mosaicOracle(in, W, H, CellGrid(1e9, -1e9, 5)));
}

}  // namespace
}  // namespace kestrune
