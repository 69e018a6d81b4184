#pragma once
// The one list of every filter the application knows, and the lookup by id that smart-filter
// entries use to find their filter. The families declare their specs; the registry only joins
// their lists, the three legacy specs first.
#include <string>
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// Every spec in registry order, built once on first use and never changed after.
const std::vector<FilterSpecPtr>& kFilterSpecs();

// The first spec whose id equals `id` exactly (case-sensitive), or null.
FilterSpecPtr filterSpecById(const std::string& id);

}  // namespace kestrune
