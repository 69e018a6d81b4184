#pragma once
// Conversions between ARGB colour integers and hue (degrees), saturation and lightness (0..1).
#include <cstdint>

namespace kestrune {

struct HslTriple {
  double hue = 0;
  double saturation = 0;
  double lightness = 0;
};

// An opaque colour: the hue taken modulo 360 (negative hues wrap), saturation and lightness
// clamped to 0..1, each channel rounded half away from zero.
std::int64_t hslToArgb(double hue, double saturation, double lightness);

// The hue (0 <= h < 360; 0 for greys), saturation and lightness of a colour; alpha is ignored.
HslTriple argbToHsl(std::int64_t color);

}  // namespace kestrune
