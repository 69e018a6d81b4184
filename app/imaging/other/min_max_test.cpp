#include "app/imaging/other/min_max.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "toolkit/testing/pixel_oracle.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

Bytes minMaxRandomImage(int w, int h, unsigned seed) { return toolkit::testing::randomPremultipliedImage(w, h, seed); }

// The neighbourhoods by their definition: each pass is the extremum over its structuring element
// (offsets) at every pixel, positions outside the image skipped; the passes follow each other.
struct Oracle {
  int w, h;
  bool isMax;
  std::uint8_t op(std::uint8_t a, std::uint8_t b) const { return isMax ? std::max(a, b) : std::min(a, b); }
  Bytes pass(const Bytes& in, const std::vector<std::pair<int, int>>& element) const {
    Bytes out(in.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          std::uint8_t v = isMax ? 0 : 255;
          for (auto [ex, ey] : element) {
            const int qx = x + ex, qy = y + ey;
            if (qx >= 0 && qx < w && qy >= 0 && qy < h) v = op(v, in[(qy * w + qx) * 4 + ch]);
          }
          out[(y * w + x) * 4 + ch] = v;
        }
      }
    }
    return out;
  }
  static std::vector<std::pair<int, int>> line(int r, int sx, int sy) {
    std::vector<std::pair<int, int>> e;
    for (int t = -r; t <= r; ++t) e.push_back({t * sx, t * sy});
    return e;
  }
  static std::vector<std::pair<int, int>> disc(int d) {
    std::vector<std::pair<int, int>> e;
    for (int dy = -d; dy <= d; ++dy) {
      for (int dx = -d; dx <= d; ++dx) {
        if (dx * dx + dy * dy <= d * d) e.push_back({dx, dy});
      }
    }
    return e;
  }
  Bytes whole(const Bytes& in, int r, bool round) const {
    if (r <= 0) return in;
    if (!round) return pass(pass(in, line(r, 1, 0)), line(r, 0, 1));
    const RoundShape s = roundShape(r);
    Bytes v = in;
    if (s.disc > 0) v = pass(v, disc(s.disc));
    if (s.square > 0) v = pass(pass(v, line(s.square, 1, 0)), line(s.square, 0, 1));
    if (s.diagonal > 0) v = pass(pass(v, line(s.diagonal, 1, 1)), line(s.diagonal, 1, -1));
    return v;
  }
  Bytes run(const Bytes& in, double radius, bool round) const {
    const int n = static_cast<int>(std::floor(radius));
    Bytes lo = whole(in, n, round);
    const double f = radius - n;
    if (f < 0.000001) return lo;
    const Bytes hi = whole(in, n + 1, round);
    for (std::size_t i = 0; i < lo.size(); ++i) {
      lo[i] = static_cast<std::uint8_t>(std::floor(lo[i] + (hi[i] - lo[i]) * f + 0.5));
    }
    return lo;
  }
};

struct MinMaxTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // up to 14 bands
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST(MinMaxShape, DiscUpTo16ThenAnOctagon) {
  EXPECT_EQ(roundShape(16), (RoundShape{0, 16, 0}));
  EXPECT_EQ(roundShape(3), (RoundShape{0, 3, 0}));
  EXPECT_EQ(roundShape(40), (RoundShape{7, 16, 9}));
  EXPECT_EQ(roundShape(17), (RoundShape{0, 16, 1}));
  EXPECT_EQ(toString(MinMaxOp::min), "MinMaxOp.min");
  EXPECT_EQ(toString(MinMaxOp::max), "MinMaxOp.max");
}

TEST_F(MinMaxTest, MatchesTheOracleBitForBitInAnyBanding) {
  const int w = 40, h = 33;
  struct Case {
    double radius;
    bool round;
    int minBandRows;  // 33 down to 4: one to eight bands (and more)
  };
  const Case cases[] = {{1, false, 33}, {2, true, 17}, {2.5, false, 11}, {3.7, true, 9}, {5, false, 7},
                        {0.4, true, 6}, {16, true, 5}, {18.3, true, 4},  {40, true, 8}, {30, false, 5},
                        {2.0000001, false, 4}, {0, false, 4}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes in = minMaxRandomImage(w, h, seed++);
    for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
      const Oracle oracle{w, h, op == MinMaxOp::max};
      const int halo = static_cast<int>(std::floor(c.radius)) + 1;
      const auto out = await(runInBands(in, w, h, halo, minMaxBand(op, c.round, c.radius), [] { return false; },
                                        c.minBandRows));
      ASSERT_TRUE(out);
      ASSERT_EQ(*out, oracle.run(in, c.radius, c.round))
          << toString(op) << " radius " << c.radius << (c.round ? " round" : " square") << " bands of "
          << c.minBandRows;
    }
  }
}

TEST_F(MinMaxTest, NeutralBorderAndFractionalBlend) {
  // Maximum near the top edge: rows above the image count as 0 and change nothing.
  Bytes column(1 * 5 * 4, 0);
  for (int y = 0; y < 5; ++y) std::fill_n(&column[y * 4], 4, static_cast<std::uint8_t>(10 + y * 40));
  const auto image = toolkit::Image::fromPremultiplied(1, 5, column);
  const Bytes maxed = await(minMax(image, MinMaxOp::max, false, FilterRunContext{}, 1)).premultipliedBytes();
  const int expectMax[5] = {50, 90, 130, 170, 170};
  const Bytes mined = await(minMax(image, MinMaxOp::min, false, FilterRunContext{}, 1)).premultipliedBytes();
  const int expectMin[5] = {10, 10, 50, 90, 130};
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(maxed[y * 4], expectMax[y]) << y;
    EXPECT_EQ(mined[y * 4], expectMin[y]) << y;
  }
  // Radius 2.5 is the rounded mean of radius 2 and 3; 0.4 goes 0.4 of the way to radius 1.
  const Bytes half = await(minMax(image, MinMaxOp::max, false, FilterRunContext{}, 0.5)).premultipliedBytes();
  EXPECT_EQ(half[0], 30);   // 10 and 50
  EXPECT_EQ(half[16], 170);  // equal bytes stay
  const Bytes part = await(minMax(image, MinMaxOp::min, false, FilterRunContext{}, 0.4)).premultipliedBytes();
  EXPECT_EQ(part[8], 74);  // 90 - 40 x 0.4
  // A negative or absent radius copies.
  EXPECT_EQ(await(minMax(image, MinMaxOp::min, true, FilterRunContext{}, -3)).premultipliedBytes(), column);
  EXPECT_EQ(await(minMax(image, MinMaxOp::min, true, FilterRunContext{}, std::nan(""))).premultipliedBytes(),
            column);
}

TEST_F(MinMaxTest, ImagesOfAnyShapeMatchTheOracle) {
  // The passes step eight rows and four pixels at a time and columns in strips of 2048 bytes:
  // sizes that leave remainders of each, rows wider than a strip, and reaches longer than a side.
  struct Case {
    int w, h;
    double radius;
    bool round;
  };
  const Case cases[] = {{1, 1, 3, false},   {1, 37, 2, false},  {37, 1, 4, false},   {7, 13, 30, false},
                        {523, 11, 5, false}, {530, 9, 1, false}, {13, 70, 2.5, false}, {29, 23, 17, true},
                        {6, 90, 9, false},  {611, 5, 2, true}};
  unsigned seed = 40;
  for (const Case& c : cases) {
    const Bytes in = minMaxRandomImage(c.w, c.h, seed++);
    const auto image = toolkit::Image::fromPremultiplied(c.w, c.h, in);
    for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
      ASSERT_EQ(await(minMax(image, op, c.round, FilterRunContext{}, c.radius)).premultipliedBytes(),
                (Oracle{c.w, c.h, op == MinMaxOp::max}.run(in, c.radius, c.round)))
          << toString(op) << " " << c.w << " x " << c.h << " radius " << c.radius;
    }
  }
}

TEST_F(MinMaxTest, TallBandsMatchTheOracleAcrossTheirSteps) {
  // One worker: two bands of a hundred rows and more, which the square's passes take a few
  // dozen rows at a time, steps starting inside a window and a last step of fewer rows.
  setBandRunnerProcessorsForTesting(2);
  struct Case {
    int w, h;
    double radius;
  };
  const Case cases[] = {{9, 300, 5}, {21, 257, 1}, {5, 333, 20}, {3, 240, 3.5}, {600, 130, 4}};
  unsigned seed = 90;
  for (const Case& c : cases) {
    const Bytes in = minMaxRandomImage(c.w, c.h, seed++);
    const auto image = toolkit::Image::fromPremultiplied(c.w, c.h, in);
    for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
      ASSERT_EQ(await(minMax(image, op, false, FilterRunContext{}, c.radius)).premultipliedBytes(),
                (Oracle{c.w, c.h, op == MinMaxOp::max}.run(in, c.radius, false)))
          << toString(op) << " " << c.w << " x " << c.h << " radius " << c.radius;
    }
  }
}

TEST_F(MinMaxTest, EverySmallSquareReachMatchesTheOracle) {
  // Small squares take their windows directly, a few output rows at a time and, from reach 4,
  // the row's pixels in runs: every reach up to where the running passes take over and past it,
  // on rows with a tail of fewer than eight pixels, narrower and shorter than the window, in
  // bands whose rows are not a multiple of the rows taken at once.
  struct Shape {
    int w, h, minBandRows;
  };
  const Shape shapes[] = {{45, 23, 5}, {3, 30, 30}, {70, 2, 2}};
  unsigned seed = 120;
  for (int r = 1; r <= 14; ++r) {
    for (const Shape& s : shapes) {
      const Bytes in = minMaxRandomImage(s.w, s.h, seed++);
      for (MinMaxOp op : {MinMaxOp::min, MinMaxOp::max}) {
        const auto out = await(runInBands(in, s.w, s.h, r + 1, minMaxBand(op, false, r), [] { return false; },
                                          s.minBandRows));
        ASSERT_TRUE(out);
        ASSERT_EQ(*out, (Oracle{s.w, s.h, op == MinMaxOp::max}.run(in, r, false)))
            << toString(op) << " " << s.w << " x " << s.h << " radius " << r << " bands of " << s.minBandRows;
      }
    }
  }
}

TEST_F(MinMaxTest, RunsOverImagesWithTheRunnersFailures) {
  const Bytes in = minMaxRandomImage(40, 33, 21);
  const auto image = toolkit::Image::fromPremultiplied(40, 33, in);
  EXPECT_EQ(await(minMax(image, MinMaxOp::min, true, FilterRunContext{}, 6.5)).premultipliedBytes(),
            (Oracle{40, 33, false}.run(in, 6.5, true)));
  EXPECT_THROW(await(minMax(image, MinMaxOp::max, false, FilterRunContext{[] { return true; }}, 3)),
               FilterCancelledSignal);
  try {
    await(minMax(toolkit::Image(), MinMaxOp::max, false, FilterRunContext{}, 3));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
