/*
 * Runs tables of inputs through the value formatter and the axis scale, with most cases placed at
 * a border: where rounding changes the sign or the digit count, and where a range is empty or lies
 * on one side of zero.
 */
#include "app/generators/chart/chart_format.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(FormatChartValue, GroupsRoundsAndSigns) {
  struct Case {
    double value;
    int decimals;
    std::string prefix, suffix;
    std::string expected;
  };
  // 999.6 becomes "1,000" because grouping works on the rounded digits. -0.0004 and -0.0006 lie on
  // either side of the rounding border at three decimals, so only the second keeps its minus.
  const std::vector<Case> cases = {
      {1234567.891, 2, "", "", "1,234,567.89"},
      {-0.4, 0, "", "", "0"},
      {-1234, 0, "$", "", "-$1,234"},
      {12.34, 1, "", "%", "12.3%"},
      {999.6, 0, "", "", "1,000"},
      {0, 3, "", "", "0.000"},
      {-0.0004, 3, "", "", "0.000"},
      {-0.0006, 3, "", "", "-0.001"},
      {123, 0, "", "", "123"},
      {1000, 0, "", "", "1,000"},
      {-123456.5, 1, "", " kg", "-123,456.5 kg"},
  };
  for (const Case& c : cases) {
    ChartStyleSpec style;
    style.decimals = c.decimals;
    style.valuePrefix = c.prefix;
    style.valueSuffix = c.suffix;
    EXPECT_EQ(formatChartValue(style, c.value), c.expected) << c.value;
  }
}

TEST(NiceScale, IncludesZeroInAboutFourNiceSteps) {
  struct Case {
    double lo, hi;
    ChartScale expected;
  };
  // For -12 to 40 a quarter of the range is 13, raised to a step of 20, so the bounds move out to
  // -20 and 40. For 5 to 5 the range becomes 0 to 5, and the step of 2 ends it at 6.
  const std::vector<Case> cases = {
      {3, 87, {0, 100, 25}},
      {-12, 40, {-20, 40, 20}},
      {5, 5, {0, 6, 2}},
      {-3.5, -1, {-4, 0, 1}},
      {0, 0, {0, 1, 0.25}},
      {0, 1000, {0, 1000, 250}},
  };
  for (const Case& c : cases) {
    const ChartScale s = niceScale(c.lo, c.hi);
    // The steps come from powers and logarithms in floating point, so the results are compared
    // with a tolerance.
    EXPECT_NEAR(s.min, c.expected.min, 1e-9) << c.lo << ".." << c.hi;
    EXPECT_NEAR(s.max, c.expected.max, 1e-9) << c.lo << ".." << c.hi;
    EXPECT_NEAR(s.step, c.expected.step, 1e-12) << c.lo << ".." << c.hi;
  }
}

}  // namespace
}  // namespace kestrune
