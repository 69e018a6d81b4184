#include "app/ui/widgets/hsv_color.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

Color HsvColor::toColor() const {
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double v = std::clamp(value, 0.0, 1.0);
  const double chroma = v * s;
  const double h = std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 60.0;
  const double secondary = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = chroma, g = secondary;
  } else if (h < 2) {
    r = secondary, g = chroma;
  } else if (h < 3) {
    g = chroma, b = secondary;
  } else if (h < 4) {
    g = secondary, b = chroma;
  } else if (h < 5) {
    r = secondary, b = chroma;
  } else {
    r = chroma, b = secondary;
  }
  const double m = v - chroma;
  return Color{alpha, r + m, g + m, b + m};
}

HsvColor HsvColor::fromColor(const Color& c) {
  const double maxC = std::max({c.r, c.g, c.b});
  const double minC = std::min({c.r, c.g, c.b});
  const double delta = maxC - minC;
  double hue = 0;
  if (delta > 0) {
    if (maxC == c.r) {
      hue = 60 * std::fmod((c.g - c.b) / delta, 6.0);
    } else if (maxC == c.g) {
      hue = 60 * ((c.b - c.r) / delta + 2);
    } else {
      hue = 60 * ((c.r - c.g) / delta + 4);
    }
  }
  if (hue < 0) hue += 360;
  return HsvColor{hue, maxC == 0 ? 0.0 : delta / maxC, maxC, c.a};
}

}  // namespace kestrune
