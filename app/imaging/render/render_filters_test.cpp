/*
 * Checks the render filters against values worked out by hand and against a second, per-pixel
 * version of the compositing rules. The synchronous tests round frames, composite a premultiplied
 * test picture and try regions that are empty or reach past the image. The last test awaits the
 * asynchronous run, compares its bytes with the synchronous result, and checks that errors,
 * refusals and cancellation reach the awaiting caller. Seeds are fixed, so a direct generator run
 * can serve as the reference for the pixels inside a region.
 */
#include "app/imaging/render/render_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/fibers_generator.h"
#include "app/generators/pixel/lens_flare_generator.h"
#include "app/generators/run_generator.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// A rectangle from its edges, left, top, right, bottom.
struct R {
  double l, t, r, b;
  operator toolkit::Rect() const { return toolkit::Rect::fromLTRB(l, t, r, b); }
};


// Parameters no generator takes.
struct UnknownParams final : GeneratorParams {
  // The schema is borrowed from the clouds parameters; the type name below is what the failed
  // generator lookup reports in its message.
  const RecordSchema<GeneratorParams>& schema() const override { return CloudsParams::typeSchema(); }
  std::string typeName() const override { return "UnknownParams"; }
};

// Premultiplied pixels that mix the alpha cases: 0 at multiples of 7, 90 at other multiples of 5,
// else 255. Pixel 35 gets 0 because 7 is tested first. Scaling by alpha keeps each colour at or
// below it: pixel 5 has red 65 * 90 / 255 = 22.
Bytes picture(int w, int h) {
  Bytes px(std::size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    const int a = i % 7 == 0 ? 0 : (i % 5 == 0 ? 90 : 255);
    px[i * 4] = std::uint8_t(((i * 13) % 256) * a / 255);
    px[i * 4 + 1] = std::uint8_t(((i * 29) % 256) * a / 255);
    px[i * 4 + 2] = std::uint8_t(((i * 71) % 256) * a / 255);
    px[i * 4 + 3] = std::uint8_t(a);
  }
  return px;
}

std::shared_ptr<CloudsParams> clouds(std::int64_t fg, std::int64_t bg) {
  auto p = std::make_shared<CloudsParams>();
  p->fgColor = fg;
  p->bgColor = bg;
  return p;
}

// Undoes the premultiplication, rounded to nearest: 22 at alpha 90 gives (5610 + 45) / 90 = 62.
// Alpha 0 is answered first to avoid dividing by zero, and the cap covers a colour above its
// alpha.
int straight(int c, int a) { return a == 0 ? 0 : a == 255 ? c : std::min(255, (255 * c + a / 2) / a); }

TEST(RenderFilters, RoundsTheFrameIntoTheImage) {
  EXPECT_EQ(renderFrameOf(R{-3.4, 2.5, 120.6, 80.2}, 100, 60), (RenderRegion{0, 3, 100, 60}));
  // 10.5 and 11.49 both round to 11, so a narrow rectangle can end up without width.
  EXPECT_EQ(renderFrameOf(R{10.5, -2.5, 11.49, 7.5}, 100, 60), (RenderRegion{11, 0, 11, 8}));
  // NaN becomes 0, and values far beyond the range of int still land on the image's edges.
  EXPECT_EQ(renderFrameOf(R{std::nan(""), 0, 1e300, -1e300}, 100, 60), (RenderRegion{0, 0, 100, 0}));
}

TEST(RenderFilters, CompositesTheGeneratedRowsExactly) {
  const int w = 48, h = 32;
  const Bytes src = picture(w, h);
  const RenderRegion region{5, 3, 37, 20};
  const GeneratorParamsPtr params = clouds(0xFF203040, 0xFFF0E0A0);
  // The reference run has the region's own size, 37 - 5 = 32 by 20 - 3 = 17, and the same seed, so
  // its first pixel belongs at (5, 3).
  const std::vector<std::uint8_t> gen = runGenerator(GenContext{32, 17, 77, params});
  for (int code : {0, 1, 2}) {
    const Bytes out = renderFilterPixels(src, w, params, 77, region, code);
    ASSERT_EQ(out.size(), src.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t at = (std::size_t(y) * w + x) * 4;
        const bool inside = x >= 5 && x < 37 && y >= 3 && y < 20;
        for (int c = 0; c < 4; ++c) {
          int want = src[at + c];
          if (inside) {
            const int g = gen[(std::size_t(y - 3) * 32 + (x - 5)) * 4 + c], a = src[at + 3];
            if (code == 0) want = g;
            // Difference works on straight colour and is then multiplied by the backdrop's alpha
            // again, with 127 added to round. Stored 22 at alpha 90 is straight 62; against 200
            // that is (90 * 138 + 127) / 255 = 49. Alpha itself keeps its value.
            if (code == 1 && c < 3 && a > 0) want = (a * std::abs(straight(src[at + c], a) - g) + 127) / 255;
            // Plus adds the premultiplied bytes of all four channels, alpha included, and stops at
            // 255.
            if (code == 2) want = std::min(255, src[at + c] + g);
          }
          ASSERT_EQ(out[at + c], want) << code << " at " << x << "," << y << " channel " << c;
        }
      }
    }
  }
}

TEST(RenderFilters, DifferenceAndPlusAtTheirEnds) {
  // With both colours equal the clouds are flat, which gives an exact generated value to calculate
  // with.
  const Bytes white = runGenerator(GenContext{1, 1, 3, clouds(0xFFFFFFFF, 0xFFFFFFFF)});
  ASSERT_EQ(white, (std::vector<std::uint8_t>{255, 255, 255, 255}));
  const Bytes grey = runGenerator(GenContext{1, 1, 3, clouds(0xFF646464, 0xFF646464)});
  ASSERT_EQ(grey, (std::vector<std::uint8_t>{100, 100, 100, 255}));
  // Opaque 200 against a generated 255: 55. Alpha 0 stays as it is, however opaque the paint.
  EXPECT_EQ(renderFilterPixels({200, 10, 255, 255, 0, 0, 0, 0}, 2, clouds(0xFFFFFFFF, 0xFFFFFFFF), 3, {0, 0, 2, 1}, 1),
            (Bytes{55, 245, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(renderFilterPixels({200, 200, 200, 200}, 1, clouds(0xFF646464, 0xFF646464), 3, {0, 0, 1, 1}, 2),
            (Bytes{255, 255, 255, 255}));
}

TEST(RenderFilters, AnEmptyRegionRunsNoGenerator) {
  const Bytes src = picture(10, 6);
  // Looking up a generator for these parameters throws, so getting the source back shows that none
  // was run.
  const auto unknown = std::make_shared<UnknownParams>();
  EXPECT_EQ(renderFilterPixels(src, 10, unknown, 1, {4, 2, 4, 6}, 0), src);
  EXPECT_EQ(renderFilterPixels(src, 10, unknown, 1, {12, 0, 20, 6}, 1), src);  // beyond the image
  // A region reaching past the image paints only the image's part.
  const Bytes partly = renderFilterPixels(src, 10, clouds(0xFFFFFFFF, 0xFFFFFFFF), 1, {8, 4, 30, 40}, 0);
  EXPECT_EQ(partly.size(), src.size());
  // The region is cut to columns 8 and 9 of rows 4 and 5: pixel (9, 5) turns white, while (9, 3)
  // above it keeps its value.
  EXPECT_EQ(partly[(5 * 10 + 9) * 4], 255);
  EXPECT_EQ(partly[(3 * 10 + 9) * 4], src[(3 * 10 + 9) * 4]);
}

TEST(RenderFilters, RunsOnAWorkerAndPassesFailuresOn) {
  const Bytes src = picture(40, 30);
  const toolkit::Image image = toolkit::Image::fromPremultiplied(40, 30, src);
  // Lens flare over the whole image, added.
  auto flare = std::make_shared<LensFlareParams>();
  const toolkit::Image lit =
      await(renderFilterImage(image, RenderComposite::plus, {0, 0, 40, 30}, flare, FilterRunContext{}, 0));
  const Bytes want = renderFilterPixels(src, 40, flare, 0, {0, 0, 40, 30}, 2);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), lit.premultipliedData()));
  // Guards the comparison above: it would also hold if the flare had painted nothing.
  EXPECT_NE(want, src);

  try {
    await(renderFilterImage(image, RenderComposite::replace, {0, 0, 5, 5}, std::make_shared<UnknownParams>(),
                            FilterRunContext{}, 1));
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No generator registered for UnknownParams");
  }
  try {
    await(renderFilterImage(toolkit::Image(), RenderComposite::replace, {0, 0, 5, 5}, flare, FilterRunContext{}, 1));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& e) {
    EXPECT_EQ(e.message(), "This filter could not read the layer - try again");
  }
  int asked = 0;
  // True at the first question, so the run stops before the worker starts.
  const FilterRunContext stopAtOnce{[&] { return ++asked > 0; }};
  EXPECT_THROW(await(renderFilterImage(image, RenderComposite::plus, {0, 0, 40, 30}, flare, stopAtOnce, 0)),
               FilterCancelledSignal);
  asked = 0;
  // False at the first question and true at the second, so the worker runs and its result is
  // dropped. The count of 2 below pins down both places where the probe is asked.
  const FilterRunContext stopAfter{[&] { return ++asked > 1; }};
  EXPECT_THROW(await(renderFilterImage(image, RenderComposite::plus, {0, 0, 40, 30}, flare, stopAfter, 0)),
               FilterCancelledSignal);
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace kestrune
