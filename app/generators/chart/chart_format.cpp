/*
 * Turns a value into its label text and picks round axis bounds for a range of values. The two
 * functions share no state, and each depends on its arguments alone.
 */
#include "app/generators/chart/chart_format.h"

#include <algorithm>
#include <cmath>

#include "app/core/number_text.h"

namespace kestrune {

std::string formatChartValue(const ChartStyleSpec& style, double value) {
  const std::string digits = fixedText(std::abs(value), style.decimals);
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three: "1234567" gets one at i = 1 (6 left) and i = 4 (3 left). The test on `i` keeps "123"
    // from becoming ",123".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  if (point != std::string::npos) grouped += digits.substr(point);
  // Looks at the rounded text, not the value: -0.4 with no decimals is "0" and must not get a
  // sign.
  const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
  const std::string sign = value < 0 && !zero ? "-" : "";
  return sign + style.valuePrefix + grouped + style.valueSuffix;
}

ChartScale niceScale(double lowest, double highest) {
  const double lo = std::min(lowest, 0.0);
  double hi = std::max(highest, 0.0);
  // An empty range, as from 0 and 0, would make the step zero and its logarithm infinite, so it is
  // widened to 1.
  if (!(hi - lo > 0)) hi = lo + 1;
  const double raw = (hi - lo) / 4;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double n = raw / magnitude;
  // For 3 to 87 the raw step is 21.75, the magnitude 10 and `n` 2.175, which is raised to 2.5. The
  // step is then 25 and the scale runs from 0 to 100.
  const double multiplier = n <= 1 ? 1 : n <= 2 ? 2 : n <= 2.5 ? 2.5 : n <= 5 ? 5 : 10;
  const double step = multiplier * magnitude;
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

}  // namespace kestrune
