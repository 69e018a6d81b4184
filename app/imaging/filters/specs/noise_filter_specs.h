#pragma once
// The noise family: Add Noise, Despeckle, Dust & Scratches, Median and Reduce Noise. Each spec
// turns its values and the input's scale into the arguments of one noise or rank kernel.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The five specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kNoiseFilterSpecs();

}  // namespace kestrune
