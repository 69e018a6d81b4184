#pragma once
// Three combined filters that documents stored before the current families, each a small front
// on FilterEngine: "pixelate", "distort" (wave or pinch) and "stylize" (find edges or emboss).
// They still run but are not listed.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// Pixelate, Distort, Stylize, built on first use.
const std::vector<FilterSpecPtr>& kLegacyFilterSpecs();

}  // namespace kestrune
