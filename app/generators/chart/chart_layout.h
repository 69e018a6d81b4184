#pragma once
// The frame every chart kind shares: a margin around the canvas, the base text size, the
// legend (top, bottom or right) and the plot rectangle left for the chart. Everything scales
// with the canvas's shortest side.
#include <string>
#include <vector>

#include "app/generators/chart/chart_geometry.h"
#include "app/generators/chart/chart_style_spec.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct ChartFrame {
  toolkit::Rect plot;  // the zero rectangle when no room is left
  double textSize = 0;  // base font size in pixels
  double unit = 0;      // the canvas's shortest side
  std::vector<ChartShape> shapes;  // the legend: swatch, then label, per item
  toolkit::Size size;
};

// The base text size a = max(0.042 x shortest side x textScale, 8), the plot inset by 0.04 x
// the shortest side, and the legend's items placed and cut from the plot.
ChartFrame layoutChartFrame(const std::vector<std::string>& legend, toolkit::Size canvas, const ChartStyleSpec& style);

}  // namespace kestrune
