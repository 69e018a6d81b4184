#pragma once
// A colour in HSL, the standard hexcone model: hue in degrees (0 <= h < 360, 0 for greys),
// saturation and lightness in 0..1. Alpha is not part of it.
#include <algorithm>
#include <cmath>

#include "app/core/color/color.h"

namespace kestrune {

struct HslColor {
  double h = 0;
  double s = 0;
  double l = 0;

  static HslColor fromColor(const Color& c) {
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double chroma = mx - mn;
    double hue = 0;
    if (chroma > 0) {
      if (mx == c.r) {
        hue = 60 * std::fmod((c.g - c.b) / chroma, 6.0);
      } else if (mx == c.g) {
        hue = 60 * ((c.b - c.r) / chroma + 2);
      } else {
        hue = 60 * ((c.r - c.g) / chroma + 4);
      }
      if (hue < 0) hue += 360;
    }
    const double light = (mx + mn) / 2;
    // Greys, black and white included, have no saturation (their formula would be 0 / 0).
    const double sat = chroma > 0 ? std::clamp(chroma / (1 - std::abs(2 * light - 1)), 0.0, 1.0) : 0.0;
    return HslColor{hue, sat, light};
  }

  Color toColor(double alpha) const {
    const double chroma = (1 - std::abs(2 * l - 1)) * s;
    const double hp = h / 60;
    const double secondary = chroma * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    const double m = l - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (hp < 1) {
      r = chroma, g = secondary;
    } else if (hp < 2) {
      r = secondary, g = chroma;
    } else if (hp < 3) {
      g = chroma, b = secondary;
    } else if (hp < 4) {
      g = secondary, b = chroma;
    } else if (hp < 5) {
      r = secondary, b = chroma;
    } else {
      r = chroma, b = secondary;
    }
    return Color{alpha, r + m, g + m, b + m};
  }
};

}  // namespace kestrune
