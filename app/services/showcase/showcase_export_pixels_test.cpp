// Export frame sizes, video frame times, the linear-light tables and resolvers against a
// floating-point reference, the jitter projections, and the region blur on generated frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_region_blur.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Double-precision curves that the tables and resolvers are compared with, so that an expected
// byte does not come from the tables under test.
double decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
// The byte a linear mean resolves to: quantised to 1/4095 steps, encoded, rounded.
std::uint8_t reference(double linearMean) {
  // Repeats the rounding of linearIndex. Encoding the exact mean instead could give a neighbouring
  // byte when the mean lies close to a rounding boundary.
  const double q = std::clamp<double>(std::llround(linearMean * 4095.0), 0, 4095) / 4095.0;
  return std::uint8_t(std::clamp<long>(std::lround(encode(q) * 255), 0, 255));
}

// Returns the message of a std::invalid_argument. Another exception type passes through and fails
// the test, and a call that does not throw yields a text that matches no expected message.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no failure)";
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes. The alpha bytes are random too, which gives the checks for 255 something to prove.
std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(bytes);
  for (auto& b : out) b = std::uint8_t(rng() & 0xFF);
  return out;
}

TEST(ShowcaseExportSize, ShortSideAsGivenAndTheOtherSideEven) {
  struct Case {
    ShowcaseAspect aspect;
    ShowcaseExportResolution resolution;
    double width, height;
  };
  // Landscape multiplies the short side (1080 * 16 / 9 = 1920) and portrait divides it (1080 / 0.8
  // = 1350); the square has to come out with equal sides.
  const Case cases[] = {
      {ShowcaseAspect::landscape16x9, ShowcaseExportResolution::p1080, 1920, 1080},
      {ShowcaseAspect::portrait9x16, ShowcaseExportResolution::p1080, 1080, 1920},
      {ShowcaseAspect::portrait4x5, ShowcaseExportResolution::p1080, 1080, 1350},
      {ShowcaseAspect::square, ShowcaseExportResolution::p1080, 1080, 1080},
      {ShowcaseAspect::landscape16x9, ShowcaseExportResolution::p4k, 3840, 2160},
      {ShowcaseAspect::portrait4x5, ShowcaseExportResolution::p4k, 2160, 2700},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showcaseExportSize(c.aspect, c.resolution), toolkit::Size(c.width, c.height))
        << toString(c.aspect) << " " << c.resolution.wireName();
  }
}

TEST(ShowcaseFrameTimes, WholeMillisecondsEndingAtTheDuration) {
  // 6000 ms at 30 fps is 180 intervals, and so 181 times with both ends counted.
  const auto six = showcaseFrameTimes(6000, 30);
  ASSERT_EQ(six.size(), 181u);
  // The exact times are 33.33 and 66.67, so the gaps alternate between 33 and 34 ms while every
  // third time is exact.
  EXPECT_EQ(std::vector<std::int64_t>(six.begin(), six.begin() + 4), (std::vector<std::int64_t>{0, 33, 67, 100}));
  EXPECT_EQ(six.back(), 6000);
  EXPECT_EQ(showcaseFrameTimes(0, 30), std::vector<std::int64_t>{0});
  const auto second = showcaseFrameTimes(1000, 30);
  ASSERT_EQ(second.size(), 31u);
  EXPECT_EQ(second[1], 33);
  // 29 * 1000 / 30 = 966.67, rounded up.
  EXPECT_EQ(second[29], 967);
  EXPECT_EQ(second.back(), 1000);
  // 24 fps: 41.67 ms apart, rounded; 1050 ms at 24 fps is 25.2 frames, so 26 times, the
  // last at 25 frames; 1030 ms is 24.72 frames, whose 25th time is clamped to the duration.
  const auto film = showcaseFrameTimes(1050, 24);
  ASSERT_EQ(film.size(), 26u);
  EXPECT_EQ(film[1], 42);
  EXPECT_EQ(film[3], 125);
  EXPECT_EQ(film.back(), 1042);
  const auto clamped = showcaseFrameTimes(1030, 24);
  ASSERT_EQ(clamped.size(), 26u);
  // Index 24 is exactly one second and lies below the duration, so the clamp leaves it alone;
  // index 25 would be 1042 and is cut to 1030.
  EXPECT_EQ(clamped[24], 1000);
  EXPECT_EQ(clamped.back(), 1030);
}

TEST(ShowcaseVideoFrameTimes, AreTheFrameTimesOrTheirStartWhileTheEndToEndTestsHoldVideosShort) {
  // The limit is process-wide. The destructor lifts it even when an ASSERT leaves the test early,
  // so tests that run later in the process do not get shortened videos.
  struct Reset {
    ~Reset() { setShowcaseVideoFrameLimitForTests(std::nullopt); }
  } reset;
  // showcaseFrameTimes does not read the limit, so this list stays a valid reference while limits
  // are set below.
  const std::vector<std::int64_t> all = showcaseFrameTimes(1000, 30);
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(showcaseVideoFrameTimes(1000, 30), all) << "without a limit";
  struct Case {
    std::optional<int> limit;
    std::size_t frames;
  };
  // 0 and -3 are raised to one frame. 31 equals the full length and 40 exceeds it: the list must
  // then stay as it is, not be padded with zeros up to the limit.
  for (const Case& c : std::vector<Case>{{10, 10}, {1, 1}, {0, 1}, {-3, 1}, {31, 31}, {40, 31}, {std::nullopt, 31}}) {
    setShowcaseVideoFrameLimitForTests(c.limit);
    const std::vector<std::int64_t> times = showcaseVideoFrameTimes(1000, 30);
    EXPECT_EQ(times, std::vector<std::int64_t>(all.begin(), all.begin() + std::ptrdiff_t(c.frames)))
        << "limit " << (c.limit ? std::to_string(*c.limit) : std::string("none"));
  }
  // The limit holds for every showcase, whatever its length and rate.
  setShowcaseVideoFrameLimitForTests(10);
  // Steps of 41.67 ms, each rounded from the exact value: 83.33 gives 83, 166.67 gives 167.
  EXPECT_EQ(showcaseVideoFrameTimes(6000, 24), (std::vector<std::int64_t>{0, 42, 83, 125, 167, 208, 250, 292, 333, 375}));
  // A single time under a limit of 10 stays single.
  EXPECT_EQ(showcaseVideoFrameTimes(0, 30), std::vector<std::int64_t>{0});
  setShowcaseVideoFrameLimitForTests(std::nullopt);
  // 6000 * 24 / 1000 = 144 intervals, plus one.
  EXPECT_EQ(showcaseVideoFrameTimes(6000, 24).size(), 145u) << "the limit lifted";
}

TEST(ShowcaseLinearTables, MatchTheSrgbCurves) {
  const auto& lin = srgbToLinearTable();
  const auto& srgb = linearToSrgbTable();
  // Compares addresses: a second call has to return the same array, not an equal one.
  EXPECT_EQ(&lin, &srgbToLinearTable()) << "made again";
  for (int k = 0; k < 256; ++k) EXPECT_DOUBLE_EQ(lin[std::size_t(k)], decode(k / 255.0)) << k;
  for (int k = 0; k < 4096; ++k) {
    // The expected value is not clamped, so this also shows that the curve itself stays within
    // 0..255 for every entry.
    EXPECT_EQ(srgb[std::size_t(k)], std::lround(encode(k / 4095.0) * 255)) << k;
  }
  EXPECT_EQ(srgb[0], 0);
  EXPECT_EQ(srgb[4095], 255);
}

TEST(ShowcaseDownsample, BoxFilterInLinearLight) {
  // 4 x 2 pixels: a block of black and white pairs, and a block of one grey.
  std::vector<std::uint8_t> in(4 * 2 * 4);
  // Each row holds two blocks side by side. The left block has two black and two white pixels, a
  // mean of 0.5 in light; the right one is 90 throughout and has to keep its value.
  const std::uint8_t values[2][4] = {{0, 255, 90, 90}, {255, 0, 90, 90}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = &in[std::size_t(y * 4 + x) * 4];
      p[0] = p[1] = p[2] = values[y][x];
      // An alpha that is neither 0 nor 255, so that averaging or copying it would show in the
      // output.
      p[3] = 17;
    }
  }
  const auto out = showcaseDownsample(in, 4, 2, 2);
  ASSERT_EQ(out.size(), 2u * 4);
  // 0.5 * 4095 rounds to entry 2048, which encodes to 187.5 and a little more, hence 188.
  EXPECT_EQ(out[0], reference(0.5));
  EXPECT_EQ(out[0], 188) << "half of white in light is not byte 128";
  EXPECT_EQ(out[4], reference(decode(90 / 255.0)));
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 255);

  // Noise against the reference, factor 3.
  const auto big = noise(9 * 6 * 4, 7);
  const auto three = showcaseDownsample(big, 9, 6, 3);
  ASSERT_EQ(three.size(), 3u * 2 * 4);
  for (int oy = 0; oy < 2; ++oy) {
    for (int ox = 0; ox < 3; ++ox) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < 3; ++dy) {
          // Pixel (ox * 3 + dx, oy * 3 + dy) in rows of 9, four bytes each, plus the channel. The
          // order of addition is the one in showcaseDownsample, since doubles added in another
          // order can round differently.
          for (int dx = 0; dx < 3; ++dx) sum += decode(big[std::size_t(((oy * 3 + dy) * 9 + ox * 3 + dx) * 4 + c)] / 255.0);
        }
        EXPECT_EQ(three[std::size_t((oy * 3 + ox) * 4 + c)], reference(sum / 9)) << ox << "," << oy << " " << c;
      }
    }
  }
}

TEST(ShowcaseDownsample, FactorOneAndRefusals) {
  const auto in = noise(3 * 2 * 4, 3);
  EXPECT_EQ(showcaseDownsample(in, 3, 2, 1), in) << "factor 1 keeps the alpha and every byte";
  // The height of 2 would pass; the width of 3 alone causes the refusal.
  EXPECT_EQ(failureOf([&] { showcaseDownsample(in, 3, 2, 2); }), "3 x 2 is not a multiple of 2");
  // 2 x 2 is a multiple of 2, so the call gets as far as the buffer check: 2 * 2 * 4 = 16 bytes.
  EXPECT_EQ(failureOf([&] { showcaseDownsample(noise(10, 1), 2, 2, 2); }), "expected 16 bytes, got 10");
  // A factor of 0 would divide by zero; a negative one would walk backwards.
  EXPECT_EQ(failureOf([&] { showcaseDownsample(in, 3, 2, 0); }), "downsample factor 0 is below 1");
  // 4 and 2 leave no remainder when divided by -2, so the multiple check would let this through;
  // the factor check has to catch it.
  EXPECT_EQ(failureOf([&] { showcaseDownsample(in, 4, 2, -2); }), "downsample factor -2 is below 1");
}

TEST(ShowcaseResolveSamples, AverageInLinearLightAndRefusals) {
  std::vector<std::vector<std::uint8_t>> samples;
  // A different seed for each sample. Equal samples would average to themselves and hide a sample
  // that was skipped or counted twice.
  for (unsigned i = 0; i < 8; ++i) samples.push_back(noise(5 * 3 * 4, 100 + i));
  const auto out = showcaseResolveSamples(samples);
  ASSERT_EQ(out.size(), samples[0].size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Every fourth byte is alpha, which is set and not averaged.
    if (i % 4 == 3) {
      EXPECT_EQ(out[i], 255);
      continue;
    }
    double sum = 0;
    for (const auto& s : samples) sum += decode(s[i] / 255.0);
    EXPECT_EQ(out[i], reference(sum / 8)) << i;
  }
  // A single sample passes through both tables and must keep its colour, while its alpha of 0
  // becomes 255.
  EXPECT_EQ(showcaseResolveSamples({{10, 20, 30, 0}}), (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(failureOf([] { showcaseResolveSamples({}); }), "Expected RGBA samples");
  // Three bytes do not make a whole pixel.
  EXPECT_EQ(failureOf([] { showcaseResolveSamples({{1, 2, 3}}); }), "Expected equally sized RGBA samples");
  // Both sizes are whole pixels, 4 and 8 bytes, so it is the comparison between samples that
  // refuses them.
  EXPECT_EQ(failureOf([] { showcaseResolveSamples({{1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8}}); }),
            "Expected equally sized RGBA samples");
}

TEST(ShowcaseJitter, PatternsAndShiftedProjections) {
  // Pins the order as well as the values: the ends of the longer pattern and an inner entry of the
  // shorter one.
  EXPECT_EQ(kShowcaseJitter8.front(), std::make_pair(-0.4375, -0.0625));
  EXPECT_EQ(kShowcaseJitter8.back(), std::make_pair(0.4375, -0.4375));
  EXPECT_EQ(kShowcaseJitter4[1], std::make_pair(0.125, -0.375));
  // Every offset stays within half a pixel and the patterns are centred.
  double sx = 0, sy = 0;
  for (const auto& [x, y] : kShowcaseJitter8) {
    EXPECT_LT(std::abs(x), 0.5);
    sx += x;
    sy += y;
  }
  // The offsets are multiples of 1/16, which doubles hold exactly, so the sums are exactly zero. A
  // pattern off centre would shift the averaged picture.
  EXPECT_DOUBLE_EQ(sx, 0);
  EXPECT_DOUBLE_EQ(sy, 0);

  // A perspective projection: the shift moves clip x by 2x/w times clip w.
  toolkit::Matrix4 p = toolkit::Matrix4::fromColumnMajor({1.5, 0, 0, 0, 0, 2.7, 0, 0, 0.1, -0.2, -1.0004, -1, 0, 0, -0.02, 0});
  // The bottom row of p is (0, 0, -1, 0), so only column 2 changes: x goes from 0.1 to 0.1 -
  // 0.0078125 and y from -0.2 to -0.2 + 0.03125.
  const toolkit::Matrix4 j = showcaseJitteredProjection(p, 0.25, -0.5, 64, 32);
  for (int c = 0; c < 4; ++c) {
    EXPECT_DOUBLE_EQ(j(0, c), p(0, c) + (2 * 0.25 / 64) * p(3, c)) << c;
    EXPECT_DOUBLE_EQ(j(1, c), p(1, c) + (2 * -0.5 / 32) * p(3, c)) << c;
    // Rows 2 and 3 carry depth and w; both have to stay as they were, or the jitter would alter
    // depth or perspective.
    EXPECT_DOUBLE_EQ(j(2, c), p(2, c));
    EXPECT_DOUBLE_EQ(j(3, c), p(3, c));
  }
}

TEST(ShowcaseRegionBlurParams, OfClampsTheKey) {
  struct Case {
    ShowcaseBlurKey key;
    double sigma, cx, cy, inner, outer;
  };
  // Lengths scale with the side of 100 pixels. In the first case the outer radius is 0.3 * 100 =
  // 30 and a feather of 0.5 puts the inner radius at half of it. A feather of 1 brings the inner
  // radius to 0, and a feather of 0 makes both radii equal.
  const Case cases[] = {
      {ShowcaseBlurKey(0.5, 0.5, 0.3, 0.5, 0.02), 0.02 * 100, 100, 50, 15, 30},
      // Radius below 0.02, strength above 0.05, centre outside, feather above 1.
      {ShowcaseBlurKey(-1, 2, 0.001, 3, 0.5), 0.05 * 100, 0, 100, 0, 2},
      // Radius above 1.5, negative feather and strength.
      {ShowcaseBlurKey(0.25, 0.75, 9, -1, -1), 0, 50, 75, 150, 150},
  };
  for (const Case& c : cases) {
    const auto p = ShowcaseRegionBlurParams::of(toolkit::Size(200, 100), c.key);
    EXPECT_DOUBLE_EQ(p.sigma, c.sigma);
    EXPECT_DOUBLE_EQ(p.center.dx, c.cx);
    EXPECT_DOUBLE_EQ(p.center.dy, c.cy);
    EXPECT_DOUBLE_EQ(p.innerRadius, c.inner);
    EXPECT_DOUBLE_EQ(p.outerRadius, c.outer);
  }
}

// Vertical stripes of black and white, 4 pixels each.
std::vector<std::uint8_t> stripes(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[std::size_t(y * w + x) * 4];
      // x / 4 numbers the stripes and odd ones are white, so columns 0 to 3 are black, 4 to 7
      // white, with an edge at each multiple of 4.
      p[0] = p[1] = p[2] = (x / 4) % 2 ? 255 : 0;
      p[3] = 255;
    }
  }
  return px;
}

// Largest minus smallest red value of row y between x0 and x1.
int contrast(const std::vector<std::uint8_t>& px, int w, int y, int x0, int x1) {
  // Starting from the opposite extremes lets the first pixel set both. x1 is exclusive and must be
  // above x0: an empty range returns -255.
  int lo = 255, hi = 0;
  for (int x = x0; x < x1; ++x) {
    const int v = px[std::size_t(y * w + x) * 4];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return hi - lo;
}

TEST(ShowcaseRegionBlur, SharpInsideBlurredBeyondAndUntouchedAtStrengthZero) {
  const int w = 160, h = 90;
  const auto frame = stripes(w, h);
  // Centre (40, 45), outer radius 0.25 x 90 = 22.5, inner 11.25; sigma 0.05 x 90 = 4.5.
  const ShowcaseBlurKey key(0.25, 0.5, 0.25, 0.5, 0.05);
  const auto out = await(regionBlurredPixels(frame, toolkit::Size(w, h), key));
  ASSERT_EQ(out.size(), frame.size());
  // Columns 34 to 45 lie at most 6 pixels from the centre, well inside 11.25, and include the
  // edges at 36, 40 and 44.
  EXPECT_GE(contrast(out, w, 45, 34, 46), 250) << "an edge inside the inner radius lost contrast";
  // These columns are at least 80 pixels from the centre. A sigma of 4.5 is wider than a 4 pixel
  // stripe, so black and white blend into a near-even grey.
  EXPECT_LE(contrast(out, w, 45, 120, 150), 40) << "an edge beyond the outer radius kept contrast";
  EXPECT_LE(contrast(out, w, 5, 30, 50), 40) << "above the circle is beyond the outer radius too";
  for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255);

  const ShowcaseBlurKey none(0.25, 0.5, 0.25, 0.5, 0);
  // Strength 0 gives a sigma of 0, and the frame has to come back byte for byte, inside and
  // outside the circle.
  EXPECT_EQ(await(regionBlurredPixels(frame, toolkit::Size(w, h), none)), frame);
}

}  // namespace
}  // namespace kestrune
