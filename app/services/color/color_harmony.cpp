#include "app/services/color/color_harmony.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace color_harmony_hsl {

struct Hsl {
  double h, s, l;
};

Hsl toHsl(const Color& c) {
  const double max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
  const double l = (max + min) / 2;
  const double d = max - min;
  if (d == 0) return {0, 0, l};
  const double s = d / (1 - std::abs(2 * l - 1));
  double h;
  if (max == c.r) {
    h = std::fmod((c.g - c.b) / d, 6.0);
  } else if (max == c.g) {
    h = (c.b - c.r) / d + 2;
  } else {
    h = (c.r - c.g) / d + 4;
  }
  h *= 60;
  if (h < 0) h += 360;
  return {h, s, l};
}

Color fromHsl(const Hsl& v, double alpha) {
  const double c = (1 - std::abs(2 * v.l - 1)) * v.s;
  const double hp = v.h / 60;
  const double x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = c, g = x;
  } else if (hp < 2) {
    r = x, g = c;
  } else if (hp < 3) {
    g = c, b = x;
  } else if (hp < 4) {
    g = x, b = c;
  } else if (hp < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  const double m = v.l - c / 2;
  return Color{alpha, r + m, g + m, b + m};
}

}  // namespace color_harmony_hsl

Color ColorHarmony::rotateHue(const Color& color, double degrees) {
  color_harmony_hsl::Hsl hsl = color_harmony_hsl::toHsl(color);
  double h = std::fmod(hsl.h + degrees, 360.0);
  if (h < 0) h += 360;
  if (h >= 360) h = 0;  // a tiny negative sum rounds up to 360
  hsl.h = h;
  return color_harmony_hsl::fromHsl(hsl, color.a);
}

std::vector<Color> ColorHarmony::complementary(const Color& color) { return {color, rotateHue(color, 180)}; }

std::vector<Color> ColorHarmony::analogous(const Color& color) {
  return {color, rotateHue(color, -30), rotateHue(color, 30)};
}

}  // namespace kestrune
