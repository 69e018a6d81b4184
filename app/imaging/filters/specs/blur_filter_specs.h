#pragma once
// The blur family: Average, Blur, Blur More, Box Blur, Gaussian Blur, Motion Blur, Radial Blur,
// Smart Blur and Surface Blur. Each spec turns its values and the input's scale into the
// arguments of one blur kernel; values in pixels are source units, multiplied by the scale.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The nine specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kBlurFilterSpecs();

}  // namespace kestrune
