#pragma once
// The distort family: Displace, Ripple, Wave, Shear, Twirl, Pinch, Spherize, ZigZag and Polar
// Coordinates. Every run turns its values and the input's geometry into one distortion mapping
// and hands it to the shared distort kernel, which remaps the pixels inside the layer's frame.
#include <optional>
#include <string>
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The nine specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kDistortFilterSpecs();

// None unless the value of `lowId` is above that of `highId` (or either is not a number); then
// lowId + " (" + low + ") is above " + highId + " (" + high + ")".
std::optional<std::string> _pairProblem(const FilterValues& values, const std::string& lowId,
                                        const std::string& highId);

}  // namespace kestrune
