/*
 * Converts between packed ARGB and hue, saturation and lightness by way of chroma, the spread
 * between the largest and smallest channel.
 */
#include "app/generators/palette/palette_harmony.h"

#include <algorithm>
#include <cmath>

#include "app/core/color/hsl_color.h"

namespace kestrune {

std::int64_t hslToArgb(double hue, double saturation, double lightness) {
  double h = std::fmod(hue, 360.0);
  // fmod keeps the sign, so -120 becomes 240. A tiny negative such as -1e-20 rounds to exactly
  // 360, so the hexcone must also accept 6 and give red.
  if (h < 0) h += 360;
  const double s = std::clamp(saturation, 0.0, 1.0);
  const double l = std::clamp(lightness, 0.0, 1.0);
  const double c = (1 - std::abs(2 * l - 1)) * s;
  const auto rgb = hexconeRgb(h / 60, c);
  // The offset lifts the channels to the wanted lightness. Hue 60, saturation 1 and lightness 0.25
  // give chroma 0.5 and offset 0, so red and green are 0.5, or 128.
  const double m = l - c / 2;
  return static_cast<std::int64_t>(0xFF000000u | (Color::channelByte(rgb[0] + m) << 16) |
                                   (Color::channelByte(rgb[1] + m) << 8) | Color::channelByte(rgb[2] + m));
}

HslTriple argbToHsl(std::int64_t color) {
  const Color c = Color::fromArgb(static_cast<std::uint32_t>(static_cast<std::uint64_t>(color) & 0xFFFFFFFFu));
  const double mx = std::max({c.r, c.g, c.b});
  const double mn = std::min({c.r, c.g, c.b});
  const double d = mx - mn;
  const double l = (mx + mn) / 2;
  // Greys leave here because they have no hue, and because black and white would make the divisor
  // below 0.
  if (d == 0) return {0, 0, l};
  return {hexconeHue(c, mx, d), d / (1 - std::abs(2 * l - 1)), l};
}

}  // namespace kestrune
