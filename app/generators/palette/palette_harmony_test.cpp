/*
 * Tests both colour conversions against fixed values and then against each other.
 */
#include "app/generators/palette/palette_harmony.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune {
namespace {

TEST(PaletteHarmonyTest, HslToArgbWrapsHuesAndClampsTheRest) {
  struct Case {
    double h, s, l;
    std::int64_t expected;
  };
  // The rows cover wrapped hues, saturation and lightness beyond their limits, and hues at the
  // edge of the arithmetic. A saturation of -3 clamps to 0, which leaves the grey 127.5, rounded
  // up to 0x80. A hue that is not a number is expected to come out as red.
  const Case cases[] = {
      {0, 1, 0.5, 0xFFFF0000},
      {120, 1, 0.5, 0xFF00FF00},
      {-120, 1, 0.5, 0xFF0000FF},
      {240, 1, 0.5, 0xFF0000FF},
      {720, 1, 0.5, 0xFFFF0000},
      {33, 0.4, 1, 0xFFFFFFFF},
      {200, 0.7, 1.8, 0xFFFFFFFF},
      {200, 0.7, 0, 0xFF000000},
      {10, -3, 0.5, 0xFF808080},
      {-1e-20, 1, 0.5, 0xFFFF0000},
      {std::nan(""), 1, 0.5, 0xFFFF0000},
      // Chroma 0.5 at hue 60: red and green 127.5, rounded up.
      {60, 1, 0.25, 0xFF808000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hslToArgb(c.h, c.s, c.l), c.expected)
        << c.h << " " << c.s << " " << c.l << " got " << std::hex << hslToArgb(c.h, c.s, c.l);
  }
}

TEST(PaletteHarmonyTest, ArgbToHslIgnoresAlpha) {
  // An alpha of 0x40 must not darken the result: the lightness is 128/255.
  const HslTriple grey = argbToHsl(0x40808080);
  EXPECT_EQ(grey.hue, 0);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_NEAR(grey.lightness, 128 / 255.0, 1e-12);
  const HslTriple green = argbToHsl(0xFF00FF00);
  EXPECT_DOUBLE_EQ(green.hue, 120);
  EXPECT_DOUBLE_EQ(green.saturation, 1);
  EXPECT_DOUBLE_EQ(green.lightness, 0.5);
  // Red is the largest channel and blue exceeds green by the full chroma, which puts the hue at
  // -60 before wrapping.
  const HslTriple magentaish = argbToHsl(0xFFFF00FF);
  EXPECT_DOUBLE_EQ(magentaish.hue, 300) << "a negative hue gets 360 added";
  const HslTriple blue = argbToHsl(0x000000FF);
  EXPECT_DOUBLE_EQ(blue.hue, 240);
}

TEST(PaletteHarmonyTest, ConversionsRoundTripOpaqueColours) {
  // The inputs have alpha FF because hslToArgb writes opaque colours. The match must be exact, so
  // the rounding of each channel has to undo the small floating-point errors of both conversions.
  // White and black take the grey path.
  for (const std::int64_t c : {0xFF123456ll, 0xFFFEDCBAll, 0xFF00A0FFll, 0xFF7F7F00ll, 0xFFFFFFFFll, 0xFF000000ll}) {
    const HslTriple t = argbToHsl(c);
    EXPECT_EQ(hslToArgb(t.hue, t.saturation, t.lightness), c) << std::hex << c;
  }
}

}  // namespace
}  // namespace kestrune
