#pragma once
// The charts with a value axis and a category axis: vertical and horizontal bars, lines and
// areas, over a nice scale that always includes zero.
#include <vector>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_layout.h"
#include "app/generators/chart/chart_style_spec.h"

namespace kestrune {

// The shapes of a bar, barHorizontal, line or area chart in the frame's plot, texts held inside
// the canvas: grid lines and axis labels per tick, category labels, then the bars or the
// series' runs. None for empty data, a plot without room, or values whose range is beyond the
// doubles.
std::vector<ChartShape> buildCartesian(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                       const ChartFrame& frame);

// The path through the points: cubic curves through every point when smoothing more than two
// points, else straight lines.
toolkit::Path pathThrough(const std::vector<toolkit::Offset>& points, bool smooth);

}  // namespace kestrune
