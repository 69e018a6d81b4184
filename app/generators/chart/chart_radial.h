#pragma once
// Charts laid out around a centre: pie and donut slices, concentric radial bars, a progress
// ring and a half-ring gauge, with their bands as rounded annular paths.
#include <vector>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_kind.h"
#include "app/generators/chart/chart_layout.h"
#include "app/generators/chart/chart_style_spec.h"

namespace kestrune {

// The shapes of a pie, donut, radialBar, progressRing or gauge in the frame's plot, texts held
// inside the canvas; none without a plot, without series, or when the kind has nothing to draw
// (no positive total, no value). Angles are clockwise from three o'clock (y down); the start
// angle of every kind but the gauge is the style's startAngle from twelve o'clock.
std::vector<ChartShape> buildRadial(ChartKind kind, const ChartData& data, const ChartStyleSpec& style,
                                    const ChartFrame& frame);

// A closed annular band around `centre` of the mid radius and thickness, from `start` sweeping
// `sweep` radians, its four corners rounded by `cornerFraction` (0..1) of half the thickness
// within what the band's length and radii allow; a sweep of a whole turn is a closed ring of two
// circles filled even-odd.
toolkit::Path chartArcBand(toolkit::Offset centre, double cornerFraction, double midRadius, double start, double sweep,
                           double thickness);

}  // namespace kestrune
