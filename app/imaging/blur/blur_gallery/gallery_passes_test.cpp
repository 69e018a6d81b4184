/*
 * Runs the pyramid and both passes on small synthetic greyscale images and awaits each result.
 * Pixels a pin must not touch are compared exactly; blurred ones are judged by statistics such as
 * edge spread or mean contrast, since their exact values are not the point. The later tests count
 * how often the cancel probe is asked, which fixes the order of the lens pass's stages. The last
 * one swaps the loaders of the shared shader objects and has to put them back.
 */
#include "app/imaging/blur/blur_gallery/gallery_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/imaging/filters/filter_refusal.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::Image;
using toolkit::testing::await;

// Full alpha makes premultiplied and plain colour the same, so the tests can compare stored bytes
// with the greys they asked for. Values outside 0..255 are clamped.
Image opaque(int w, int h, const std::function<int(int x, int y)>& grey) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(grey(x, y), 0, 255));
      p[3] = 255;
    }
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

// One channel is enough, because the images here are grey. The int result lets callers subtract
// and get negative differences.
int red(const Bytes& px, int w, int x, int y) { return px[(static_cast<std::size_t>(y) * w + x) * 4]; }

TEST(PyramidLevel, SizesFromTheRoundingRule) {
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> sizes;
  };
  // Each list runs from factor 2 to 64, and its first entry repeats the source size. Halving with
  // rounding up at each step must agree with one division from the source: 100 goes 50, 25, 13, 7,
  // 4, and 100 / 32 rounded up is also 4.
  const Case cases[] = {
      {1, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {100, 60, {{100, 60}, {50, 30}, {25, 15}, {13, 8}, {7, 4}, {4, 2}}},
      {4096, 3, {{4096, 3}, {2048, 2}, {1024, 1}, {512, 1}, {256, 1}, {128, 1}}},
  };
  for (const Case& c : cases) {
    Image level = opaque(c.w, c.h, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    int k = 0;
    for (int factor = 2; factor <= 64; factor *= 2, ++k) {
      // The level is fed back in, as galleryLensPass does, because each factor expects the level
      // of half that factor.
      level = await(pyramidLevel(level, factor));
      EXPECT_EQ(level.width(), c.sizes[k].first) << c.w << " x " << c.h << " factor " << factor;
      EXPECT_EQ(level.height(), c.sizes[k].second) << c.w << " x " << c.h << " factor " << factor;
    }
  }
}

// The differences between neighbouring pixels across the blurred edge form a bell curve whose mean
// is the edge position and whose deviation is the blur's sigma. The edge is 512 pixels from either
// side, eight times the largest sigma, so the borders barely cut the curve. Rows are identical, so
// row 0 stands for them all.
TEST(PyramidLevel, EachLevelIsBlurredByItsFactorInSourcePixels) {
  // A step edge at x = 512: the spread of each level's edge, in source pixels, is its factor.
  Image level = opaque(1024, 8, [](int x, int) { return x < 512 ? 0 : 255; });
  for (int factor = 2; factor <= 64; factor *= 2) {
    level = await(pyramidLevel(level, factor));
    const int s = std::max(factor / 2, 1);
    const Bytes px = level.premultipliedBytes();
    double sum = 0, first = 0, second = 0;
    for (int i = 0; i + 1 < level.width(); ++i) {
      const double d = red(px, level.width(), i + 1, 0) - red(px, level.width(), i, 0);
      // Scaling by s turns level pixels back into source pixels. At factor 64 a level pixel spans
      // 32 of them, and the boundary after i = 15 lies at 16 * 32 = 512.
      const double x = (i + 1.0) * s;  // the boundary between level pixels i and i + 1
      sum += d;
      first += d * x;
      second += d * x * x;
    }
    const double mean = first / sum, sigma = std::sqrt(second / sum - mean * mean);
    EXPECT_NEAR(mean, 512, 0.5 * s) << factor;
    // The tolerance grows with the factor: 2 may be off by 0.24, 64 by 7.68.
    EXPECT_NEAR(sigma, factor, 0.12 * factor) << factor;
  }
}

TEST(GallerySpinPass, TurnsAlongCirclesInsideTheEllipseOnly) {
  // Eight grey sectors about (32, 24), and rings whose grey depends on the radius alone.
  const Image sectors = opaque(64, 48, [](int x, int y) {
    const double a = std::atan2(y + 0.5 - 24, x + 0.5 - 32);
    // Shifting the angle by pi makes it run from 0 to 2 pi, so the quotient numbers the sectors
    // from 0, and odd and even ones alternate between 220 and 30.
    return static_cast<int>(std::floor((a + std::numbers::pi) / (std::numbers::pi / 4))) % 2 ? 220 : 30;
  });
  const Image rings = opaque(64, 48, [](int x, int y) {
    return static_cast<int>(std::lround(128 + 100 * std::cos(std::hypot(x + 0.5 - 32, y + 0.5 - 24) / 3)));
  });
  // The turn of pi / 2 spans two neighbouring sectors, one of each grey, whose mean is the 125
  // used below.
  const SpinPinGeometry spin{{32, 24}, {1, 0}, 20, 16, 0.25, std::numbers::pi / 2};
  const Bytes before = sectors.premultipliedBytes();
  const Bytes out = await(gallerySpinPass(sectors, spin, FilterRunContext{})).premultipliedBytes();
  EXPECT_EQ(sectors.premultipliedBytes(), before);  // the input is left alone
  double spreadInside = 0;
  int inside = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double rho = spin.rhoAt({x + 0.5, y + 0.5});
      const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 4;
      // At and beyond the ellipse's edge the output must be the input bit for bit, not merely
      // close to it.
      if (rho >= 1) {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(out[i + c], before[i + c]) << x << ", " << y;
      } else if (rho < 0.7 && rho > 0.3) {
        // A quarter turn over sectors of an eighth: every pixel sees both greys alike.
        spreadInside += std::abs(out[i] - 125.0);
        ++inside;
      }
      EXPECT_EQ(out[i + 3], 255);
    }
  }
  // Before the pass each of these pixels is 95 away from 125, so a mean below 12 shows strong
  // mixing. The band from 0.3 to 0.7 leaves out the centre, where sectors are too narrow for the
  // pixel grid, and the feathered rim from 0.75.
  EXPECT_LT(spreadInside / inside, 12);
  // Rings stay rings.
  const Bytes ringsBefore = rings.premultipliedBytes();
  const Bytes ringsOut = await(gallerySpinPass(rings, spin, FilterRunContext{})).premultipliedBytes();
  double drift = 0;
  for (std::size_t i = 0; i < ringsOut.size(); i += 4) drift += std::abs(ringsOut[i] - ringsBefore[i]);
  // Moving along a circle about the centre meets the same grey again, so only resampling and
  // rounding can change the rings. The mean covers the whole image, including the untouched pixels
  // outside.
  EXPECT_LT(drift / (64 * 48), 2.0);
}

TEST(GalleryLensPass, SharpAreaKeptBlurOutsideAndUniformStaysUniform) {
  const Image checker = opaque(64, 48, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? 230 : 20; });
  // The ellipse has radii 12 and 10 and the blur radius grows to 8 pixels. The checks below sort
  // pixels by radiusAt: under 0.5 they must be untouched, at the full 8 they are averaged, and the
  // transition between is not judged.
  const LensPinGeometry iris{false, {32, 24}, {1, 0}, 12, 10, 2, 0.5, 8, 0, false};
  for (const int taps : {32, 64}) {
    const Bytes before = checker.premultipliedBytes();
    const Bytes out = await(galleryLensPass(checker, {0, 0}, iris, FilterRunContext{}, taps, 0, 0)).premultipliedBytes();
    EXPECT_EQ(checker.premultipliedBytes(), before);
    double contrastOutside = 0;
    int outside = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * 64 + x) * 4;
        const double r = iris.radiusAt({x + 0.5, y + 0.5});
        if (r < 0.5) {
          for (int c = 0; c < 4; ++c) ASSERT_EQ(out[i + c], before[i + c]) << x << ", " << y;
        } else if (r >= 8) {
          contrastOutside += std::abs(out[i] - 125.0);
          ++outside;
        }
      }
    }
    EXPECT_LT(contrastOutside / outside, 20) << taps;  // the checker's contrast is 105
  }
  const Image flat = opaque(64, 48, [](int, int) { return 90; });
  // Averaging equal greys must return the same grey wherever the samples land, so neither the pin
  // nor the shifted origin may show. One level is allowed for rounding.
  const Bytes out = await(galleryLensPass(flat, {3, -2}, iris, FilterRunContext{}, 32, 0, 0)).premultipliedBytes();
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_NEAR(out[i], 90, 1);
    ASSERT_EQ(out[i + 3], 255);
  }
}

TEST(GalleryLensPass, TiltBandSharpAndBlurGrowingAway) {
  const Image checker = opaque(64, 48, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? 230 : 20; });
  // The band's centre line is at y = 24 and runs along x, so the blur depends on the row alone and
  // a whole row can be measured at once.
  const LensPinGeometry tilt{true, {32, 24}, {1, 0}, 4, 10, 2, 0, 6, 0.5, false};
  const Bytes before = checker.premultipliedBytes();
  const Bytes out = await(galleryLensPass(checker, {0, 0}, tilt, FilterRunContext{}, 32, 0, 0)).premultipliedBytes();
  // Mean distance from the mid grey 125. An unblurred checker row gives 105, a fully mixed one 0.
  auto rowContrast = [&](int y) {
    double c = 0;
    for (int x = 0; x < 64; ++x) c += std::abs(red(out, 64, x, y) - 125.0);
    return c / 64;
  };
  // These rows have their centres at most 2.5 from the centre line, well inside the band.
  for (int y = 21; y < 27; ++y) {  // |v| <= 4: sharp
    for (int x = 0; x < 64; ++x) ASSERT_EQ(red(out, 64, x, y), red(before, 64, x, y)) << x << ", " << y;
  }
  // Row 28 lies 4.5 from the centre line and row 36 12.5, so the farther one must have lost more
  // contrast. The next check does the same on the other side.
  EXPECT_GT(rowContrast(28), rowContrast(36));
  EXPECT_GT(rowContrast(19), rowContrast(10));
  EXPECT_LT(rowContrast(2), 25);
  EXPECT_LT(rowContrast(45), 25);
}

TEST(GalleryLensPass, BokehAddsDiscsWhereSpotsAreAndNothingElse) {
  // The single bright pixel at (48, 24) is 32 pixels from the iris centre, far outside its radius
  // of 6. Both runs use the same blur, so any difference between them comes from the bokeh.
  const LensPinGeometry iris{false, {16, 24}, {1, 0}, 6, 6, 2, 0.5, 6, 0, false};
  const Image dark = opaque(64, 48, [](int x, int y) { return x == 48 && y == 24 ? 255 : 10; });
  const Bytes plain = await(galleryLensPass(dark, {0, 0}, iris, FilterRunContext{}, 32, 0, 0)).premultipliedBytes();
  const Bytes lit = await(galleryLensPass(dark, {0, 0}, iris, FilterRunContext{}, 32, 1, 0)).premultipliedBytes();
  // Within the disc of radius 6 about the spot the light is added; far from it nothing changes.
  EXPECT_GT(red(lit, 64, 45, 24), red(plain, 64, 45, 24) + 10);
  EXPECT_GT(red(lit, 64, 48, 27), red(plain, 64, 48, 27) + 10);
  EXPECT_EQ(red(lit, 64, 30, 10), red(plain, 64, 30, 10));
  // A uniform image has no spots: the blurred image as it is.
  const Image flat = opaque(64, 48, [](int, int) { return 200; });
  EXPECT_EQ(await(galleryLensPass(flat, {0, 0}, iris, FilterRunContext{}, 32, 1, 1)).premultipliedBytes(),
            await(galleryLensPass(flat, {0, 0}, iris, FilterRunContext{}, 32, 0, 0)).premultipliedBytes());
}

TEST(GalleryPasses, CancelBeforeEachLevelBandAndTheBokehSearch) {
  const Image image = opaque(64, 48, [](int x, int y) { return (x + y) % 255; });
  const LensPinGeometry iris{false, {32, 24}, {1, 0}, 12, 10, 2, 0.5, 8, 0, false};
  // Asked before each of the six levels, before the one band, before and after the bokeh search.
  for (const int stopAt : {1, 6, 7, 8, 9}) {
    int asked = 0;
    const FilterRunContext cancel{[&asked, stopAt] { return ++asked >= stopAt; }};
    EXPECT_THROW(await(galleryLensPass(image, {0, 0}, iris, cancel, 32, 1, 0)), FilterCancelledSignal) << stopAt;
    EXPECT_EQ(asked, stopAt);
  }
  int asked = 0;
  // The limit of 100 is out of reach, so this probe only counts: six levels and one band make 7.
  const FilterRunContext counting{[&asked] { return ++asked > 100; }};
  await(galleryLensPass(image, {0, 0}, iris, counting, 32, 0, 0));
  EXPECT_EQ(asked, 7);  // no bokeh: no asking for it
  // The spin pass has no levels to prepare, so a probe that is true from the start must stop it
  // before its band.
  EXPECT_THROW(await(gallerySpinPass(image, {{32, 24}, {1, 0}, 10, 10, 0.2, 1}, FilterRunContext{[] { return true; }})),
               FilterCancelledSignal);
}

TEST(GalleryPasses, AProgramThatCannotLoadRefuses) {
  // The loader fails with a plain runtime_error, yet the passes must report a FilterRefusal with
  // the message for a program that could not start.
  const auto failing = [](const std::string& asset) -> toolkit::FragmentProgram {
    throw std::runtime_error("cannot read " + asset);
  };
  const Image image = opaque(8, 8, [](int, int) { return 7; });
  GallerySpinShader::instance().resetForTesting(failing);
  GalleryLensShader::instance().resetForTesting(failing);
  for (int pass = 0; pass < 2; ++pass) {
    try {
      if (pass == 0) {
        await(gallerySpinPass(image, {{4, 4}, {1, 0}, 4, 4, 0.2, 1}, FilterRunContext{}));
      } else {
        await(galleryLensPass(image, {0, 0}, {false, {4, 4}, {1, 0}, 2, 2, 2, 0.5, 3, 0, false}, FilterRunContext{},
                              32, 0, 0));
      }
      // Records the failure without leaving the test, so the second pass and the resets below
      // still run.
      ADD_FAILURE() << "no refusal from pass " << pass;
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), kFilterCouldNotStart);
    }
  }
  // Both shader objects are shared by the whole process. Without these resets the failing loader
  // would stay in place for tests that run afterwards.
  GallerySpinShader::instance().resetForTesting();
  GalleryLensShader::instance().resetForTesting();
}

}  // namespace
}  // namespace kestrune
