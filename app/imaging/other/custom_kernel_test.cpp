/*
 * Checks the Custom filter in two ways. Random images go through the band runner and must match,
 * byte for byte, a slow and plain correlation that shares none of the kernel's summing or lookup
 * code. Tiny images then go through the whole customKernel task against results worked out by
 * hand, which pin down unflipped weights, repeated edges, scale 0, saturation and cancellation.
 */
#include "app/imaging/other/custom_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/imaging/other/hsb_hsl.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Colour is scaled by alpha with rounding, so no channel exceeds it: 255 at alpha 40 gives (255 x
// 40 + 127) / 255 = 40. The seed makes a failing image repeatable.
Bytes randomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // About a fifth of the pixels come out transparent (50 of 256 draws) and nearly a third of the
    // rest opaque, so both special cases sit beside partial alpha.
    const int a = byte(rng) < 50 ? 0 : (byte(rng) < 80 ? 255 : byte(rng));
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>((byte(rng) * a + 127) / 255);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return px;
}

// The direct 5 x 5 correlation of the straight colour, rows and columns clamped.
Bytes oracle(const Bytes& in, int w, int h, const CustomWeights& wt, int scale, int offset) {
  // Zero-filled, so a pixel skipped for alpha 0 stays transparent black, as the filter must leave
  // it.
  Bytes out(in.size(), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int a = in[(y * w + x) * 4 + 3];
      if (a == 0) continue;
      for (int ch = 0; ch < 3; ++ch) {
        std::int64_t sum = 0;
        for (int k = 0; k < 5; ++k) {
          for (int l = 0; l < 5; ++l) {
            const std::uint8_t* q = &in[(std::clamp(y + k - 2, 0, h - 1) * w + std::clamp(x + l - 2, 0, w - 1)) * 4];
            sum += std::int64_t(wt[k * 5 + l]) * unpremultiply(q[ch], q[3]);
          }
        }
        const double v = double(sum) / (scale == 0 ? 1 : scale) + offset;
        // Adding a half and flooring rounds halves up, which is the kernel's rule too, since v is
        // positive by this point.
        const int b = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(std::floor(v + 0.5));
        out[(y * w + x) * 4 + ch] = static_cast<std::uint8_t>(a == 255 ? b : (a * b + 127) / 255);
      }
      out[(y * w + x) * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

TEST(CustomKernel, MatchesTheDirectCorrelationInAnyBanding) {
  const int w = 40, h = 33;
  setBandRunnerProcessorsForTesting(8);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> weight(-12, 12);
  struct Case {
    int scale, offset, minBandRows;
  };
  // The least rows per band run from 33, the full height, down to 4, so the halo of 2 has to
  // supply neighbours across differently placed cuts.
  const Case cases[] = {{1, 0, 33}, {9, 10, 17}, {25, -30, 11}, {3, 128, 9},
                        {1, 0, 7},  {40, 5, 6},  {7, 0, 5},     {0, 3, 4}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    CustomWeights wt{};
    // The kernel drops zero weights before pairing the rest, so the tap count can vary. With
    // weights up to 12 in size the sums span at most 25 x 12 x 255 = 76500, below 2^18, which
    // keeps this test on the level lookup table.
    for (auto& v : wt) v = weight(rng) < -6 ? 0 : weight(rng);  // some zero weights
    const Bytes in = randomImage(w, h, seed++);
    const auto out = await(runInBands(in, w, h, 2, customKernelBand(wt, c.scale, c.offset), [] { return false; },
                                      c.minBandRows));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, oracle(in, w, h, wt, c.scale, c.offset)) << "scale " << c.scale << " offset " << c.offset;
  }
  setBandRunnerProcessorsForTesting(0);
}

TEST(CustomKernel, IdentitySharpenEdgesAndExtremes) {
  CustomWeights centre{};
  centre[12] = 1;
  const Bytes px = {100, 100, 100, 128, 9, 9, 9, 0};
  const auto image = toolkit::Image::fromPremultiplied(2, 1, px);
  // Straight 199, premultiplied back to 100; the transparent pixel stays all zero.
  EXPECT_EQ(await(customKernel(image, centre, 0, FilterRunContext{}, 1)).premultipliedBytes(),
            (Bytes{100, 100, 100, 128, 0, 0, 0, 0}));
  // A flat area through centre 5 and four neighbours at -1 comes back unchanged.
  CustomWeights sharpen{};
  // The weights sum to 1, so 200 gives 5 x 200 - 4 x 200 = 200 with scale 1.
  sharpen[12] = 5;
  sharpen[7] = sharpen[11] = sharpen[13] = sharpen[17] = -1;
  Bytes flat(6 * 6 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) flat[i] = 40, flat[i + 1] = 90, flat[i + 2] = 200, flat[i + 3] = 255;
  EXPECT_EQ(await(customKernel(toolkit::Image::fromPremultiplied(6, 6, flat), sharpen, 0, FilterRunContext{}, 1))
                .premultipliedBytes(),
            flat);
  // The first row reads row 0 for offsets -2, -1 and 0: the top row's weights land on it.
  CustomWeights up{};
  // Pins the orientation: a flipped kernel would read two rows below and give 90 throughout.
  up[2] = 1;  // two rows above
  Bytes column = {10, 10, 10, 255, 50, 50, 50, 255, 90, 90, 90, 255};
  const Bytes shifted =
      await(customKernel(toolkit::Image::fromPremultiplied(1, 3, column), up, 0, FilterRunContext{}, 1))
          .premultipliedBytes();
  EXPECT_EQ(shifted, (Bytes{10, 10, 10, 255, 10, 10, 10, 255, 10, 10, 10, 255}));
  // Scale 0 counts as 1, and huge sums saturate instead of overflowing a byte.
  CustomWeights huge{};
  // The span of possible sums is far above 2^18, so levels are computed directly here instead of
  // looked up.
  huge.fill(2147483647);
  const Bytes bright = await(customKernel(toolkit::Image::fromPremultiplied(1, 3, column), huge, 0,
                                          FilterRunContext{}, 0))
                           .premultipliedBytes();
  EXPECT_EQ(bright, (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
  // The sums are so negative that even an offset of 9999 cannot lift them above 0; alpha stays
  // 255.
  huge.fill(-2147483647);
  EXPECT_EQ(await(customKernel(toolkit::Image::fromPremultiplied(1, 3, column), huge, 9999, FilterRunContext{}, 0))
                .premultipliedBytes(),
            (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(await(customKernel(toolkit::Image::fromPremultiplied(1, 3, column), centre, 0, FilterRunContext{}, 0))
                .premultipliedBytes(),
            column);
  // The probe says stop from the first time it is asked, which must surface as the cancel signal
  // and not as an image.
  EXPECT_THROW(await(customKernel(image, centre, 0, FilterRunContext{[] { return true; }}, 1)),
               FilterCancelledSignal);
}

}  // namespace
}  // namespace kestrune
