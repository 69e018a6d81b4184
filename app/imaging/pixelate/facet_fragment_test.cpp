#include "app/imaging/pixelate/facet_fragment.h"

#include <gtest/gtest.h>

#include "app/imaging/pixelate/pixelate_fixtures_test.h"

namespace kestrune {
namespace {

using namespace pixelate_test;
using toolkit::testing::await;

const std::uint8_t* at(const Bytes& in, int w, int h, int x, int y) {
  return &in[(static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * 4];
}

// Facet by its definition: the four (r + 1)-squares with the pixel at a corner, their luma
// statistics taken pixel by pixel (edges repeating), the first of least variance, its mean.
Bytes facetOracle(const Bytes& in, int w, int h, int r) {
  Bytes out(in.size());
  const std::int64_t n = std::int64_t(r + 1) * (r + 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int corner[4][2] = {{x - r, y - r}, {x, y - r}, {x - r, y}, {x, y}};
      double bestVariance = INFINITY;
      std::int64_t best[4] = {};
      for (const auto& [qx, qy] : corner) {
        std::int64_t sum[4] = {}, l = 0, l2 = 0;
        for (int j = qy; j <= qy + r; ++j) {
          for (int i = qx; i <= qx + r; ++i) {
            const std::uint8_t* p = at(in, w, h, i, j);
            for (int k = 0; k < 4; ++k) sum[k] += p[k];
            const std::int64_t luma = (54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8;
            l += luma;
            l2 += luma * luma;
          }
        }
        const double mean = double(l) / double(n);
        const double variance = double(l2) / double(n) - mean * mean;
        if (variance < bestVariance) {
          bestVariance = variance;
          std::copy_n(sum, 4, best);
        }
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
      for (int k = 0; k < 4; ++k) o[k] = std::uint8_t((2 * best[k] + n) / (2 * n));
    }
  }
  return out;
}

// Fragment by its definition: four diagonal copies, their sum plus 2 shifted down by 2.
Bytes fragmentOracle(const Bytes& in, int w, int h, int a) {
  Bytes out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 4; ++k) {
        const int s = at(in, w, h, x - a, y - a)[k] + at(in, w, h, x + a, y - a)[k] + at(in, w, h, x - a, y + a)[k] +
                      at(in, w, h, x + a, y + a)[k];
        out[(static_cast<std::size_t>(y) * w + x) * 4 + k] = std::uint8_t((s + 2) >> 2);
      }
    }
  }
  return out;
}

struct FacetFragmentTest : BandsTest {};

TEST_F(FacetFragmentTest, FacetIsTheLeastVariantQuadrantsMeanInAnyBanding) {
  unsigned picture = 1;
  for (int r : {1, 2, 3, 5, 9, 30}) {
    const Bytes in = randomImage(W, H, picture++);
    const Bytes expected = facetOracle(in, W, H, r);
    EXPECT_TRUE(premultipliedOk(expected));
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, r, facetWork(r), minRowsFor47(bands)), expected) << "radius " << r << " in "
                                                                                     << bands << " bands";
    }
  }
}

TEST_F(FacetFragmentTest, FragmentIsTheMeanOfFourDiagonalCopiesInAnyBanding) {
  unsigned picture = 11;
  for (int a : {1, 2, 4, 7, 20, 60}) {
    const Bytes in = randomImage(W, H, picture++);
    const Bytes expected = fragmentOracle(in, W, H, a);
    for (int bands = 1; bands <= 8; ++bands) {
      ASSERT_EQ(runBands(in, W, H, a, fragmentWork(a), minRowsFor47(bands)), expected) << "offset " << a << " in "
                                                                                        << bands << " bands";
    }
  }
}

TEST_F(FacetFragmentTest, FlatAreasEdgesAndTransparency) {
  const int w = 24, h = 16;
  auto twoColours = [w, h](std::array<std::uint8_t, 4> left, std::array<std::uint8_t, 4> right) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) std::copy_n((x < w / 2 ? left : right).begin(), 4, &px[(y * w + x) * 4]);
    }
    return px;
  };
  const Bytes flat = twoColours({30, 60, 90, 200}, {30, 60, 90, 200});
  EXPECT_EQ(runBands(flat, w, h, 2, facetWork(2)), flat);
  EXPECT_EQ(runBands(flat, w, h, 4, fragmentWork(4)), flat);
  // Different lumas: every pixel finds a quadrant wholly on its side, the edge stays.
  const Bytes edge = twoColours({20, 20, 20, 255}, {200, 200, 200, 255});
  EXPECT_EQ(runBands(edge, w, h, 2, facetWork(2)), edge);
  // Equal lumas ((54 R + 183 G + 19 B) >> 8 is 100 for both): no variance anywhere, the upper-left
  // quadrant wins and the right side's first two columns take a mixed mean.
  const Bytes same = twoColours({100, 100, 100, 255}, {200, 81, 0, 255});
  const Bytes smoothed = runBands(same, w, h, 2, facetWork(2));
  EXPECT_EQ(smoothed, facetOracle(same, w, h, 2));
  EXPECT_NE(smoothed, same);
  EXPECT_EQ(smoothed[(5 * w + 11) * 4 + 0], 100);  // wholly on the left
  EXPECT_EQ(smoothed[(5 * w + 12) * 4 + 0], 133);  // columns 10 .. 12: 100, 100, 200
  EXPECT_EQ(smoothed[(5 * w + 13) * 4 + 0], 167);  // columns 11 .. 13: 100, 200, 200
  EXPECT_EQ(smoothed[(5 * w + 14) * 4 + 0], 200);
  // A transparent picture beside opaque pixels: Fragment averages alpha like colour.
  const Bytes halfClear = twoColours({0, 0, 0, 0}, {255, 255, 255, 255});
  const Bytes fragmented = runBands(halfClear, w, h, 3, fragmentWork(3));
  EXPECT_EQ(fragmented[(5 * w + 10) * 4 + 3], 128);  // two of four samples opaque: (510 + 2) >> 2
  EXPECT_TRUE(premultipliedOk(fragmented));
}

TEST_F(FacetFragmentTest, KernelsRunOverImages) {
  const Bytes in = randomImage(W, H, 21);
  const auto image = toolkit::Image::fromPremultiplied(W, H, in);
  EXPECT_EQ(await(facet(image, 2, FilterRunContext{})).premultipliedBytes(), facetOracle(in, W, H, 2));
  EXPECT_EQ(await(facet(image, 0, FilterRunContext{})).premultipliedBytes(), facetOracle(in, W, H, 1));
  EXPECT_EQ(await(fragment(image, 4, FilterRunContext{})).premultipliedBytes(), fragmentOracle(in, W, H, 4));
  // An offset past the picture samples only its edges, as the largest useful one does.
  EXPECT_EQ(await(fragment(image, 1 << 30, FilterRunContext{})).premultipliedBytes(), fragmentOracle(in, W, H, 60));
  EXPECT_THROW(await(facet(image, 2, FilterRunContext{[] { return true; }})), FilterCancelledSignal);
  EXPECT_THROW(await(fragment(toolkit::Image(), 2, FilterRunContext{})), FilterRefusal);
}

}  // namespace
}  // namespace kestrune
