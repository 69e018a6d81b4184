#pragma once
// The stylize family: Diffuse, Emboss, Extrude, Find Edges, Oil Paint, Solarize, Tiles, Trace
// Contour and Wind. Each run turns its values and the input's scale into the arguments of one
// stylize kernel; cells and random sequences are measured from the content origin.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The nine specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kStylizeFilterSpecs();

}  // namespace kestrune
