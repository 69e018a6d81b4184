#pragma once
// The colour picker's own HSV colour: hue in degrees 0..360, saturation and value 0..1 and an
// opacity, with the standard conversions to and from RGB (greys get hue 0 and saturation 0).
#include "app/core/color/color.h"

namespace kestrune {

struct HsvColor {
  double hue = 0;         // degrees, 0..360
  double saturation = 0;  // 0..1
  double value = 0;       // 0..1
  double alpha = 1;       // 0..1

  Color toColor() const;
  static HsvColor fromColor(const Color& color);
  HsvColor withHue(double h) const { return HsvColor{h, saturation, value, alpha}; }
  bool operator==(const HsvColor&) const = default;
};

}  // namespace kestrune
