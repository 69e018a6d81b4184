#pragma once
// The numeric conversions of the colour-managed paths on three doubles: CIE XYZ (D50, white
// Y = 1) to and from CIE Lab (L in 0..100), Lab and XYZ to and from the 0..1 values a LUT works
// on, and sRGB to and from XYZ D50. Functions of one array convert it in place.
#include <array>
#include <span>

#include "app/services/color/icc/icc_lut.h"

namespace kestrune {

inline constexpr std::array<double, 3> kD50White{0.9642, 1.0, 0.8249};

void xyzToLab(std::span<double, 3> v);
void labToXyz(std::span<double, 3> v);

// Lab to the LUT's 0..1 values (clamped), and back (not clamped).
void labToPcsNorm(std::span<double, 3> v, LutEncoding encoding);
void pcsNormToLab(std::span<double, 3> v, LutEncoding encoding);
// XYZ to the ICC 1.15 encoding's 0..1 values (clamped; 1.0 at 0x8000), and back.
void xyzToPcsNorm(std::span<double, 3> v);
void pcsNormToXyz(std::span<double, 3> v);

// sRGB-encoded channels (not clamped) to XYZ D50.
void srgbToXyzD50(std::span<double, 3> out, double r, double g, double b);
// XYZ D50 to sRGB-encoded channels, each in 0..1.
void xyzD50ToSrgb(std::span<const double, 3> in, std::span<double, 3> out);

}  // namespace kestrune
