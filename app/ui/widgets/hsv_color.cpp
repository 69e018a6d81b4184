/*
 * Converts HSV to RGB and back by the hexcone method, with the sector arithmetic left to shared
 * helpers.
 */
#include "app/ui/widgets/hsv_color.h"

#include <algorithm>
#include <cmath>

#include "app/core/color/hsl_color.h"

namespace kestrune {

Color HsvColor::toColor() const {
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double v = std::clamp(value, 0.0, 1.0);
  const double chroma = v * s;
  // fmod() folds 360 onto 0, so both ends of the hue range give one colour.
  const auto rgb = hexconeRgb(std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 60.0, chroma);
  const double m = v - chroma;
  return Color{alpha, rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

HsvColor HsvColor::fromColor(const Color& c) {
  const double maxC = std::max({c.r, c.g, c.b});
  const double minC = std::min({c.r, c.g, c.b});
  const double delta = maxC - minC;
  // Black has maxC 0 and would divide by zero.
  return HsvColor{hexconeHue(c, maxC, delta), maxC == 0 ? 0.0 : delta / maxC, maxC, c.a};
}

}  // namespace kestrune
