/*
 * Tests the colour model conversion against a second set of formulas and against hand-worked
 * colours. The first test sends one random image through all nine pairs of models on the band
 * runner and compares each pixel with toRgb followed by fromRgb. The second goes through the
 * public hsbHsl task one pixel at a time, then checks the small rounding helpers and the refusal
 * of an empty image.
 */
#include "app/imaging/other/hsb_hsl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Alpha is 0 for some pixels, forced to 255 for about a quarter, and spread between for the
// others. Colour never exceeds alpha, so the result is valid premultiplied data.
Bytes hsbHslRandomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    int a = byte(rng) < 40 ? 0 : byte(rng);
    if (byte(rng) < 60) a = 255;
    // Now and then a channel equals its alpha, which is a full straight value, so hue 1 and full
    // saturation or brightness turn up often.
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(byte(rng) < 30 ? a : (byte(rng) * a + 127) / 255);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return px;
}

// The hexcone models written another way: colour from hue by per-channel ramps instead of
// sectors; hue, saturation and brightness or lightness from the extremes.
std::array<double, 3> toRgb(HsbHslMode m, double c0, double c1, double c2) {
  if (m == HsbHslMode::rgb) return {c0, c1, c2};
  const double h = c0 >= 1 ? 0 : c0;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    if (m == HsbHslMode::hsb) {
      // Each channel is the brightness less a ramp shifted by n. At hue 0, red has k = 5 and loses
      // nothing, while green (k = 3) and blue (k = 1) lose the whole c2 x c1, which gives pure red
      // at full saturation.
      const int n[3] = {5, 3, 1};
      const double k = std::fmod(n[i] + 6 * h, 6.0);
      out[i] = c2 - c2 * c1 * std::clamp(std::min(k, 4 - k), 0.0, 1.0);
    } else {
      // l - a x clamp(min(k - 3, 9 - k), -1, 1), k = (n + 12h) mod 12, a = s x min(l, 1 - l).
      const int n[3] = {0, 8, 4};
      const double k = std::fmod(n[i] + 12 * h, 12.0);
      out[i] = c2 - c1 * std::min(c2, 1 - c2) * std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0);
    }
  }
  return out;
}
std::array<double, 3> fromRgb(HsbHslMode m, double r, double g, double b) {
  if (m == HsbHslMode::rgb) return {r, g, b};
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double hue = 0;
  if (d > 0) {
    // Adding 6 and taking the remainder wraps negative hues without a branch: -0.5 becomes 5.5,
    // and 0.5 stays 0.5.
    if (mx == r) hue = std::fmod((g - b) / d + 6, 6.0);
    else if (mx == g) hue = (b - r) / d + 2;
    else hue = (r - g) / d + 4;
    hue /= 6;
  }
  if (m == HsbHslMode::hsb) return {hue, mx == 0 ? 0 : d / mx, mx};
  const double l = (mx + mn) / 2;
  return {hue, d > 0 ? std::min(1.0, d / (1 - std::abs(2 * l - 1))) : 0, l};
}

TEST(HsbHsl, EveryDirectionAgreesWithTheModelsWithinOne) {
  const int w = 40, h = 33;
  const Bytes in = hsbHslRandomImage(w, h, 12);
  setBandRunnerProcessorsForTesting(8);
  const HsbHslMode modes[] = {HsbHslMode::rgb, HsbHslMode::hsb, HsbHslMode::hsl};
  int minBandRows = 33;
  for (HsbHslMode from : modes) {
    for (HsbHslMode to : modes) {
      const auto out = await(runInBands(in, w, h, 0, hsbHslBand(from, to), [] { return false; }, minBandRows));
      // The nine runs use 33, 29, 25 and so on down to 5 and then 4 as the least rows per band, so
      // the banding changes along with the models.
      minBandRows = std::max(4, minBandRows - 4);
      ASSERT_TRUE(out);
      for (std::size_t i = 0; i < in.size(); i += 4) {
        const int a = in[i + 3];
        ASSERT_EQ((*out)[i + 3], a);
        if (from == to) {
          ASSERT_EQ(0, std::memcmp(&(*out)[i], &in[i], 4)) << i;  // copied, colour bytes and all
          continue;
        }
        if (a == 0) {
          // The OR is 0 only when all three colour bytes are 0.
          ASSERT_EQ((*out)[i] | (*out)[i + 1] | (*out)[i + 2], 0);
          continue;
        }
        const auto rgb = toRgb(from, unpremultiply(in[i], a) / 255.0, unpremultiply(in[i + 1], a) / 255.0,
                               unpremultiply(in[i + 2], a) / 255.0);
        const auto o = fromRgb(to, rgb[0], rgb[1], rgb[2]);
        for (int k = 0; k < 3; ++k) {
          const int expected = premultiply(std::clamp(static_cast<int>(std::floor(o[k] * 255 + 0.5)), 0, 255), a);
          // One level of slack, since the two sets of formulas may differ in the last bits of a
          // double and so fall on either side of a half. Alpha gets no slack.
          ASSERT_NEAR((*out)[i + k], expected, 1) << toString(from) << " to " << toString(to) << " at " << i / 4;
        }
      }
    }
  }
  setBandRunnerProcessorsForTesting(0);
}

TEST(HsbHsl, KnownColours) {
  auto one = [](std::array<std::uint8_t, 4> px, HsbHslMode from, HsbHslMode to) {
    const auto image = toolkit::Image::fromPremultiplied(1, 1, Bytes(px.begin(), px.end()));
    return await(hsbHsl(image, from, to, FilterRunContext{})).premultipliedBytes();
  };
  EXPECT_EQ(one({255, 0, 0, 255}, HsbHslMode::rgb, HsbHslMode::hsb), (Bytes{0, 255, 255, 255}));
  EXPECT_EQ(one({0, 255, 255, 255}, HsbHslMode::hsb, HsbHslMode::rgb), (Bytes{255, 0, 0, 255}));
  // Blue is the largest, so hue is (0 - 128 / 255 + 4) / 6 = 0.583, or 148.67 in bytes, rounded to
  // 149. Lightness is 127.5, rounded up to 128.
  EXPECT_EQ(one({0, 128, 255, 255}, HsbHslMode::rgb, HsbHslMode::hsl), (Bytes{149, 255, 128, 255}));
  // Hue 255 is the start of the circle again: red.
  EXPECT_EQ(one({255, 255, 255, 255}, HsbHslMode::hsb, HsbHslMode::rgb), (Bytes{255, 0, 0, 255}));
  // Lightness 128 is a shade above half: chroma 254 / 255 leaves 1 in green and blue.
  EXPECT_EQ(one({255, 255, 128, 255}, HsbHslMode::hsl, HsbHslMode::rgb), (Bytes{255, 1, 1, 255}));
  // Converting clears the colour under alpha 0, whereas equal modes on the next line copy it
  // through untouched.
  EXPECT_EQ(one({90, 40, 7, 0}, HsbHslMode::rgb, HsbHslMode::hsb), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(one({90, 40, 7, 0}, HsbHslMode::hsl, HsbHslMode::hsl), (Bytes{90, 40, 7, 0}));
  EXPECT_EQ(toString(HsbHslMode::hsl), "HsbHslMode.hsl");
  // (128 x 199 + 127) / 255 is 100.39, cut to 100.
  EXPECT_EQ(premultiply(199, 128), 100);
  EXPECT_EQ(premultiply(77, 255), 77);
  EXPECT_EQ(byteRound(-3), 0);
  // Not-a-number fails the x > 0 test and so lands on 0 before it can reach the rounding call.
  EXPECT_EQ(byteRound(std::nan("")), 0);
  // Capped before rounding, as a value this large does not fit an integer.
  EXPECT_EQ(byteRound(1e300), 255);
  EXPECT_EQ(byteRound(127.5), 128);
  // An empty image must be refused with the message users see; a run that returns normally is
  // recorded as a failure.
  try {
    await(hsbHsl(toolkit::Image(), HsbHslMode::rgb, HsbHslMode::hsb, FilterRunContext{}));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
}

}  // namespace
}  // namespace kestrune
