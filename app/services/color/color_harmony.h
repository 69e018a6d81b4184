#pragma once
// Harmony colours by hue rotation in HSL (the hexcone model): saturation, lightness and alpha
// stay as they are.
#include <vector>

#include "app/core/color/color.h"

namespace kestrune {

class ColorHarmony {
 public:
  // The colour and the colour rotated by 180 degrees.
  static std::vector<Color> complementary(const Color& color);
  // The colour, then rotated by -30 degrees, then by +30 degrees.
  static std::vector<Color> analogous(const Color& color);
  // The colour with its hue turned by `degrees` (the hue kept in 0 <= h < 360).
  static Color rotateHue(const Color& color, double degrees);
};

}  // namespace kestrune
