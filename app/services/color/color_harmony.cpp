/*
 * Builds harmony colours by turning the hue in HSL and converting back, with the input colour
 * first in each list.
 */
#include "app/services/color/color_harmony.h"

#include <cmath>

#include "app/core/color/hsl_color.h"

namespace kestrune {

Color ColorHarmony::rotateHue(const Color& color, double degrees) {
  HslColor hsl = HslColor::fromColor(color);
  // fmod keeps the sign: 15 - 30 gives -15, which the next line makes 345.
  double h = std::fmod(hsl.h + degrees, 360.0);
  if (h < 0) h += 360;
  if (h >= 360) h = 0;  // a tiny negative sum rounds up to 360
  hsl.h = h;
  return hsl.toColor(color.a);
}

std::vector<Color> ColorHarmony::complementary(const Color& color) { return {color, rotateHue(color, 180)}; }

std::vector<Color> ColorHarmony::analogous(const Color& color) {
  return {color, rotateHue(color, -30), rotateHue(color, 30)};
}

}  // namespace kestrune
