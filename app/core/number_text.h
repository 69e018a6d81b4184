#pragma once
// Text forms of numbers and rectangles for the readable descriptions of values
// ("Guide(id: g1, ... position: 12.0 ...)").
#include <string>

#include "app/core/geometry.h"

namespace kestrune {

// A double in its shortest round-trip form, always with a fraction or an exponent:
// 12 -> "12.0", 2.5 -> "2.5", 1e21 -> "1e+21", 1.5e-7 -> "1.5e-7"; "NaN", "Infinity",
// "-Infinity" for the non-finite values.
std::string doubleText(double value);

// A double with exactly `fractionDigits` digits after the point, rounded ("1.000", "0.35" with 2),
// whatever the process's locale; "nan", "inf", "-inf" for the non-finite values.
std::string fixedText(double value, int fractionDigits);

// "Rect.fromLTRB(left, top, right, bottom)" with one decimal per coordinate.
std::string rectText(const Rect& rect);

}  // namespace kestrune
