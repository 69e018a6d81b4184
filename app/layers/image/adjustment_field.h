#pragma once
// The scalar fields of an adjustment set that adjustment-layer kinds keep, each naming the
// set's field of the same name.

namespace kestrune {

enum class AdjustmentField {
  exposure,
  contrast,
  highlights,
  shadows,
  whites,
  blacks,
  brightness,
  saturation,
  vibrance,
  hueShift,
  temperature,
  tint,
  blurRadius,
};

}  // namespace kestrune
