/*
 * Checks the pixel shift against a second, simpler implementation and against hand-picked pixels
 * at the region's edges. Seeded random images make each run repeatable. The first two tests call
 * offsetPixels directly; the last goes through offsetImage to cover the worker, both cancel checks
 * and the refusal.
 */
#include "app/imaging/other/offset.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

Bytes offsetRandomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // A first draw below 50 forces alpha 0, so about a fifth of the pixels are fully transparent;
    // the others draw alpha again.
    const int a = byte(rng) < 50 ? 0 : byte(rng);
    // Colours are premultiplied with rounding and so never exceed alpha: 200 at alpha 100 becomes
    // 20127 / 255 = 78, and 255 becomes 100.
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>((byte(rng) * a + 127) / 255);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return px;
}

// Direct index mapping, pixel by pixel.
Bytes offsetOracle(const Bytes& in, int w, int h, int dx, int dy, OffsetUndefined rule, OffsetRegion g) {
  Bytes out = in;
  const int l = std::clamp(g.left, 0, w), r = std::clamp(g.right, 0, w);
  const int t = std::clamp(g.top, 0, h), b = std::clamp(g.bottom, 0, h);
  auto map = [rule](int s, int lo, int hi) {
    if (s >= lo && s < hi) return s;
    if (rule == OffsetUndefined::transparent) return -1;
    if (rule == OffsetUndefined::repeatEdge) return s < lo ? lo : hi - 1;
    // A shift of -85 over 40 columns makes column 0 ask for 85, which wraps to 5; a shift of 70
    // over 33 rows makes row 0 ask for -70, whose remainder -4 becomes 29.
    int m = (s - lo) % (hi - lo);
    return lo + (m < 0 ? m + (hi - lo) : m);
  };
  for (int j = t; j < b; ++j) {
    for (int i = l; i < r; ++i) {
      const int sx = map(i - dx, l, r), sy = map(j - dy, t, b);
      for (int k = 0; k < 4; ++k) {
        out[(j * w + i) * 4 + k] = (sx < 0 || sy < 0) ? 0 : in[(sy * w + sx) * 4 + k];
      }
    }
  }
  return out;
}

TEST(Offset, MatchesDirectIndexMapping) {
  const int w = 40, h = 33;
  const Bytes in = offsetRandomImage(w, h, 3);
  struct Case {
    int dx, dy;
    OffsetRegion region;
  };
  // The shifts include none at all, ones longer than the region and one of exactly the image's
  // size, which wraps onto itself but clears everything under the transparent rule. The regions
  // include one reaching past the image on all sides and one of a single pixel, where any wrapped
  // or repeated source is that pixel itself.
  const Case cases[] = {{3, 0, {0, 0, 40, 33}},    {-1, 2, {5, 4, 15, 30}},  {17, -9, {2, 3, 38, 31}},
                        {-85, 70, {0, 0, 40, 33}}, {0, 0, {6, 6, 20, 20}},   {5, 5, {-10, -4, 55, 50}},
                        {1, 1, {30, 30, 31, 31}},  {-40, -33, {0, 0, 40, 33}}};
  for (OffsetUndefined rule : {OffsetUndefined::transparent, OffsetUndefined::repeatEdge,
                               OffsetUndefined::wrapAround}) {
    for (const Case& c : cases) {
      EXPECT_EQ(offsetPixels(in, w, h, c.dx, c.dy, rule, c.region),
                offsetOracle(in, w, h, c.dx, c.dy, rule, c.region))
          << toString(rule) << " " << c.dx << "," << c.dy;
    }
  }
}

TEST(Offset, TheRulesAtTheRegionsEdges) {
  const int w = 12, h = 3;
  const Bytes in = offsetRandomImage(w, h, 8);
  const OffsetRegion region{1, 0, 11, 3};  // ten columns wide
  const Bytes shifted = offsetPixels(in, w, h, 3, 0, OffsetUndefined::transparent, region);
  for (int y = 0; y < h; ++y) {
    // Columns 1 to 3 ask for -2 to 0. Column 0 exists in the image but lies outside the region, so
    // it must not be drawn in; column 4 is the first with a source, column 1.
    for (int x = 1; x < 4; ++x) EXPECT_EQ(shifted[(y * w + x) * 4 + 3], 0);
    EXPECT_EQ(0, std::memcmp(&shifted[(y * w + 4) * 4], &in[(y * w + 1) * 4], 4));
    // Outside the region nothing moves.
    EXPECT_EQ(0, std::memcmp(&shifted[(y * w) * 4], &in[(y * w) * 4], 4));
    // Column 11 is the exclusive right bound and keeps its pixel.
    EXPECT_EQ(0, std::memcmp(&shifted[(y * w + 11) * 4], &in[(y * w + 11) * 4], 4));
  }
  const Bytes wrapped = offsetPixels(in, w, h, -1, 0, OffsetUndefined::wrapAround, region);
  EXPECT_EQ(0, std::memcmp(&wrapped[10 * 4], &in[1 * 4], 4));  // column left + 9 takes left + 0
  // Row 1 asks for row -1 and gets row 0, the nearest in the region.
  const Bytes repeated = offsetPixels(in, w, h, 0, 2, OffsetUndefined::repeatEdge, region);
  EXPECT_EQ(0, std::memcmp(&repeated[(1 * w + 5) * 4], &in[5 * 4], 4));
  // An empty region leaves every pixel as it was.
  EXPECT_EQ(offsetPixels(in, w, h, 4, 1, OffsetUndefined::transparent, {6, 0, 6, 3}), in);
  // Here right is less than left, which counts as empty too.
  EXPECT_EQ(offsetPixels(in, w, h, 4, 1, OffsetUndefined::transparent, {8, 2, 3, 3}), in);
  EXPECT_EQ(toString(OffsetUndefined::repeatEdge), "OffsetUndefined.repeatEdge");
  EXPECT_EQ(toString(OffsetUndefined::wrapAround), "OffsetUndefined.wrapAround");
  EXPECT_EQ(toString(OffsetUndefined::transparent), "OffsetUndefined.transparent");
}

TEST(Offset, RunsOnImagesWithItsCancelChecksAndRefusal) {
  const int w = 40, h = 33;
  const Bytes in = offsetRandomImage(w, h, 4);
  const auto image = toolkit::Image::fromPremultiplied(w, h, in);
  const OffsetRegion region{2, 2, 38, 31};
  EXPECT_EQ(await(offsetImage(image, 5, -3, region, FilterRunContext{}, OffsetUndefined::wrapAround))
                .premultipliedBytes(),
            offsetOracle(in, w, h, 5, -3, OffsetUndefined::wrapAround, region));
  // The source image must keep its pixels after the filter has run.
  EXPECT_EQ(image.premultipliedBytes(), in);
  EXPECT_THROW(await(offsetImage(image, 1, 1, region, FilterRunContext{[] { return true; }},
                                 OffsetUndefined::transparent)),
               FilterCancelledSignal);
  // A cancel raised while the worker runs is seen after it.
  int calls = 0;
  // The callback answers false the first time and true the second, so the check before the work
  // passes and the one after it throws. The count of 2 below confirms that both were reached.
  EXPECT_THROW(await(offsetImage(image, 1, 1, region, FilterRunContext{[&calls] { return ++calls > 1; }},
                                 OffsetUndefined::transparent)),
               FilterCancelledSignal);
  EXPECT_EQ(calls, 2);
  try {
    // A default-constructed image offers no pixels to read, so the await has to throw; reaching
    // the next line fails the test.
    await(offsetImage(toolkit::Image(), 1, 1, region, FilterRunContext{}, OffsetUndefined::transparent));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
