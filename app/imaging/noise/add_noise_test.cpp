#include "app/imaging/noise/add_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

Bytes flatImage(int w, int h, int r, int g, int b, int a) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<std::uint8_t>(r);
    px[i + 1] = static_cast<std::uint8_t>(g);
    px[i + 2] = static_cast<std::uint8_t>(b);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return px;
}

Bytes noisy(const Bytes& in, int w, int h, double amount, bool gaussian, bool mono) {
  return addNoiseBytes(AddNoiseArgs{in, amount, gaussian, mono, addNoiseSeed(w, h)});
}

struct Stats {
  double mean = 0, sd = 0, within1sd = 0;
  int lo = 255, hi = 0;
};

// Over one channel of every pixel, about the flat value it started from.
Stats statsOf(const Bytes& px, int channel, double centre) {
  Stats s;
  const std::size_t n = px.size() / 4;
  double sum = 0, sq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = px[i * 4 + static_cast<std::size_t>(channel)];
    sum += v;
    sq += (v - centre) * (v - centre);
    s.lo = std::min(s.lo, v);
    s.hi = std::max(s.hi, v);
  }
  s.mean = sum / double(n);
  s.sd = std::sqrt(sq / double(n));
  return s;
}

TEST(AddNoise, TheDistributionTextForms) {
  EXPECT_EQ(toString(NoiseDistribution::uniform), "NoiseDistribution.uniform");
  EXPECT_EQ(toString(NoiseDistribution::gaussian), "NoiseDistribution.gaussian");
}

TEST(AddNoise, SeedComesFromTheSizeIn64Bits) {
  EXPECT_EQ(addNoiseSeed(256, 256), (256LL * 73856093) ^ (256LL * 19349663));
  // 40000 x 73856093 needs more than 32 bits.
  EXPECT_EQ(addNoiseSeed(40000, 3), (40000LL * 73856093) ^ (3LL * 19349663));
  EXPECT_NE(addNoiseSeed(40, 33), addNoiseSeed(33, 40));
}

TEST(AddNoise, UniformAndGaussianSpreadsOver256Squared) {
  const int w = 256, h = 256;
  const Bytes grey = flatImage(w, h, 128, 128, 128, 255);
  // Uniform in [-a, a) with a = 0.2 x 255 = 51: mean 128, standard deviation a / sqrt(3) = 29.4
  // (the rounding adds 1/12 of variance), nothing beyond 128 +- 51.
  {
    const Bytes out = noisy(grey, w, h, 0.2, false, false);
    for (int ch = 0; ch < 3; ++ch) {
      const Stats s = statsOf(out, ch, 128);
      EXPECT_NEAR(s.mean, 128, 0.5) << ch;
      EXPECT_NEAR(s.sd, std::sqrt(51.0 * 51.0 / 3 + 1.0 / 12), 0.4) << ch;
      EXPECT_GE(s.lo, 77) << ch;
      EXPECT_LE(s.hi, 179) << ch;
      EXPECT_LE(s.lo, 78) << ch;
      EXPECT_GE(s.hi, 178) << ch;
    }
  }
  // Gaussian of sigma a / 2 = 25.5: about 68.3 % of the values within one sigma.
  {
    const Bytes out = noisy(grey, w, h, 0.2, true, false);
    for (int ch = 0; ch < 3; ++ch) {
      const Stats s = statsOf(out, ch, 128);
      EXPECT_NEAR(s.mean, 128, 0.5) << ch;
      EXPECT_NEAR(s.sd, 25.5, 0.4) << ch;
      int inside = 0;
      // |round(128 + n) - 128| <= 25 exactly when |n| < 25.5.
      for (std::size_t i = 0; i < out.size(); i += 4) inside += std::abs(out[i + ch] - 128) <= 25;
      EXPECT_NEAR(inside / double(w * h), 0.6827, 0.01) << ch;
    }
  }
}

TEST(AddNoise, MonochromaticNoiseKeepsGreyAndPerChannelNoiseColours) {
  const int w = 256, h = 256;
  const Bytes grey = flatImage(w, h, 100, 100, 100, 255);
  const Bytes mono = noisy(grey, w, h, 0.3, true, true);
  const Bytes colour = noisy(grey, w, h, 0.3, true, false);
  int coloured = 0;
  double sumRG = 0;
  for (std::size_t i = 0; i < mono.size(); i += 4) {
    ASSERT_EQ(mono[i], mono[i + 1]);
    ASSERT_EQ(mono[i], mono[i + 2]);
    coloured += colour[i] != colour[i + 1] || colour[i] != colour[i + 2];
    sumRG += (colour[i] - 100.0) * (colour[i + 1] - 100.0);
  }
  EXPECT_GT(statsOf(mono, 0, 100).sd, 35);
  EXPECT_GT(coloured, w * h * 9 / 10);
  // The channels' noise is drawn apart: their correlation is near 0.
  const double sd = statsOf(colour, 0, 100).sd;
  EXPECT_NEAR(sumRG / (w * h) / (sd * sd), 0, 0.02);
}

TEST(AddNoise, TransparencyAndPartialAlpha) {
  const int w = 64, h = 64;
  Bytes in = flatImage(w, h, 60, 60, 60, 120);
  for (int x = 0; x < w; ++x) {
    std::uint8_t* p = &in[static_cast<std::size_t>(x) * 4];  // the first row fully transparent
    p[0] = p[1] = p[2] = p[3] = 0;
  }
  const Bytes out = noisy(in, w, h, 1.0, false, false);
  bool changed = false;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i + 3], in[i + 3]);  // alpha never changes
    for (int k = 0; k < 3; ++k) ASSERT_LE(out[i + k], out[i + 3]);
    changed |= out[i] != in[i];
  }
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + w * 4, in.begin()));
  EXPECT_TRUE(changed);
  // The straight value 60 x 255 / 120 = 127.5 plus noise n, premultiplied back: one pixel by hand.
  const Bytes one = {60, 60, 60, 120};
  const Bytes oneOut = addNoiseBytes(AddNoiseArgs{one, 0.5, false, true, 7});
  const Bytes opaque = addNoiseBytes(AddNoiseArgs{{128, 128, 128, 255}, 0.5, false, true, 7});
  // The same draw on an opaque 128 gives 128 + n rounded; the partly transparent pixel follows it.
  const double n = opaque[0] - 128;  // within 0.5 of the noise
  EXPECT_NEAR(oneOut[0], std::clamp((127.5 + n) * 120 / 255, 0.0, 120.0), 0.8);
}

TEST(AddNoise, TheSameSizeGivesTheSameNoise) {
  const int w = 50, h = 30;
  const Bytes grey = flatImage(w, h, 128, 128, 128, 255);
  const Bytes first = noisy(grey, w, h, 0.5, true, false);
  EXPECT_EQ(noisy(grey, w, h, 0.5, true, false), first);
  // Another image of that size gets the same noise pattern: on a darker grey the same offsets.
  const Bytes darker = noisy(flatImage(w, h, 118, 118, 118, 255), w, h, 0.05, false, true);
  const Bytes lighter = noisy(flatImage(w, h, 128, 128, 128, 255), w, h, 0.05, false, true);
  for (std::size_t i = 0; i < darker.size(); i += 4) ASSERT_EQ(lighter[i] - darker[i], 10) << i;
  // A different size starts another sequence.
  const Bytes other = noisy(flatImage(h, w, 128, 128, 128, 255), h, w, 0.5, true, false);
  EXPECT_NE(other, first);
}

TEST(AddNoise, FourHundredPercentSaturates) {
  const int w = 128, h = 128;
  const Bytes out = noisy(flatImage(w, h, 128, 128, 128, 255), w, h, 4.0, false, false);
  int saturated = 0;
  for (std::size_t i = 0; i < out.size(); i += 4)
    for (int k = 0; k < 3; ++k) saturated += out[i + k] == 0 || out[i + k] == 255;
  EXPECT_GT(saturated, w * h * 3 * 8 / 10);  // |n| > 128 for 7/8 of the draws
}

TEST(AddNoise, AddNoiseRunsOverImages) {
  const int w = 40, h = 33;
  const Bytes in = flatImage(w, h, 90, 40, 200, 255);
  const auto image = toolkit::Image::fromPremultiplied(w, h, in);
  EXPECT_EQ(await(addNoise(image, NoiseDistribution::gaussian, false, FilterRunContext{}, 0.25)).premultipliedBytes(),
            noisy(in, w, h, 0.25, true, false));
  EXPECT_EQ(await(addNoise(image, NoiseDistribution::uniform, true, FilterRunContext{}, 0.25)).premultipliedBytes(),
            noisy(in, w, h, 0.25, false, true));
  // 0.1 % or less: nothing added.
  EXPECT_EQ(await(addNoise(image, NoiseDistribution::uniform, false, FilterRunContext{}, 0.001)).premultipliedBytes(),
            in);
  EXPECT_NE(await(addNoise(image, NoiseDistribution::uniform, false, FilterRunContext{}, 0.002)).premultipliedBytes(),
            in);
  EXPECT_THROW(await(addNoise(image, NoiseDistribution::uniform, true, FilterRunContext{[] { return true; }}, 0.2)),
               FilterCancelledSignal);
  try {
    await(addNoise(toolkit::Image(), NoiseDistribution::uniform, true, FilterRunContext{}, 0.2));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
