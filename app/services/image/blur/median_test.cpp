#include "app/services/image/blur/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "toolkit/testing/pixel_oracle.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// The median by its definition: per pixel and byte, the window's values sorted, a clamped index
// counting once for every window position that lands on it, and the (N / 2 + 1)-th taken; with a
// threshold of 0 or more the source byte stays unless the median differs by more; colour capped
// at the new alpha.
Bytes oracle(const Bytes& in, int w, int h, std::int64_t r, int threshold = -1) {
  // How many window positions of a pixel at p land on index q, per axis.
  auto multiplicity = [r](std::int64_t p, std::int64_t q, std::int64_t n) {
    return toolkit::testing::clampedWindowCount(p, q, n, r);
  };
  Bytes out(in.size());
  const std::int64_t rank = (2 * r + 1) * (2 * r + 1) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* o = &out[(y * w + x) * 4];
      for (int k = 0; k < 4; ++k) {
        std::vector<std::pair<int, std::int64_t>> window;  // (value, times)
        for (int qy = 0; qy < h; ++qy) {
          for (int qx = 0; qx < w; ++qx) {
            const std::int64_t times = multiplicity(y, qy, h) * multiplicity(x, qx, w);
            if (times) window.push_back({in[(qy * w + qx) * 4 + k], times});
          }
        }
        std::sort(window.begin(), window.end());
        std::int64_t seen = 0;
        int median = -1;
        for (auto [value, times] : window) {
          seen += times;
          if (seen > rank) {
            median = value;
            break;
          }
        }
        const int source = in[(y * w + x) * 4 + k];
        o[k] = static_cast<std::uint8_t>(threshold < 0 || std::abs(median - source) > threshold ? median : source);
      }
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
    }
  }
  return out;
}

// Random premultiplied pixels with a transparent block, an opaque block, runs of equal bytes and
// noise, so that ties, the coarse bins' edges and the alpha cap all come up.
Bytes medianRandomImage(int w, int h, unsigned seed) {
  return toolkit::testing::randomPremultipliedImage(w, h, seed, [](int x, int y, const auto& byte) {
    return std::array<int, 3>{(x / 3) * 16 + (byte() & 1) * 15, std::clamp(y * 7 + byte() % 9, 0, 255), byte()};
  });
}

Bytes runMedian(const Bytes& in, int w, int h, int r, int threshold, int minBandRows = 32) {
  auto out = await(runInBands(in, w, h, r, medianWork(r, threshold), [] { return false; }, minBandRows));
  EXPECT_TRUE(out);
  return out ? *out : Bytes();
}

struct MedianTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // W = 7
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST(MedianOracle, CountsClampedPixelsOncePerWindowPosition) {
  // 3 x 1, radius 1: the first pixel's window holds its own bytes 6 times (3 rows x columns -1
  // and 0) and its neighbour's 3 times; the middle one holds each of the three 3 times.
  const Bytes in = {10, 0, 0, 255, 200, 0, 0, 255, 90, 0, 0, 255};
  const Bytes out = oracle(in, 3, 1, 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[4], 90);
  EXPECT_EQ(out[8], 90);
}

TEST_F(MedianTest, MatchesTheOracleBitForBitInAnyBanding) {
  const int w = 40, h = 33;
  struct Case {
    int radius, threshold, minBandRows;  // minBandRows 33, 17, 11, 9, 7, 6, 5, 4: 1, 2, 3, 4, 5, 6, 7 and 9 bands
  };
  const Case cases[] = {{1, -1, 33}, {2, -1, 17}, {3, 0, 11},   {5, 10, 9},  {1, 30, 7},
                        {7, -1, 6},  {20, 4, 5},  {40, -1, 4},  {0, -1, 5},  {4, 255, 9}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes in = medianRandomImage(w, h, seed++);
    ASSERT_EQ(runMedian(in, w, h, c.radius, c.threshold, c.minBandRows), oracle(in, w, h, c.radius, c.threshold))
        << "radius " << c.radius << " threshold " << c.threshold << " bands of " << c.minBandRows;
  }
}

TEST_F(MedianTest, DustAndScratchesThresholds) {
  const int w = 40, h = 33;
  const Bytes in = medianRandomImage(w, h, 21);
  // Threshold 0 replaces every byte that differs from its median at all: the median itself.
  EXPECT_EQ(runMedian(in, w, h, 2, 0), runMedian(in, w, h, 2, -1));
  // No byte differs from anything by more than 255: the source, unchanged (it is premultiplied).
  EXPECT_EQ(runMedian(in, w, h, 2, 255), in);
}

TEST_F(MedianTest, RemovesASpeckAndCapsColourAtTheNewAlpha) {
  // A flat opaque grey with one bright pixel: radius 1 puts the grey back.
  const int w = 9, h = 7;
  Bytes flat(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) flat[i] = flat[i + 1] = flat[i + 2] = 80, flat[i + 3] = 255;
  Bytes speck = flat;
  std::uint8_t* bright = &speck[(3 * w + 4) * 4];
  bright[0] = bright[1] = bright[2] = 250;
  EXPECT_EQ(runMedian(speck, w, h, 1, -1), flat);
  // Red and alpha are filtered apart: a 3 x 3 block of (200, 0, 0, 200) in transparent pixels
  // whose red reads 255 (invalid as premultiplied data) has a red median of 255 at its corner
  // but an alpha median of 0; the colour is lowered to the alpha.
  Bytes mixed(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mixed[(y * w + x) * 4] = 255;
  for (int y = 2; y < 5; ++y) {
    for (int x = 3; x < 6; ++x) {
      std::uint8_t* p = &mixed[(y * w + x) * 4];
      p[0] = 200;
      p[3] = 200;
    }
  }
  const Bytes out = runMedian(mixed, w, h, 1, -1);
  EXPECT_EQ(out, oracle(mixed, w, h, 1));
  const std::uint8_t* corner = &out[(2 * w + 3) * 4];
  EXPECT_EQ(corner[3], 0);
  EXPECT_EQ(corner[0], 0);
  const std::uint8_t* centre = &out[(3 * w + 4) * 4];
  EXPECT_EQ(centre[0], 200);
  EXPECT_EQ(centre[3], 200);
}

TEST_F(MedianTest, WindowsTooTallForSixteenBitCounts) {
  // 2r + 1 of 46341 holds more values than a 32-bit window count; 66001 more rows than a 16-bit
  // column count. Both must give the median of the clamped window as before.
  const int w = 6, h = 5;
  for (int r : {23169, 23170, 32767, 33000}) {
    const Bytes in = medianRandomImage(w, h, static_cast<unsigned>(r));
    EXPECT_EQ(runMedian(in, w, h, r, -1), oracle(in, w, h, r)) << r;
    EXPECT_EQ(runMedian(in, w, h, r, 12, 2), oracle(in, w, h, r, 12)) << r;
  }
}

TEST_F(MedianTest, MedianFilterRunsOverImages) {
  const int w = 40, h = 33;
  const Bytes in = medianRandomImage(w, h, 77);
  const auto image = toolkit::Image::fromPremultiplied(w, h, in);
  EXPECT_EQ(await(medianFilter(image, 3, FilterRunContext{})).premultipliedBytes(), oracle(in, w, h, 3));
  EXPECT_EQ(await(medianFilter(image, 2, FilterRunContext{}, 20)).premultipliedBytes(), oracle(in, w, h, 2, 20));
  // A radius larger than the image still counts the clamped edges as often as they land.
  EXPECT_EQ(await(medianFilter(image, 50, FilterRunContext{})).premultipliedBytes(), oracle(in, w, h, 50));
  EXPECT_THROW(await(medianFilter(image, 3, FilterRunContext{[] { return true; }})), FilterCancelledSignal);
  try {
    await(medianFilter(toolkit::Image(), 3, FilterRunContext{}));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
