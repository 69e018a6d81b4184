#pragma once
// Hex text to colour and back, and the 8-bit channel values of a colour.
#include <optional>
#include <string>
#include <string_view>

#include "app/core/color/color.h"

namespace kestrune {

class ColorConversions {
 public:
  // The channel times 255, rounded half away from zero, clamped to 0..255.
  static int red(const Color& c);
  static int green(const Color& c);
  static int blue(const Color& c);
  static int alpha(const Color& c);

  // "#RRGGBB", or "#RRGGBBAA" with alpha (alpha last); upper-case digits.
  static std::string toHex(const Color& c, bool withAlpha = false);

  // Surrounding white space and one leading "#" are ignored and the digits are
  // case-insensitive; 3 digits (each doubled), 6 (opaque) or 8 (alpha last) are accepted.
  // Anything else gives none.
  static std::optional<Color> fromHex(std::string_view text);
};

}  // namespace kestrune
