#pragma once
// The other family: Custom, High Pass, HSB/HSL, Maximum, Minimum and Offset. Each run turns its
// values and the input's scale into the arguments of one kernel (High Pass: of the filter
// engine's high pass once its program is ready).
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The six specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kOtherFilterSpecs();

}  // namespace kestrune
