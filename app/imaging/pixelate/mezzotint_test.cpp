/*
 * Checks the mezzotint kernel against a slow second implementation and against properties of the
 * pattern. The reference recomputes every hash from scratch for each pixel, where the kernel
 * shares partial results along rows and columns, so a mistake in the sharing shows up as a
 * difference. Other tests fix the results for black, white and transparent pixels, move the
 * picture inside padding, and look at element sizes. The last one runs the whole coroutine,
 * including cancellation and refusals.
 */
#include "app/imaging/pixelate/mezzotint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/pixelate/pixelate_fixtures_test.h"

namespace kestrune {
namespace {

using namespace pixelate_test;
using toolkit::testing::await;

std::uint32_t u(std::int64_t v) { return static_cast<std::uint32_t>(v); }
// Floors through doubles, not with integer arithmetic as the kernel does; this is exact enough for
// the small coordinates here.
std::int64_t fdiv(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(std::floor(double(a) / double(b)));
}

// The threshold rule pixel by pixel: the element's hash, three 10-bit thresholds (averaged with
// a per-pixel grain for grainy dots), a channel lit when its byte x 1024 exceeds threshold x alpha.
Bytes mezzotintOracle(const Bytes& in, int w, int h, int type, std::int64_t seed, double ox, double oy,
                      double scale) {
  static const int n[10] = {1, 2, 3, 4, 6, 16, 40, 4, 8, 16};
  const std::int64_t g = std::max<std::int64_t>(std::llround(n[type] * scale), 1);
  const std::uint32_t s = u(seed);
  const std::uint32_t S = mix32(s), H0 = mix32(s ^ 0x1b873593u);
  Bytes out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int64_t X = std::int64_t(std::floor(x + 0.5 - ox)), Y = std::int64_t(std::floor(y + 0.5 - oy));
      const std::uint8_t* p = &in[(std::size_t(y) * w + x) * 4];
      std::uint8_t* o = &out[(std::size_t(y) * w + x) * 4];
      o[3] = p[3];
      if (p[3] == 0) continue;
      std::uint32_t J;
      if (type <= 3) {
        J = mix32(mix32(S ^ u(fdiv(Y, g))) ^ u(fdiv(X, g)));
      } else if (type <= 6) {
        const std::int64_t B = mix32(mix32(H0) ^ u(Y)) % g;
        J = mix32(mix32(S ^ u(Y)) ^ u(fdiv(X + B, g)));
      } else {
        const std::int64_t B1 = mix32(mix32(H0 ^ 1) ^ u(X + Y)) % g;
        J = mix32(mix32(S ^ u(X + Y)) ^ u(fdiv(X + B1, g)));
        // Bit 30 clear moves the pixel to a run on the other diagonal, where X - Y is constant;
        // the kernel tests the same bit.
        if (((J >> 30) & 1) == 0) {
          const std::int64_t B2 = mix32(mix32(H0 ^ 3) ^ u(X - Y)) % g;
          J = mix32(mix32(mix32(s ^ 0x68e31da4u) ^ u(X - Y)) ^ u(fdiv(X + B2, g)));
        }
      }
      const std::uint32_t K = mix32(mix32(mix32(s ^ 0x27d4eb2fu) ^ u(Y)) ^ u(X));
      for (int j = 0; j < 3; ++j) {
        int T = (J >> (10 * j)) & 1023;
        if (type == 2) T = (int((K >> (10 * j)) & 1023) + T) >> 1;
        o[j] = p[j] * 1024 > T * p[3] ? p[3] : 0;
      }
    }
  }
  return out;
}

struct MezzotintTest : BandsTest {};

TEST_F(MezzotintTest, EveryTypeFollowsTheThresholdRuleInAnyBanding) {
  struct Case {
    double ox, oy, scale;
    std::int64_t seed;
  };
  // Origins on whole, half and other fractions, on both sides of the picture's corner. Scale 0.25
  // presses the small sizes to 1, and scale 3.2 stretches type 6 to 128 pixels, wider than the 61
  // columns.
  const Case cases[] = {{0, 0, 1, 1}, {7.5, -3.25, 1.6, 999999}, {-12, 20, 0.25, 0}, {3, 30.7, 3.2, 123456}};
  unsigned picture = 1;
  for (int type = 0; type < 10; ++type) {
    for (const Case& c : cases) {
      const Bytes in = randomImage(W, H, picture++);
      const Bytes expected = mezzotintOracle(in, W, H, type, c.seed, c.ox, c.oy, c.scale);
      for (int bands : {1, 3, 8}) {
        ASSERT_EQ(runBands(in, W, H, 0, mezzotintWork(type, c.seed, c.ox, c.oy, c.scale), minRowsFor47(bands)),
                  expected)
            << toString(MezzotintType(type)) << " origin " << c.ox << "," << c.oy << " scale " << c.scale << " in "
            << bands << " bands";
      }
    }
  }
}

TEST_F(MezzotintTest, BlackWhiteAndTransparentPixels) {
  const int w = 32, h = 32;
  Bytes px(std::size_t(w) * h * 4, 0);
  for (int i = 0; i < w * h; ++i) {
    std::uint8_t* p = &px[std::size_t(i) * 4];
    switch (i % 4) {
      case 0: p[3] = 255; break;                          // opaque black
      case 1: p[0] = p[1] = p[2] = p[3] = 255; break;     // opaque white
      case 2: break;                                      // transparent
      // The three bytes stand at 90, 10 and 60 percent of alpha, so they are lit for thresholds up
      // to 921, 102 and 614.
      case 3: p[0] = 90, p[1] = 10, p[2] = 60, p[3] = 100; break;
    }
  }
  for (int type = 0; type < 10; ++type) {
    const Bytes out = runBands(px, w, h, 0, mezzotintWork(type, 5, 0, 0, 1));
    for (int i = 0; i < w * h; ++i) {
      const std::uint8_t* o = &out[std::size_t(i) * 4];
      const std::uint8_t* p = &px[std::size_t(i) * 4];
      ASSERT_EQ(o[3], p[3]);
      // Zero bytes never exceed a threshold and an opaque white byte exceeds all of them, so these
      // three kinds come out unchanged.
      if (i % 4 <= 2) {
        ASSERT_EQ(std::vector<int>(o, o + 3), std::vector<int>(p, p + 3)) << type << " pixel " << i;
      }
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(o[k] == 0 || o[k] == p[3]);
    }
  }
}

TEST_F(MezzotintTest, ThePatternIsAnchoredAtTheContentOriginAndContinuesAcrossIt) {
  const Bytes content = randomImage(W, H, 77);
  for (int type : {1, 3, 5, 8}) {
    const Bytes reference = runBands(content, W, H, 0, mezzotintWork(type, 3, 0.25, 0.5, 2));
    for (const auto& [left, top] : std::vector<std::array<int, 2>>{{1, 0}, {0, 7}, {13, 21}}) {
      const int pw = W + left + 3, ph = H + top + 2;
      // Padding moves a content pixel from x to x + left and the origin by the same amount, so x +
      // 0.5 - origin, and with it the output, stays as it was.
      const Bytes out = runBands(padded(content, W, H, left, top, 3, 2), pw, ph, 0,
                                 mezzotintWork(type, 3, 0.25 + left, 0.5 + top, 2));
      ASSERT_EQ(cropped(out, pw, left, top, W, H), reference) << toString(MezzotintType(type));
    }
  }
  // Mid grey, opaque: the output depends on the element's hash only. With squares of side 2 and
  // the origin at (5, 5), the columns 3, 4 (coordinates -2, -1) make one square and 5, 6 the next.
  Bytes grey(std::size_t(W) * H * 4, 255);
  // 128 x 1024 = 131072 exceeds T x 255 up to T = 514, so each channel is lit for about half of
  // the thresholds and neighbouring squares can differ.
  for (std::size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 128;
  const Bytes dots = runBands(grey, W, H, 0, mezzotintWork(int(MezzotintType::mediumDots), 11, 5, 5, 1));
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &dots[(std::size_t(y) * W + x) * 4];
    return std::vector<int>(p, p + 4);
  };
  int squares = 0, distinct = 0;
  for (int y = 1; y + 1 < H; y += 2) {
    // Starts at 1 because a square begins there: floor(1 + 0.5 - 5) = -4, a multiple of the side
    // 2.
    for (int x = 1; x + 1 < W; x += 2) {
      EXPECT_EQ(pixel(x, y), pixel(x + 1, y)) << x << "," << y;
      EXPECT_EQ(pixel(x, y), pixel(x, y + 1)) << x << "," << y;
      EXPECT_EQ(pixel(x, y), pixel(x + 1, y + 1)) << x << "," << y;
      ++squares;
      // The last square starts at column 59 and has no right neighbour, so it is compared with the
      // one on its left.
      distinct += pixel(x, y) != pixel(x + 2 < W ? x + 2 : x - 2, y);
    }
  }
  EXPECT_GT(distinct, squares / 4);  // neighbouring squares differ often: the test sees the squares
}

TEST_F(MezzotintTest, ElementSizesNeverDropBelowOnePixel) {
  const Bytes in = randomImage(W, H, 91);
  // At scale 0.25 both fine and medium dots are single pixels.
  auto dots = [&in](int type, double scale) { return runBands(in, W, H, 0, mezzotintWork(type, 4, 0, 0, scale)); };
  // 1 x 0.25 and 2 x 0.25 both end at size 1, the second whether 0.5 rounds up or down. At scale 1
  // the sizes are 1 and 2, and the pictures must differ.
  EXPECT_EQ(dots(0, 0.25), dots(1, 0.25));
  EXPECT_NE(dots(0, 1), dots(1, 1));
}

TEST_F(MezzotintTest, RunsOverImagesAndRefusesUnmeasurableOrigins) {
  const Bytes in = randomImage(W, H, 93);
  const auto image = toolkit::Image::fromPremultiplied(W, H, in);
  const toolkit::Image out = await(mezzotint(image, FilterRunContext{}, 8, MezzotintType::longStrokes, 2, 3, 1.5));
  EXPECT_EQ(out.premultipliedBytes(), mezzotintOracle(in, W, H, 9, 8, 2, 3, 1.5));
  EXPECT_THROW(await(mezzotint(image, FilterRunContext{[] { return true; }}, 8, MezzotintType::fineDots, 0, 0, 1)),
               FilterCancelledSignal);
  const std::string message = "This filter could not read the layer - try again";
  struct Bad {
    double ox, oy, scale;
  };
  // Origins that are no number, infinite or beyond integer range, then scales that are no number
  // or too large: 4 x 1e300 fits no 64-bit size.
  for (const Bad& b : {Bad{NAN, 0, 1}, Bad{0, -INFINITY, 1}, Bad{1e300, 0, 1}, Bad{0, 0, NAN}, Bad{0, 0, 1e300}}) {
    try {
      await(mezzotint(image, FilterRunContext{}, 1, MezzotintType::shortLines, b.ox, b.oy, b.scale));
      ADD_FAILURE() << "no refusal for " << b.ox << "," << b.oy << " scale " << b.scale;
    } catch (const FilterRefusal& r) {
      EXPECT_EQ(r.message(), message);
    }
    // The band function must refuse on its own, not only through the coroutine's early check.
    EXPECT_THROW(mezzotintBand(BandSlice{in, 0, W, H, 0, H}, 4, 1, b.ox, b.oy, b.scale), FilterRefusal);
  }
  try {
    // Origin 0 and scale 1 are measurable, so this refusal can only come from the picture having
    // no pixels.
    await(mezzotint(toolkit::Image(), FilterRunContext{}, 1, MezzotintType::fineDots, 0, 0, 1));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), message);
  }
  EXPECT_EQ(toString(MezzotintType::grainyDots), "MezzotintType.grainyDots");
  EXPECT_EQ(toString(MezzotintType::longStrokes), "MezzotintType.longStrokes");
}

}  // namespace
}  // namespace kestrune
