/*
 * Writes a colour as "#" hex text and reads such text back. Writing takes its bytes from the
 * channel getters, so the text and the 8-bit values round alike. Reading trims the text, drops one
 * "#", checks the digits and only then looks at their number. The text carries alpha last, while
 * Color takes it first.
 */
#include "app/services/color/color_conversions.h"

#include <cstdio>

#include "app/core/unicode_text.h"

namespace kestrune {

int ColorConversions::red(const Color& c) { return static_cast<int>(Color::channelByte(c.r)); }
int ColorConversions::green(const Color& c) { return static_cast<int>(Color::channelByte(c.g)); }
int ColorConversions::blue(const Color& c) { return static_cast<int>(Color::channelByte(c.b)); }
int ColorConversions::alpha(const Color& c) { return static_cast<int>(Color::channelByte(c.a)); }

std::string ColorConversions::toHex(const Color& c, bool withAlpha) {
  char buffer[16];
  if (withAlpha) {
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", red(c), green(c), blue(c), alpha(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", red(c), green(c), blue(c));
  }
  return buffer;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> ColorConversions::fromHex(std::string_view text) {
  std::string_view rest = trimUnicodeWhitespace(text);
  // Only one "#" goes: in "##FFF" the second one fails the digit test below.
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::string digits;
  for (char c : rest) {
    if (hexDigit(c) < 0) return std::nullopt;
    digits += c;
  }
  if (digits.size() == 3) digits = std::string{digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  // Byte i comes from digits 2i and 2i + 1: "80" gives 8 << 4 | 0 = 128, so the channel is 128 /
  // 255.
  auto byteAt = [&](std::size_t i) { return (hexDigit(digits[2 * i]) << 4 | hexDigit(digits[2 * i + 1])) / 255.0; };
  const double a = digits.size() == 8 ? byteAt(3) : 1.0;
  return Color{a, byteAt(0), byteAt(1), byteAt(2)};
}

}  // namespace kestrune
