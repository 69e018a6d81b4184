#pragma once
// The hexcone colour models: the hue of a colour, the red, green and blue of a hue at a chroma,
// and a colour in HSL (hue in degrees, 0 <= h < 360, 0 for greys; saturation and lightness
// in 0..1; alpha is not part of it).
#include <algorithm>
#include <array>
#include <cmath>

#include "app/core/color/color.h"

namespace kestrune {

// The hue in degrees, 0 <= h < 360, of a colour whose largest channel is `max` and whose chroma
// (largest minus smallest channel) is `chroma`; 0 for greys.
inline double hexconeHue(const Color& c, double max, double chroma) {
  if (!(chroma > 0)) return 0;
  double hue;
  if (max == c.r) {
    hue = 60 * std::fmod((c.g - c.b) / chroma, 6.0);
  } else if (max == c.g) {
    hue = 60 * ((c.b - c.r) / chroma + 2);
  } else {
    hue = 60 * ((c.r - c.g) / chroma + 4);
  }
  return hue < 0 ? hue + 360 : hue;
}

// Red, green and blue of the hue `sixths` (hue / 60, 0 <= sixths < 6) at `chroma`, before the
// offset that lifts them to the colour's lightness or value.
inline std::array<double, 3> hexconeRgb(double sixths, double chroma) {
  const double secondary = chroma * (1 - std::abs(std::fmod(sixths, 2.0) - 1));
  if (sixths < 1) return {chroma, secondary, 0};
  if (sixths < 2) return {secondary, chroma, 0};
  if (sixths < 3) return {0, chroma, secondary};
  if (sixths < 4) return {0, secondary, chroma};
  if (sixths < 5) return {secondary, 0, chroma};
  return {chroma, 0, secondary};
}

struct HslColor {
  double h = 0;
  double s = 0;
  double l = 0;

  static HslColor fromColor(const Color& c) {
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double chroma = mx - mn;
    const double light = (mx + mn) / 2;
    // Greys, black and white included, have no saturation (their formula would be 0 / 0).
    const double sat = chroma > 0 ? std::clamp(chroma / (1 - std::abs(2 * light - 1)), 0.0, 1.0) : 0.0;
    return HslColor{hexconeHue(c, mx, chroma), sat, light};
  }

  Color toColor(double alpha) const {
    const double chroma = (1 - std::abs(2 * l - 1)) * s;
    const auto rgb = hexconeRgb(h / 60, chroma);
    const double m = l - chroma / 2;
    return Color{alpha, rgb[0] + m, rgb[1] + m, rgb[2] + m};
  }
};

}  // namespace kestrune
