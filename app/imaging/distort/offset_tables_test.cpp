/*
 * Checks the offset tables from single encoded pixels up to whole lists and images. Expected
 * values are either literal numbers or come from a second formulation inside the test, such as
 * waveOracle, which replays the same random draws. Comparisons are exact where an offset is a
 * whole number of 1/256 steps, and use a tolerance where the two sides may round differently.
 */
#include "app/imaging/distort/offset_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Pixel = std::array<int, 4>;

// Widens the bytes to int, so that a mismatch prints as plain numbers.
Pixel encoded(double v) {
  std::uint8_t p[4];
  encodeOffset(v, p);
  return {p[0], p[1], p[2], p[3]};
}

TEST(OffsetTables, EncodesOffsetsInFixedPointAndClampsTheEnds) {
  struct Case {
    double offset;
    Pixel pixel;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The two offsets of 1/512 lie on half a step and show the rounding away from zero: 0.5 becomes
  // 1 and gives 8388609, -0.5 becomes -1 and gives 8388607, which is 127, 255, 255.
  const Case cases[] = {
      {1.5, {128, 1, 128, 255}},       {-0.5, {127, 255, 128, 255}},   {0, {128, 0, 0, 255}},
      {40000, {255, 255, 255, 255}},   {-40000, {0, 0, 0, 255}},       {1.0 / 512, {128, 0, 1, 255}},
      {-1.0 / 512, {127, 255, 255, 255}}, {32767.99609375, {255, 255, 255, 255}}, {-32768, {0, 0, 0, 255}},
      // Offsets that are not numbers are kept as no offset at all.
      {std::nan(""), {128, 0, 0, 255}}, {inf, {128, 0, 0, 255}},      {-inf, {128, 0, 0, 255}},
      {1e300, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.offset), c.pixel) << c.offset;
  // Whole multiples of 1/256, both ends of the range among them, so decoding must return exactly
  // the same number.
  for (double v : {1.5, -0.5, 0.0, -123.25, 32767.99609375, -32768.0}) {
    std::uint8_t p[4];
    encodeOffset(v, p);
    EXPECT_EQ(decodeOffset(p), v);
  }
}

TEST(OffsetTables, LaysRowsThenColumnsIntoRowsOfAtMost8192) {
  EXPECT_EQ(offsetTableSize(0).width, 1);
  EXPECT_EQ(offsetTableSize(0).height, 1);
  EXPECT_EQ(offsetTableSize(700).width, 700);
  EXPECT_EQ(offsetTableSize(700).height, 1);
  EXPECT_EQ(offsetTableSize(11000).width, 8192);
  EXPECT_EQ(offsetTableSize(11000).height, 2);

  const Bytes small = encodeOffsetTable(std::vector<float>(300, 1.5f), std::vector<float>(400, -0.5f));
  ASSERT_EQ(small.size(), 700u * 4);
  // A row entry of 1.5 is stored as 128, 1, 128 and a column entry of -0.5 as 127, 255, 128, so
  // these bytes tell which list a pixel came from.
  EXPECT_EQ(small[299 * 4 + 1], 1);    // the last row entry
  EXPECT_EQ(small[300 * 4 + 0], 127);  // the first column entry
  EXPECT_EQ(small[699 * 4 + 1], 255);

  // Together 11000 entries, so the column list starts inside the first pixel row and runs on into
  // the second. Quarters and eighths are exact both as floats and in steps of 1/256.
  std::vector<float> rows(5000), columns(6000);
  for (int i = 0; i < 5000; ++i) rows[i] = float(i) / 4;
  for (int i = 0; i < 6000; ++i) columns[i] = -float(i) / 8;
  const Bytes big = encodeOffsetTable(rows, columns);
  ASSERT_EQ(big.size(), 8192u * 2 * 4);
  EXPECT_EQ(decodeOffset(&big[4999 * 4]), 4999.0 / 4);
  EXPECT_EQ(decodeOffset(&big[(5000 + 5999) * 4]), -5999.0 / 8);  // pixel (2807, 1)
  for (int k = 11000; k < 8192 * 2; ++k) ASSERT_EQ(decodeOffset(&big[k * 4]), 0) << k;  // the last 5384
  // The padding is opaque too, which the comparison with premultiplied image data below depends
  // on.
  EXPECT_EQ(big.back(), 255);

  const Bytes none = encodeOffsetTable({}, {});
  EXPECT_EQ(none, (Bytes{128, 0, 0, 255}));

  const toolkit::Image image = toolkit::testing::await(buildOffsetTable(rows, columns));
  EXPECT_EQ(image.width(), 8192);
  EXPECT_EQ(image.height(), 2);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), image.premultipliedData()));
}

TEST(OffsetTables, ShearFollowsTheHermiteCurve) {
  // Here h = 0.5 and t = 0.5. The slope at the first point is 0.25 / 0.5 = 0.5 and at the middle
  // point 0, so the sum is 0.125 x 0.5 x 0.5 + 0.5 x 0.25 = 0.15625.
  EXPECT_DOUBLE_EQ(shearOffsetAt({{0, 0}, {0.5, 0.25}, {1, 0}}, 0.25), 0.15625);
  EXPECT_EQ(shearOffsetAt({}, 0.3), 0);
  EXPECT_EQ(shearOffsetAt({{0.2, 0.4}}, 0.9), 0.4);
  // Positions before the first and after the last point take that point's offset.
  EXPECT_EQ(shearOffsetAt({{0, 0.1}, {1, -0.2}}, -1), 0.1);
  EXPECT_EQ(shearOffsetAt({{0, 0.1}, {1, -0.2}}, 2), -0.2);
  // Three segments: the tangents of the inner points come from their neighbours.
  const std::vector<CurvePoint> curve = {{0, 0}, {0.25, 0.3}, {0.75, -0.1}, {1, 0.2}};
  {
    // x falls between the second and third points. Both slopes span 0.75: m1 runs from the first
    // point to the third, m2 from the second to the fourth.
    const double x = 0.6, h = 0.5, t = (x - 0.25) / h;
    const double m1 = (-0.1 - 0) / 0.75, m2 = (0.2 - 0.3) / 0.75;
    const double expected = (2 * t * t * t - 3 * t * t + 1) * 0.3 + (t * t * t - 2 * t * t + t) * h * m1 +
                            (-2 * t * t * t + 3 * t * t) * -0.1 + (t * t * t - t * t) * h * m2;
    EXPECT_NEAR(shearOffsetAt(curve, x), expected, 1e-15);
  }
  // On an inner point the scan stays in the segment that ends there, so t is 1 and only the end
  // offset counts.
  EXPECT_NEAR(shearOffsetAt(curve, 0.25), 0.3, 1e-15);  // through the points

  // Negating an offset of 0 gives -0.0, which still compares equal to 0.0f.
  EXPECT_EQ(buildShearTable(100, {{0, 0}, {1, 0}}, 6), std::vector<float>(6, 0.0f));
  EXPECT_EQ(buildShearTable(100, {{0, 0.5}, {1, -0.5}}, 4), (std::vector<float>{-37.5f, -12.5f, 12.5f, 37.5f}));
  EXPECT_TRUE(buildShearTable(100, {{0, 0.5}, {1, -0.5}}, 0).empty());
}

TEST(OffsetTables, WavePrngIsMulberry32) {
  WavePrng prng{1};
  EXPECT_DOUBLE_EQ(prng.next(), 0.6270739405881613);
  EXPECT_DOUBLE_EQ(prng.next(), 0.002735721180215478);
  // The same steps written out on 32-bit values.
  std::uint32_t s = 0xDEADBEEFu;
  WavePrng other{s};
  for (int i = 0; i < 1000; ++i) {
    s += 0x6D2B79F5u;
    std::uint32_t t = s;
    t = (t ^ (t >> 15)) * (t | 1u);
    // The sum is formed before the exclusive or, which the compound assignment in WavePrng::next
    // does implicitly.
    t = t ^ (t + (t ^ (t >> 7)) * (t | 61u));
    const double v = double(t ^ (t >> 14)) / 4294967296.0;
    ASSERT_EQ(other.next(), v) << i;
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1);
  }
}

// Wave tables written out from their definition, with the same one generator for both lists.
OffsetLists waveOracle(int columns, int g, int rows, std::int64_t seed, WaveShape shape, double ampMax, double ampMin,
                       double sh, double sv, double wlMax, double wlMin) {
  WavePrng prng{std::uint32_t(std::uint64_t(seed))};
  auto axis = [&](int n, double s) {
    // Takes all draws of the axis first and then sums entry by entry, where the tested code adds
    // one whole wave at a time.
    std::vector<double> wl(g), amp(g), ph(g);
    for (int j = 0; j < g; ++j) {
      wl[j] = std::max(0.001, prng.next() * (wlMax - wlMin) + wlMin);
      amp[j] = prng.next() * (ampMax - ampMin) + ampMin;
      ph[j] = prng.next() * 2 * std::numbers::pi;
    }
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int j = 0; j < g; ++j) {
        double u = std::sin((i + 0.5) * 2 * std::numbers::pi / wl[j] + ph[j]);
        if (shape == WaveShape::triangle) u = std::asin(u) * 0.6366197723675814;
        if (shape == WaveShape::square) u = u > 0 ? 1 : (u < 0 ? -1 : 0);
        sum += amp[j] * u;
      }
      out[i] = float(s / g * sum);
    }
    return out;
  };
  OffsetLists lists;
  // Both calls advance the same generator, so swapping them would exchange the waves of the two
  // lists.
  lists.rowOffsets = axis(rows, sh);
  lists.columnOffsets = axis(columns, sv);
  return lists;
}

TEST(OffsetTables, WaveSumsSeededWavesRowsFirst) {
  for (WaveShape shape : {WaveShape::sine, WaveShape::triangle, WaveShape::square}) {
    // The low 32 bits of this seed are 7, the seed given to the oracle, so the comparison also
    // covers the dropping of the upper bits.
    const OffsetLists got = buildWaveTable(37, 5, 23, 0x100000007LL, shape, 35, 5, 1, 0.5, 120, 10);
    const OffsetLists want = waveOracle(37, 5, 23, 7, shape, 35, 5, 1, 0.5, 120, 10);
    for (int i = 0; i < 23; ++i) EXPECT_NEAR(got.rowOffsets[i], want.rowOffsets[i], 1e-5) << toString(shape) << i;
    for (int i = 0; i < 37; ++i) EXPECT_NEAR(got.columnOffsets[i], want.columnOffsets[i], 1e-5) << toString(shape);
  }
  // Equal wavelengths: one generator of one wavelength, amplitude and phase from draws 2 and 3.
  const OffsetLists one = buildWaveTable(0, 1, 8, 1, WaveShape::sine, 10, 10, 1, 1, 16, 16);
  // Replays the draws by hand. The first one is thrown away, because with equal limits the
  // wavelength is 16 whatever it is.
  WavePrng prng{1};
  prng.next();
  // Multiplying by 0 still uses up draw 2. The declarators are evaluated from left to right, so
  // the phase gets draw 3.
  const double amplitude = prng.next() * 0 + 10, phase = prng.next() * 2 * std::numbers::pi;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(one.rowOffsets[i], amplitude * std::sin((i + 0.5) * 2 * std::numbers::pi / 16 + phase), 1e-5);
  }
  EXPECT_TRUE(one.columnOffsets.empty());
  // Without generators the lists keep their lengths and hold zeros.
  const OffsetLists none = buildWaveTable(4, 0, 3, 1, WaveShape::sine, 10, 5, 1, 1, 16, 8);
  EXPECT_EQ(none.rowOffsets, std::vector<float>(3, 0.0f));
  EXPECT_EQ(none.columnOffsets, std::vector<float>(4, 0.0f));
}

TEST(OffsetTables, RippleIsOneSineOverRowsAndColumns) {
  const OffsetLists r = buildRippleTable(5, 3, 5.4, 36);
  ASSERT_EQ(r.rowOffsets.size(), 3u);
  ASSERT_EQ(r.columnOffsets.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(r.columnOffsets[i], float(std::sin((i + 0.5) * 2 * std::numbers::pi / 36) * 5.4));
  }
  // The ripple has no phase and no scale per axis, so equal indices give equal offsets in both
  // lists.
  EXPECT_EQ(r.rowOffsets[2], r.columnOffsets[2]);
  // A wavelength of 0 is taken as 0.001.
  const OffsetLists flat = buildRippleTable(2, 2, 3, 0);
  EXPECT_FLOAT_EQ(flat.rowOffsets[1], float(std::sin(1.5 * 2 * std::numbers::pi / 0.001) * 3));
}

TEST(OffsetTables, RefusesCountsFromDocumentValuesBeforeAllocating) {
  EXPECT_THROW(buildShearTable(100, {{0, 0}, {1, 0}}, -1), std::invalid_argument);
  // The largest int, 2147483647, is far above the limit of 8192 x 8192 = 67108864 entries.
  EXPECT_THROW(buildRippleTable(2, std::numeric_limits<int>::max(), 1, 10), std::invalid_argument);
  // The column count is the first argument, so the valid row count passes and the second check
  // throws.
  EXPECT_THROW(buildWaveTable(-5, 1, 2, 1, WaveShape::sine, 1, 1, 1, 1, 10, 10), std::invalid_argument);
  EXPECT_THROW(buildWaveTable(2, 1, std::numeric_limits<int>::max(), 1, WaveShape::sine, 1, 1, 1, 1, 10, 10),
               std::invalid_argument);
}

}  // namespace
}  // namespace kestrune
