#pragma once
// Draws a chart's geometry on a canvas, resolving every shape's ink against the style.
#include "app/core/color/color.h"
#include "app/core/fill_style.h"
#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_style_spec.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// The dark text ink over light series colours.
inline constexpr std::uint32_t kChartDarkInk = 0xFF1D1F24;

// The fill a shape's ink stands for: the palette entry of its series, the track, the label
// colour, the label colour's base colour at 0.18 of its alpha (grid), or the text ink that
// contrasts with the centre colour of its series' palette entry (onSeries).
FillStylePtr chartInkFill(const ChartShapeInk& shape, const ChartStyleSpec& style);

// A solid fill's colour; a gradient's colour at the middle of its unit box.
Color chartFillCentre(const FillStyle& fill);

// White, or the dark ink 0xFF1D1F24 when that contrasts better with the colour (ties: white).
Color chartInkOn(Color color);

// Draws the shapes in list order: rounded rectangles (a linear gradient turned by their
// gradientTurn), filled or stroked paths (clipped when they carry a clip), and one-line texts in
// the style's font family anchored at their position, at most maxWidth wide.
void paintChartGeometry(toolkit::Canvas& canvas, const ChartGeometry& geometry, const ChartStyleSpec& style);

}  // namespace kestrune
