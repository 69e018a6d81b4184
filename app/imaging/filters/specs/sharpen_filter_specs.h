#pragma once
// The sharpen family: Sharpen, Sharpen Edges, Sharpen More, Smart Sharpen and Unsharp Mask.
// Each spec turns its values and the input's scale into the arguments of one sharpening
// kernel; values in pixels are source units, multiplied by the scale.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The five specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kSharpenFilterSpecs();

}  // namespace kestrune
