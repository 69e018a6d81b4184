#pragma once
// Colour arithmetic of the app-icon looks: HSL adjustments of single colours, random draws from
// the look generator, gradient fills with even stops and their adjustments, and the brand
// palette every look starts from.
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/core/random/seeded_random.h"

namespace kestrune {

// The colour with its HSL lightness (or saturation) set, clamped to 0..1; alpha kept.
Color withL(const Color& color, double lightness);
Color withS(const Color& color, double saturation);
// The colour with its HSL saturation multiplied by k, clamped to 0..1.
Color scaleS(const Color& color, double k);
// A soft version of the colour: 40 % of its saturation at lightness L.
Color pastelOf(const Color& color, double lightness);
// The colour's hue moved by up to +-degrees (one draw), kept in 0 <= h < 360.
Color hueJitter(const Color& color, SeededRandom& random, double degrees);
// A uniform value between a and b (one draw).
double range(SeededRandom& random, double a, double b);
// A uniform element of a non-empty list (one draw); an empty list throws
// std::invalid_argument.
template <typename T>
const T& pickOf(SeededRandom& random, const std::vector<T>& list) {
  return list[static_cast<std::size_t>(random.nextInt(static_cast<std::int64_t>(list.size())))];
}

// One stop per colour, evenly spaced from 0 to 1 (a single colour at 0).
std::vector<GradientStop> evenStops(const std::vector<Color>& colors);
// A linear gradient of the colours, by default running from bottom to top.
std::shared_ptr<const GradientFill> linearFill(const std::vector<Color>& colors,
                                               double angle = -std::numbers::pi / 2);
std::shared_ptr<const GradientFill> radialFill(const std::vector<Color>& colors, FillPoint center, double radius);
// Every colour of a solid or gradient fill with its lightness moved by delta (clamped); other
// fills unchanged.
FillStylePtr shiftFillLightness(const FillStylePtr& fill, double delta);
// A gradient's stops drawn a quarter of the way to their mean colour (each keeping its alpha);
// any other fill, or a gradient without stops, unchanged.
FillStylePtr contractFillSpread(const FillStylePtr& fill);

// The three brand colours a look is built from.
struct BrandPalette {
  Color primary;
  Color secondary;
  Color accent;
  // No input colour was different enough from the primary: the secondary is derived from it.
  bool secondaryDerived = false;

  bool operator==(const BrandPalette&) const = default;

  // Picks the primary (a clearly coloured mid-tone first), a secondary and the most saturated
  // accent among colours clearly different from it, deriving the missing ones from its hue.
  static BrandPalette normalize(const std::vector<Color>& colors);
};

}  // namespace kestrune
