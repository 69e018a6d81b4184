#pragma once
// From a chart recipe to its geometry: the frame with its legend, then the shapes of the kind.
#include <string>
#include <vector>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_style_spec.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The legend texts in order: the series names of a cartesian chart with two or more series,
// every label of a pie or donut, the first 8 labels of radial bars; none otherwise. Entry i
// takes the colour of series (or slice, or ring) i.
std::vector<std::string> chartLegendEntries(ChartKind kind, const ChartData& data);

// The chart in a canvas of the size (pixels, origin top left, y down): the legend's shapes, then
// the cartesian, radial or pictograph shapes of the kind. Empty for a size without room and
// when the kind has nothing to draw: such a chart shows no legend either.
ChartGeometry buildChartGeometry(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                 toolkit::Size size);

}  // namespace kestrune
