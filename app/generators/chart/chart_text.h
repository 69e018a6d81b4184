#pragma once
// One-line chart texts: measured and laid out with the toolkit's paragraphs, and text shapes
// held inside the canvas.
#include <memory>
#include <string>
#include <vector>

#include "app/core/color/color.h"
#include "app/generators/chart/chart_geometry.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

// The natural width of the text on one line at the family (empty: the default font), weight
// 500 and the size.
double measureChartText(const std::string& text, const std::string& fontFamily, double fontSize);

// The text on at most one line, ending in "…" when it is wider than `width` (a width that is
// not above 0 counts as 1), in the colour, family (empty: the default font), weight and size.
std::unique_ptr<toolkit::Paragraph> buildChartParagraph(const std::string& text, const std::string& fontFamily,
                                                        Color color, int weight, double fontSize, double width);

// The shapes with every text's position held to 0..width and 0..height; other shapes and the
// order are kept.
std::vector<ChartShape> clampChartText(std::vector<ChartShape> shapes, toolkit::Size canvas);

}  // namespace kestrune
