#include "app/services/image/blur/box_blur.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/testing/pixel_oracle.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// The box blur by its definition: the sum over the (2r + 1)^2 window positions of the byte at
// the clamped position, in 64 bits, divided by the area and rounded half away from zero.
Bytes boxOracle(const Bytes& in, int w, int h, int r) {
  if (r <= 0) return in;
  Bytes out(in.size());
  const std::int64_t area = std::int64_t(2 * r + 1) * (2 * r + 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        std::int64_t s = 0;
        for (int dy = -r; dy <= r; ++dy) {
          const int qy = std::clamp(y + dy, 0, h - 1);
          for (int dx = -r; dx <= r; ++dx) s += in[(qy * w + std::clamp(x + dx, 0, w - 1)) * 4 + ch];
        }
        out[(y * w + x) * 4 + ch] = static_cast<std::uint8_t>((2 * s + area) / (2 * area));
      }
    }
  }
  return out;
}

// Random premultiplied pixels with a transparent block, an opaque block and scattered holes.
Bytes randomImage(int w, int h, unsigned seed) { return toolkit::testing::randomPremultipliedImage(w, h, seed); }

TEST(BoxBlur, MatchesTheOracleBitForBit) {
  struct Case {
    int w, h, r;
  };
  // Small radii, radii past one side, past both sides, single rows and columns.
  const Case cases[] = {{40, 33, 1}, {40, 33, 3}, {40, 33, 17}, {40, 33, 35}, {40, 33, 60},
                        {1, 9, 4},   {9, 1, 4},   {1, 1, 7},    {2, 2, 1},    {5, 40, 2}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes in = randomImage(c.w, c.h, seed++);
    EXPECT_EQ(boxBlurRgba(in, c.w, c.h, c.r), boxOracle(in, c.w, c.h, c.r)) << c.w << "x" << c.h << " r " << c.r;
  }
}

TEST(BoxBlur, FlatImagesStayAndTransparencyBlursIntoTheSameStraightColour) {
  Bytes flat(12 * 7 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 30, flat[i + 1] = 140, flat[i + 2] = 220, flat[i + 3] = 255;
  }
  EXPECT_EQ(boxBlurRgba(flat, 12, 7, 5), flat);
  EXPECT_EQ(boxBlurRgba(flat, 12, 7, 0), flat);
  // Opaque white on the left, transparent on the right: the straight colour stays white.
  Bytes half(10 * 4, 0);
  for (int x = 0; x < 5; ++x) std::fill_n(&half[x * 4], 4, 255);
  const Bytes out = boxBlurRgba(half, 10, 1, 2);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(out[x * 4], out[x * 4 + 3]) << x;
    EXPECT_EQ(out[x * 4 + 1], out[x * 4 + 3]) << x;
  }
  EXPECT_EQ(out[4 * 4 + 3], 153);  // 3 of 5 opaque
  EXPECT_EQ(out[6 * 4 + 3], 51);
  EXPECT_EQ(out[9 * 4 + 3], 0);
}

// Radii whose window sums need 64 bits (r > 1448) and whose area passes 2^32 (r > 32767): the
// window positions landing on every pixel are counted one axis at a time, in 64 bits.
TEST(BoxBlur, HugeRadiiStayExact) {
  const int w = 3, h = 2;
  for (const int r : {1449, 1500, 40000}) {
    const Bytes in = randomImage(w, h, unsigned(r));
    const std::int64_t area = std::int64_t(2 * r + 1) * (2 * r + 1);
    Bytes want(in.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::int64_t cx[w] = {}, cy[h] = {};
        for (int d = -r; d <= r; ++d) ++cx[std::clamp(x + d, 0, w - 1)], ++cy[std::clamp(y + d, 0, h - 1)];
        for (int ch = 0; ch < 4; ++ch) {
          std::int64_t s = 0;
          for (int qy = 0; qy < h; ++qy) {
            for (int qx = 0; qx < w; ++qx) s += cy[qy] * cx[qx] * in[(qy * w + qx) * 4 + ch];
          }
          want[(y * w + x) * 4 + ch] = static_cast<std::uint8_t>((2 * s + area) / (2 * area));
        }
      }
    }
    EXPECT_EQ(boxBlurRgba(in, w, h, r), want) << "r " << r;
  }
}

TEST(BoxBlur, BandsGiveTheOracleWhateverTheirCount) {
  struct Case {
    int w, h, r, processors;
  };
  // Many bands, bands shorter than the window, two bands on one worker, edges at both ends.
  const Case cases[] = {{37, 200, 3, 8}, {37, 200, 17, 8}, {23, 130, 60, 8},
                        {29, 90, 5, 3},  {5, 300, 1, 8},   {40, 33, 4, 1}};
  unsigned seed = 50;
  for (const Case& c : cases) {
    setBandRunnerProcessorsForTesting(c.processors);
    const Bytes in = randomImage(c.w, c.h, seed++);
    const auto image = toolkit::Image::fromPremultiplied(c.w, c.h, in);
    EXPECT_EQ(await(boxBlur(image, c.r)).premultipliedBytes(), boxOracle(in, c.w, c.h, c.r))
        << c.w << "x" << c.h << " r " << c.r << " on " << c.processors << " processors";
  }
  setBandRunnerProcessorsForTesting(0);
}

TEST(BoxBlur, RunsOverImagesAndRefusesUnreadablePixels) {
  const Bytes in = randomImage(40, 33, 5);
  const auto image = toolkit::Image::fromPremultiplied(40, 33, in);
  EXPECT_EQ(await(boxBlur(image, 4)).premultipliedBytes(), boxOracle(in, 40, 33, 4));
  EXPECT_EQ(await(boxBlur(image, 0)).premultipliedBytes(), in);
  EXPECT_EQ(image.premultipliedBytes(), in);  // the input is left alone
  try {
    await(boxBlur(toolkit::Image(), 3));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

// The mean by its definition over whole pixels of the rounded region.
std::optional<std::array<int, 3>> meanOracle(const Bytes& in, int w, int h, int l, int t, int r, int b) {
  std::int64_t s[4] = {0, 0, 0, 0};
  for (int y = std::max(t, 0); y < std::min(b, h); ++y) {
    for (int x = std::max(l, 0); x < std::min(r, w); ++x) {
      for (int ch = 0; ch < 4; ++ch) s[ch] += in[(y * w + x) * 4 + ch];
    }
  }
  if (s[3] == 0) return std::nullopt;
  std::array<int, 3> c{};
  for (int ch = 0; ch < 3; ++ch) c[ch] = std::min<std::int64_t>(255, (2 * s[ch] * 255 + s[3]) / (2 * s[3]));
  return c;
}

TEST(AverageBlur, WeightedMeanOverTheRoundedRegion) {
  const Bytes in = randomImage(40, 33, 9);
  // Fractional corners round half away from zero; parts outside the image are skipped.
  EXPECT_EQ(weightedMeanColour(in, 40, 33, Rect{0, 0, 40, 33}), meanOracle(in, 40, 33, 0, 0, 40, 33));
  EXPECT_EQ(weightedMeanColour(in, 40, 33, Rect{2.5, 3.4, 20.5, 30.49}), meanOracle(in, 40, 33, 3, 3, 21, 30));
  EXPECT_EQ(weightedMeanColour(in, 40, 33, Rect{-10, -4, 60, 50}), meanOracle(in, 40, 33, 0, 0, 40, 33));
  // The transparent corner block alone holds no alpha, nor does an empty region.
  EXPECT_EQ(weightedMeanColour(in, 40, 33, Rect{0, 0, 10, 11}), std::nullopt);
  EXPECT_EQ(weightedMeanColour(in, 40, 33, Rect{5, 5, 5, 20}), std::nullopt);
  Bytes clear(16 * 4, 0);
  EXPECT_EQ(weightedMeanColour(clear, 4, 4, Rect{0, 0, 4, 4}), std::nullopt);
}

FilterInput inputOf(toolkit::Image image, Rect frame) {
  FilterInput input;
  input.image = std::move(image);
  input.scale = 2;
  input.sourceRect = {0, 0, input.image.width() / 2.0, input.image.height() / 2.0};
  input.visibleRect = input.sourceRect;
  input.frameRect = frame;
  return input;
}

TEST(AverageBlur, RecoloursUnderEachPixelsAlphaFromTheContentAreaOnly) {
  // A padded 12 x 8 image: content (source units 1..5 x 1..3, pixels 2..10 x 2..6) half opaque red
  // and half transparent; the padding green. The mean is pure red; the padding is recoloured too.
  const int w = 12, h = 8;
  Bytes in(w * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &in[(y * w + x) * 4];
      const bool content = x >= 2 && x < 10 && y >= 2 && y < 6;
      if (!content) p[1] = p[3] = 200;
      else if (x < 6) p[0] = p[3] = 255;
      else if (x < 8) p[0] = p[3] = 100;  // half-transparent red weighs less but is the same colour
    }
  }
  const Bytes out = await(averageBlur(inputOf(toolkit::Image::fromPremultiplied(w, h, in), Rect{1, 1, 5, 3})))
                        .premultipliedBytes();
  for (int i = 0; i < w * h; ++i) {
    const int a = in[i * 4 + 3];
    EXPECT_EQ(out[i * 4 + 3], a) << i;
    EXPECT_NEAR(out[i * 4], a, 1) << i;
    EXPECT_EQ(out[i * 4 + 1], 0) << i;
    EXPECT_EQ(out[i * 4 + 2], 0) << i;
  }
  // A fully transparent content area is refused, even with opaque padding around it.
  Bytes holed = in;
  for (int y = 2; y < 6; ++y) std::fill_n(&holed[(y * w + 2) * 4], 8 * 4, 0);
  try {
    await(averageBlur(inputOf(toolkit::Image::fromPremultiplied(w, h, holed), Rect{1, 1, 5, 3})));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "Nothing to average - the area is fully transparent");
  }
  try {
    await(averageBlur(inputOf(toolkit::Image(), Rect{0, 0, 1, 1})));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
