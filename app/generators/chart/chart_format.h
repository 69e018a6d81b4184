#pragma once
// Value texts of chart labels and the nice axis scale of the cartesian charts.
#include <string>

#include "app/generators/chart/chart_style_spec.h"

namespace kestrune {

// The value with the style's decimals, thousands grouped by ",", a "-" only when the rounded
// text is not zero, between the style's prefix and suffix: -1234 with prefix "$" is "-$1,234".
std::string formatChartValue(const ChartStyleSpec& style, double value);

// An axis scale that includes zero in about four steps of 1, 2, 2.5, 5 or 10 times a power of
// ten; `min` and `max` are whole multiples of `step`.
struct ChartScale {
  double min = 0;
  double max = 0;
  double step = 0;
  bool operator==(const ChartScale&) const = default;
};
ChartScale niceScale(double lowest, double highest);

}  // namespace kestrune
