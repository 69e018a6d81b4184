/*
 * Turns doubles and rectangles into text. doubleText takes the shortest digits that read back as
 * the value and places the decimal point or exponent itself, while fixedText rounds to a given
 * number of fraction digits.
 */
#include "app/core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <cmath>
#include <cstdio>

namespace kestrune {

std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Both zeros equal 0, so only the sign bit tells them apart; the `value < 0` test below would
  // miss it.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // The shortest digits that read back as the value, then laid out in fixed or
  // exponential form.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const auto e = text.find('e');
  std::string digits = text.substr(0, e);
  // 1234.5 arrives as "1.2345e+03", which leaves the digits "12345" and the exponent 3.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(text.substr(e + 1));
  const std::string sign = value < 0 ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
  }
  // 1234.5 has pointAt 4 and splits after "1234". 0.00012 has exponent -4, so pointAt is -3 and
  // three zeros precede "12". 1500 has digits "15" and pointAt 4, so two zeros and ".0" follow.
  const int pointAt = exponent + 1;  // digits before the decimal point
  if (pointAt <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
  if (static_cast<std::size_t>(pointAt) >= digits.size()) {
    return sign + digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0') + ".0";
  }
  return sign + digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
}

std::string fixedText(double value, int fractionDigits) {
  char buffer[400];  // the largest double has 309 integer digits
  // Clamping to 60 fraction digits bounds the text at 371 characters with sign and point, which
  // fits the buffer.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(fractionDigits, 0, 60));
  if (result.ec != std::errc()) return doubleText(value);
  return std::string(buffer, result.ptr);
}

std::string rectText(const Rect& rect) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "Rect.fromLTRB(%.1f, %.1f, %.1f, %.1f)", rect.left, rect.top, rect.right,
                rect.bottom);
  return buffer;
}

}  // namespace kestrune
