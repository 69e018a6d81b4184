/*
 * Checks the stylize kernels against slow reference versions worked out pixel by pixel. Oracle
 * reads straight values from a premultiplied buffer, applies a rule per channel and premultiplies
 * again, while banded sends the same buffer through runInBands in strips of a chosen height.
 * Comparing the two buffers at several strip heights also shows that results do not depend on
 * where the image is split. Further tests use pixel values small enough to follow by hand, and run
 * whole images through the coroutine entry points, including cancellation and an empty image.
 */
#include "app/imaging/stylize/stylize_basic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// The per-pixel rules written out directly from the pixel definitions.
struct Oracle {
  // Held by reference, so the buffer must outlive the Oracle.
  const Bytes& px;
  int w, h;
  int a(int x, int y) const { return px[(std::size_t(y) * w + x) * 4 + 3]; }
  // The straight value of channel k at a clamped position.
  int s(int x, int y, int k) const {
    // Rules may ask for any position, however far outside: clamping repeats the edge pixels, the
    // same border the kernels use.
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return straight(px[i + k], px[i + 3]);
  }
  // The rule answers a straight value from 0 to 255 for one channel; premultiplying by the pixel's
  // own alpha and copying that alpha happen here, so no rule deals with alpha itself.
  template <typename Rule>
  Bytes each(Rule rule) const {
    Bytes out(px.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = (std::size_t(y) * w + x) * 4;
        for (int k = 0; k < 3; ++k) out[i + k] = static_cast<std::uint8_t>(premul(rule(x, y, k), a(x, y)));
        out[i + 3] = px[i + 3];
      }
    }
    return out;
  }
  Bytes solarize() const {
    return each([&](int x, int y, int k) { return s(x, y, k) < 128 ? s(x, y, k) : 255 - s(x, y, k); });
  }
  Bytes trace(int level, bool upper) const {
    auto in = [&](int x, int y, int k) { return upper ? s(x, y, k) > level : s(x, y, k) < level; };
    return each([&](int x, int y, int k) {
      // At the image border a clamped neighbour is the pixel itself, so the border alone never
      // makes a contour. With level 128 and the lower side, a 100 beside a 130 gives 0, while the
      // 130 is not inside and gives 255.
      const bool edge = in(x, y, k) && (!in(x - 1, y, k) || !in(x + 1, y, k) || !in(x, y - 1, k) || !in(x, y + 1, k));
      return edge ? 0 : 255;
    });
  }
  // Halves round up here, as in the kernels: a gradient of 1 gives 255 - 0.5 = 254.5, which
  // becomes 255.
  static int byteRound(double m) { return m <= 0 ? 0 : m >= 255 ? 255 : int(std::round(m)); }
  Bytes edges() const {
    return each([&](int x, int y, int k) {
      const double gx = (s(x + 1, y - 1, k) + 2.0 * s(x + 1, y, k) + s(x + 1, y + 1, k)) -
                        (s(x - 1, y - 1, k) + 2.0 * s(x - 1, y, k) + s(x - 1, y + 1, k));
      const double gy = (s(x - 1, y + 1, k) + 2.0 * s(x, y + 1, k) + s(x + 1, y + 1, k)) -
                        (s(x - 1, y - 1, k) + 2.0 * s(x, y - 1, k) + s(x + 1, y - 1, k));
      // A vertical step from 0 to 100 has gx = 400 and gy = 0, so the result is 255 - 200 = 55.
      return byteRound(255 - std::sqrt(gx * gx + gy * gy) * 0.5);
    });
  }
  double bilinear(double X, double Y, int k) const {
    // Floor rather than truncation keeps the fraction in 0 to 1 left of and above the image: X =
    // -0.5 gives x0 = -1 and fx = 0.5.
    const int x0 = int(std::floor(X)), y0 = int(std::floor(Y));
    const double fx = X - x0, fy = Y - y0;
    const double top = s(x0, y0, k) + (s(x0 + 1, y0, k) - s(x0, y0, k)) * fx;
    const double bottom = s(x0, y0 + 1, k) + (s(x0 + 1, y0 + 1, k) - s(x0, y0 + 1, k)) * fx;
    return top + (bottom - top) * fy;
  }
  Bytes emboss(double amount, double angle, double height) const {
    const double t = angle * std::numbers::pi / 180, dx = std::cos(t) * height / 2, dy = -std::sin(t) * height / 2;
    return each([&](int x, int y, int k) {
      return byteRound((bilinear(x + dx, y + dy, k) - bilinear(x - dx, y - dy, k)) * amount + 128);
    });
  }
};

// Runs a band function over the whole image in bands of `rows` rows.
Bytes banded(const Bytes& px, int w, int h, int halo, BandFunction band, int rows) {
  // The callback never cancels. A failed run is reported and yields an empty buffer, so the
  // caller's comparison fails instead of reading a missing result.
  auto out = await(runInBands(px, w, h, halo, std::move(band), [] { return false; }, rows));
  EXPECT_TRUE(out);
  return out ? *out : Bytes();
}

struct StylizeBasicTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // up to 14 bands
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST_F(StylizeBasicTest, SolarizeTraceAndEdgesMatchTheirFormulasBitForBit) {
  // One-pixel widths and heights make every neighbour on that axis the pixel itself, and a width
  // of 2 leaves find edges with edge columns only.
  const int sizes[][2] = {{37, 29}, {1, 9}, {9, 1}, {2, 2}};
  unsigned seed = 1;
  for (auto [w, h] : sizes) {
    const Bytes random = randomImage(w, h, seed++);
    // The second picture alternates opaque and translucent rows, so one window mixes rows read in
    // place with rows straightened into slots.
    for (const Bytes& px : {random, withOpaqueRows(random, w, h)}) {
      const Oracle o{px, w, h};
      for (int rows : {h, 5, 2}) {
        EXPECT_EQ(banded(px, w, h, 0, &solarizeBand, rows), o.solarize()) << w << "x" << h;
        EXPECT_EQ(banded(px, w, h, 1, &findEdgesBand, rows), o.edges()) << w << "x" << h << " rows " << rows;
        // Nothing is below 0 or above 255, so those two levels must give white under the alpha
        // everywhere.
        for (auto [level, upper] : {std::pair{128, false}, {128, true}, {0, false}, {255, true}, {37, true}}) {
          EXPECT_EQ(banded(px, w, h, 1, traceContourWork(level, upper), rows), o.trace(level, upper))
              << w << "x" << h << " level " << level << (upper ? " upper" : " lower");
        }
      }
    }
  }
}

// The kernel sums in single precision and the oracle in double, so a value next to a half may
// round to either side; hence the tolerance of one.
TEST_F(StylizeBasicTest, EmbossStaysWithinOneOfADirectBilinearEvaluation) {
  const int w = 41, h = 30;
  const Bytes random = randomImage(w, h, 7);
  for (const Bytes& px : {random, withOpaqueRows(random, w, h)}) {
    const Oracle o{px, w, h};
    struct Case {
      double amount, angle, height;
    };
    // Whole and fractional offsets, every direction, offsets past the image, negative amounts.
    const Case cases[] = {{1, 135, 3}, {2.5, 0, 2}, {1, 90, 1}, {0.7, -30, 5.5}, {3, 200, 11}, {1, 45, 90}, {-1, 10, 4}};
    for (const Case& c : cases) {
      const EmbossOffset off = embossOffset(c.angle, c.height);
      EXPECT_EQ(off.halo, int(std::ceil(c.height / 2)) + 2);
      const Bytes want = o.emboss(c.amount, c.angle, c.height);
      for (int rows : {h, 7, 3}) {
        const Bytes got = banded(px, w, h, off.halo, embossWork(off.dx, off.dy, c.amount), rows);
        // Must stop here on a mismatch, as the loop below indexes both buffers by one size.
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        EXPECT_LE(worst, 1) << "angle " << c.angle << " height " << c.height << " rows " << rows;
      }
    }
  }
  // Positive angles point up: at 90 degrees a is sampled above the pixel.
  const EmbossOffset up = embossOffset(90, 4);
  // The cosine of a rounded pi / 2 is tiny but not zero, so dx needs a tolerance.
  EXPECT_NEAR(up.dx, 0, 1e-12);
  EXPECT_DOUBLE_EQ(up.dy, -2);
  // Values that are not finite sample the pixel itself.
  EXPECT_EQ(embossOffset(std::nan(""), 4).dx, 0);
  EXPECT_EQ(embossOffset(30, INFINITY).halo, 2);
}

TEST_F(StylizeBasicTest, NamedPixelValues) {
  // Solarize: straight 127 stays, 128 gives 127, 255 gives 0; half transparency round trips.
  const Bytes px = {127, 128, 255, 255, 100, 50, 0, 128, 0, 0, 0, 0};
  const Bytes sol = solarizeBand(BandSlice{px, 0, 3, 1, 0, 1});
  EXPECT_EQ(Bytes(sol.begin(), sol.begin() + 4), (Bytes{127, 127, 0, 255}));
  // 100 under 128 is straight 199 -> 56 -> 28; 50 -> 100 -> 100 -> 50.
  EXPECT_EQ(Bytes(sol.begin() + 4, sol.begin() + 8), (Bytes{28, 50, 0, 128}));
  EXPECT_EQ(Bytes(sol.begin() + 8, sol.end()), (Bytes{0, 0, 0, 0}));
  // A flat image: find edges gives white, emboss mid grey, both under the alpha; transparency 0.
  Bytes flat(6 * 5 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    // Pixels 0 and 1 are transparent, 2 to 9 half transparent, the rest opaque. Colour 45 under
    // alpha 128 is 89.6 straight, rounded to 90, so the change of alpha makes no edge against the
    // opaque 90.
    const std::uint8_t a = i < 8 ? 0 : (i < 40 ? 128 : 255);
    flat[i] = flat[i + 1] = flat[i + 2] = static_cast<std::uint8_t>(a * 90 / 255), flat[i + 3] = a;
  }
  const Bytes white = findEdgesBand(BandSlice{flat, 0, 6, 5, 0, 5});
  const Bytes grey = embossBand(BandSlice{flat, 0, 6, 5, 0, 5}, 1.5, -0.5, 1);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    const int a = flat[i + 3];
    if (a == 0) continue;  // a transparent neighbour counts as 0: an edge
    // Byte 48 starts row 2. Both kernels read at most one row up from there, so the transparent
    // pixels of row 0 cannot reach these results.
    if (i >= 48) {
      EXPECT_EQ(white[i], a) << i;
      EXPECT_EQ(grey[i], premul(128, a)) << i;
    }
  }
  EXPECT_EQ(Bytes(white.begin(), white.begin() + 8), Bytes(8, 0));
  // An empty band answers nothing.
  EXPECT_TRUE(findEdgesBand(BandSlice{flat, 0, 6, 5, 2, 2}).empty());
}

TEST_F(StylizeBasicTest, EntriesRunOverImagesWithTheRunnersFailures) {
  const int w = 30, h = 70;
  const Bytes px = randomImage(w, h, 3);
  const auto image = toolkit::Image::fromPremultiplied(w, h, px);
  const Oracle o{px, w, h};
  const FilterRunContext never;
  EXPECT_EQ(await(solarize(image, never)).premultipliedBytes(), o.solarize());
  EXPECT_EQ(await(findEdges(image, never)).premultipliedBytes(), o.edges());
  EXPECT_EQ(await(traceContour(image, 99, never, true)).premultipliedBytes(), o.trace(99, true));
  const Bytes embossed = await(emboss(image, never, 1.5, 120, 7)).premultipliedBytes();
  const Bytes want = o.emboss(1.5, 120, 7);
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_LE(std::abs(int(embossed[i]) - int(want[i])), 1) << i;

  // Asks for cancellation from the start, which must surface as an exception from the awaited
  // task.
  const FilterRunContext cancelled{[] { return true; }};
  EXPECT_THROW(await(solarize(image, cancelled)), FilterCancelledSignal);
  EXPECT_THROW(await(emboss(image, cancelled, 1, 0, 3)), FilterCancelledSignal);
  try {
    await(findEdges(toolkit::Image(), never));
    // Reached only when the empty image was accepted without throwing.
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
