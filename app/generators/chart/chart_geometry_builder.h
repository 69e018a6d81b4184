#pragma once
// From a chart recipe to its geometry: the legend's entries for a kind and data.
#include <string>
#include <vector>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_kind.h"

namespace kestrune {

// The legend texts in order: the series names of a cartesian chart with two or more series,
// every label of a pie or donut, the first 8 labels of radial bars; none otherwise. Entry i
// takes the colour of series (or slice, or ring) i.
std::vector<std::string> chartLegendEntries(ChartKind kind, const ChartData& data);

}  // namespace kestrune
