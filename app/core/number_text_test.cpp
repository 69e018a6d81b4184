/*
 * Compares the three formatters with literal texts, so a change in rounding, exponent style or the
 * spelling of a non-finite value fails with the expected text in the message.
 */
#include "app/core/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrune {
namespace {

TEST(NumberText, DoubleTextTable) {
  // 123456789012345680000 is still written out in full while 1e21 takes an exponent, so these two
  // rows fix where the notation switches.
  const std::pair<double, const char*> cases[] = {
      {12, "12.0"},
      {-0.5, "-0.5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0, "0.0"},
      {100000, "100000.0"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(doubleText(value), text) << text;
}

TEST(NumberText, FixedTextHasExactlyTheGivenDigits) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {1, 3, "1.000"},     {0.35, 2, "0.35"},  {315, 1, "315.0"}, {0.0005, 3, "0.001"},
      {0.12345, 2, "0.12"}, {-2.75, 0, "-3"},   {0, 3, "0.000"},   {1e20, 1, "100000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixedText(c.value, c.digits), c.text) << c.text;
}

TEST(NumberText, RectTextHasOneDecimal) {
  // 1.25 is exact in binary and so a true tie at one decimal; the expected 1.2 shows that it goes
  // to the even digit.
  EXPECT_EQ(rectText({0, 1.25, 10, -3}), "Rect.fromLTRB(0.0, 1.2, 10.0, -3.0)");
}

}  // namespace
}  // namespace kestrune
