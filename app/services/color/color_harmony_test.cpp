/*
 * Checks the harmony lists as hex text, which shows their order and alpha as well as the rotated
 * hues. Finer checks compare channels directly: a full turn made of two halves, and greys, which
 * have no hue to turn.
 */
#include "app/services/color/color_harmony.h"

#include <gtest/gtest.h>

#include <string>

#include "app/services/color/color_conversions.h"

namespace kestrune {
namespace {

// Joins the colours with single spaces, alpha included, so one string comparison covers the
// number, order and channels of a list.
std::string hexOf(const std::vector<Color>& colors) {
  std::string out;
  for (const Color& c : colors) out += (out.empty() ? "" : " ") + ColorConversions::toHex(c, true);
  return out;
}

TEST(ColorHarmony, RotatesTheHueAndKeepsTheRest) {
  const struct {
    Color color;
    std::string complementary, analogous;
  } cases[] = {
      // Red: cyan opposite, hue 330 (pink-magenta) and hue 30 (orange) beside it.
      {Color{1, 1, 0, 0}, "#FF0000FF #00FFFFFF", "#FF0000FF #FF0080FF #FF8000FF"},
      // A dark, half-saturated, translucent green keeps lightness, saturation and alpha.
      {Color{0.5, 0.25, 0.5, 0.25}, "#40804080 #80408080", "#40804080 #60804080 #40806080"},
      // Hue 15: -30 wraps to 345.
      {Color{1, 1, 0.25, 0}, "#FF4000FF #00BFFFFF", "#FF4000FF #FF0040FF #FFBF00FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(ColorHarmony::complementary(c.color)), c.complementary);
    EXPECT_EQ(hexOf(ColorHarmony::analogous(c.color)), c.analogous);
  }
  const Color teal{1, 0.2, 0.6, 0.55};
  // Two half turns add up to 360 degrees, so the colour must come back; the tolerance allows for
  // floating-point error in the two HSL round trips.
  const Color back = ColorHarmony::rotateHue(ColorHarmony::rotateHue(teal, 180), 180);
  EXPECT_NEAR(back.r, teal.r, 1e-12);
  EXPECT_NEAR(back.g, teal.g, 1e-12);
  EXPECT_NEAR(back.b, teal.b, 1e-12);
}

TEST(ColorHarmony, GreysStayTheSameGrey) {
  for (const Color& grey : {Color{1, 0.4, 0.4, 0.4}, Color{0.3, 0, 0, 0}, Color{1, 1, 1, 1}}) {
    // Equality is exact here, so even a slight tint from the round trip fails.
    for (const Color& c : ColorHarmony::analogous(grey)) EXPECT_EQ(c, grey);
    for (const Color& c : ColorHarmony::complementary(grey)) EXPECT_EQ(c, grey);
  }
}

}  // namespace
}  // namespace kestrune
