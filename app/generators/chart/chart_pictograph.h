#pragma once
// Pictograph charts: one value as the filled share of a grid of identical glyphs.
#include <vector>

#include "app/generators/chart/chart_data.h"
#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_layout.h"
#include "app/generators/chart/chart_style_spec.h"

namespace kestrune {

// The glyph grid with the largest cells in the plot (the fewest columns on ties), glyphs in the
// series ink up to the value's share, the glyph holding the fraction filled that far from its
// left, the rest in the track ink, and the value in large type below; texts held inside the
// canvas. None without a first value or a plot.
std::vector<ChartShape> buildPictograph(const ChartData& data, const ChartStyleSpec& style, const ChartFrame& frame);

// A closed path of the glyph filling the square box.
toolkit::Path chartGlyphPath(ChartGlyph glyph, const toolkit::Rect& box);

}  // namespace kestrune
