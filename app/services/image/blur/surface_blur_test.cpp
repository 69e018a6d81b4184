#include "app/services/image/blur/surface_blur.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/testing/pixel_oracle.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// The blur by its definition: for every pixel of alpha A > 0 and every masked channel of straight
// value v, the mean of the window's straight values x weighted by alpha x (t - |x - v|) where
// that is positive, the window's indices clamped to the image (a clamped pixel counts once for
// every window position that lands on it), rounded as (num + den / 2) / den and premultiplied
// back as (A m + 127) / 255.
Bytes oracle(const Bytes& in, int w, int h, int r, int t, int mask = kSurfaceRgb) {
  t = std::max(t, 1);
  Bytes out(in.size(), 0);
  // How many window positions of a pixel at p land on index q, per axis.
  auto multiplicity = [r](int p, int q, int n) { return toolkit::testing::clampedWindowCount(p, q, n, r); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* c = &in[(y * w + x) * 4];
      std::uint8_t* o = &out[(y * w + x) * 4];
      const int A = c[3];
      o[3] = static_cast<std::uint8_t>(A);
      if (A == 0) continue;
      for (int ch = 0; ch < 3; ++ch) {
        if (!(mask & (1 << ch))) {
          o[ch] = c[ch];
          continue;
        }
        const int v = unpremultiply(c[ch], A);
        std::int64_t den = 0, num = 0;
        for (int qy = std::max(0, y - r); qy <= std::min(h - 1, y + r); ++qy) {
          const std::int64_t my = multiplicity(y, qy, h);
          for (int qx = std::max(0, x - r); qx <= std::min(w - 1, x + r); ++qx) {
            const std::uint8_t* q = &in[(qy * w + qx) * 4];
            if (q[3] == 0) continue;
            const int xv = unpremultiply(q[ch], q[3]);
            const int d = std::abs(xv - v);
            if (d >= t) continue;
            const std::int64_t wgt = std::int64_t(q[3]) * (t - d) * my * multiplicity(x, qx, w);
            den += wgt;
            num += wgt * xv;
          }
        }
        const std::int64_t m = (num + (den >> 1)) / den;
        o[ch] = static_cast<std::uint8_t>((A * m + 127) / 255);
      }
    }
  }
  return out;
}

// Random premultiplied pixels with a transparent block, an opaque block, smooth ramps and
// noise, so that thresholds and edges matter.
Bytes surfaceBlurRandomImage(int w, int h, unsigned seed) {
  return toolkit::testing::randomPremultipliedImage(w, h, seed, [](int x, int y, const auto& byte) {
    return std::array<int, 3>{std::clamp(x * 5 + byte() % 24, 0, 255), std::clamp(y * 6 + byte() % 9, 0, 255),
                              (x * y) % 7 == 0 ? 250 : byte()};
  });
}

struct SurfaceBlurTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // W = 7
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST(SurfaceBlurOracle, CountsClampedPixelsOncePerWindowPosition) {
  // A 1 x 3 image with radius 2: for the first pixel the window columns -2..2 land on 0, 0, 0, 1, 2.
  const Bytes in = {10, 10, 10, 255, 12, 12, 12, 255, 30, 30, 30, 255};
  // v = 10, t = 5: 10 weighs 5 x 3, 12 weighs 3, 30 nothing: (150 + 36 + 9) / 18 = 10.
  EXPECT_EQ(oracle(in, 3, 1, 2, 5)[0], 10);
  // v = 12, t = 10: 10 (x 2) weighs 8 each, 12 weighs 10, 30 (x 2) nothing: (160 + 120 + 13) / 26 = 11.
  EXPECT_EQ(oracle(in, 3, 1, 2, 10)[4], 11);
}

TEST_F(SurfaceBlurTest, MatchesTheOracleBitForBitInAnyBanding) {
  const int w = 48, h = 40;
  struct Case {
    int radius, threshold, minBandRows;  // minBandRows 40, 20, 14, 10, 8, 7, 6, 5: one to eight bands
  };
  const Case cases[] = {{1, 2, 40}, {2, 12, 20}, {5, 15, 14}, {3, 255, 10}, {13, 40, 8},
                        {1, 1, 7},  {4, 7, 6},   {20, 30, 5}, {5, 0, 10}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes in = surfaceBlurRandomImage(w, h, seed++);
    const auto out = await(runInBands(in, w, h, c.radius, surfaceBlurWork(kSurfaceRgb, c.radius, c.threshold),
                                      [] { return false; }, c.minBandRows));
    ASSERT_TRUE(out);
    const Bytes expected = oracle(in, w, h, c.radius, c.threshold);
    ASSERT_EQ(*out, expected) << "radius " << c.radius << " threshold " << c.threshold << " bands of "
                              << c.minBandRows;
  }
}

TEST_F(SurfaceBlurTest, SurfaceBlurAndDespeckleRunOverImages) {
  const int w = 48, h = 40;
  const Bytes in = surfaceBlurRandomImage(w, h, 77);
  const auto image = toolkit::Image::fromPremultiplied(w, h, in);
  EXPECT_EQ(await(surfaceBlur(image, 5, FilterRunContext{}, 15)).premultipliedBytes(), oracle(in, w, h, 5, 15));
  EXPECT_EQ(await(despeckle(image, FilterRunContext{}, 1)).premultipliedBytes(), oracle(in, w, h, 2, 12));
  EXPECT_EQ(await(despeckle(image, FilterRunContext{}, 0.5)).premultipliedBytes(), oracle(in, w, h, 1, 12));
  EXPECT_EQ(await(despeckle(image, FilterRunContext{}, 0.1)).premultipliedBytes(), oracle(in, w, h, 1, 12));
  EXPECT_EQ(await(despeckle(image, FilterRunContext{}, 1.75)).premultipliedBytes(), oracle(in, w, h, 4, 12));
  EXPECT_THROW(await(surfaceBlur(image, 5, FilterRunContext{[] { return true; }}, 15)), FilterCancelledSignal);
  try {
    await(surfaceBlur(toolkit::Image(), 5, FilterRunContext{}, 15));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

TEST_F(SurfaceBlurTest, EdgesFlatAreasAndTransparency) {
  const int w = 20, h = 12;
  // Left half grey 60, right half grey 90, opaque, a transparent hole in the middle of each.
  Bytes in(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &in[(y * w + x) * 4];
      const bool hole = (x == 4 || x == 15) && y == 6;
      const int v = x < 10 ? 60 : 90;
      p[0] = p[1] = p[2] = hole ? 0 : static_cast<std::uint8_t>(v);
      p[3] = hole ? 0 : 255;
    }
  }
  const auto image = toolkit::Image::fromPremultiplied(w, h, in);
  // Values 30 apart with a threshold of 30: the far side weighs nothing, the step survives.
  EXPECT_EQ(await(surfaceBlur(image, 4, FilterRunContext{}, 30)).premultipliedBytes(), in);
  // A threshold of 31 lets the sides mix a little at the step only.
  const Bytes mixed = await(surfaceBlur(image, 4, FilterRunContext{}, 31)).premultipliedBytes();
  EXPECT_EQ(mixed, oracle(in, w, h, 4, 31));
  EXPECT_EQ(mixed[(6 * w + 4) * 4 + 3], 0);  // the holes stay transparent
  EXPECT_EQ(mixed[(6 * w + 4) * 4], 0);
  EXPECT_EQ(mixed[(2 * w + 0) * 4], 60);      // far from the step nothing changes
  EXPECT_GT(mixed[(2 * w + 9) * 4], 60);
  // A half-transparent neighbour counts half: its straight value pulls less than an opaque one.
  const Bytes pair = {100, 100, 100, 255, 55, 55, 55, 128, 120, 120, 120, 255};
  EXPECT_EQ(oracle(pair, 3, 1, 1, 50), *await(runInBands(pair, 3, 1, 1, surfaceBlurWork(kSurfaceRgb, 1, 50),
                                                          [] { return false; })));
}

TEST_F(SurfaceBlurTest, UnmaskedChannelsAreCopiedByteForByte) {
  const int w = 30, h = 20;
  const Bytes in = surfaceBlurRandomImage(w, h, 9);
  for (int mask : {kSurfaceRed, kSurfaceGreen | kSurfaceBlue, kSurfaceBlue}) {
    const auto out = await(runInBands(in, w, h, 3, surfaceBlurWork(mask, 3, 20), [] { return false; }, 8));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, oracle(in, w, h, 3, 20, mask)) << mask;
  }
}

TEST_F(SurfaceBlurTest, HugeWindowsAndThresholdsBelowOne) {
  // A window of 4001 x 4001 clamped positions holds 4.08e9 of weight in one value: 64-bit sums.
  const Bytes flat(3 * 3 * 4, 255);
  Bytes grey = flat;
  for (std::size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 100;
  EXPECT_EQ(*await(runInBands(grey, 3, 3, 2000, surfaceBlurWork(kSurfaceRgb, 2000, 12), [] { return false; })), grey);
  Bytes varied = grey;
  varied[0] = 104;
  varied[4 * 4 + 1] = 95;
  EXPECT_EQ(*await(runInBands(varied, 3, 3, 2000, surfaceBlurWork(kSurfaceRgb, 2000, 12), [] { return false; })),
            oracle(varied, 3, 3, 2000, 12));
  // A threshold of 0 (or below) is taken as 1: only equal values count, and the weight is never 0.
  const Bytes in = surfaceBlurRandomImage(16, 16, 3);
  for (int t : {0, -5, 1}) {
    EXPECT_EQ(*await(runInBands(in, 16, 16, 2, surfaceBlurWork(kSurfaceRgb, 2, t), [] { return false; })),
              oracle(in, 16, 16, 2, 1))
        << t;
  }
}

}  // namespace
}  // namespace kestrune
