/*
 * Converts three-component colours between sRGB, XYZ relative to D50, Lab and the 0..1 numbers of
 * a LUT. The Lab functions share one pair of curves, labF and labFInverse, and scale by the same
 * white, so each undoes the other. The functions towards LUT values clamp and those back do not,
 * so a round trip returns only what was in range. No state is kept between calls.
 */
#include "app/services/color/icc/pcs.h"

#include "app/core/color/gradient_ramp.h"

namespace kestrune {

namespace icc_pcs {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// Cube root above kEpsilon, a straight line up to and including it. The pieces meet there:
// cbrt(216/24389) = 6/29, and (8 + 16) / 116 = 6/29.
inline double labF(double t) { return t > kEpsilon ? GradientRamp::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

inline double labFInverse(double f) {
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

}  // namespace icc_pcs

void xyzToLab(std::span<double, 3> v) {
  // All three are computed before v is written, because the results replace the inputs in place.
  const double fx = icc_pcs::labF(v[0] / kD50White[0]);
  const double fy = icc_pcs::labF(v[1] / kD50White[1]);
  const double fz = icc_pcs::labF(v[2] / kD50White[2]);
  v[0] = 116.0 * fy - 16.0;
  v[1] = 500.0 * (fx - fy);
  v[2] = 200.0 * (fy - fz);
}

void labToXyz(std::span<double, 3> v) {
  const double fy = (v[0] + 16.0) / 116.0;
  const double fx = fy + v[1] / 500.0;
  const double fz = fy - v[2] / 200.0;
  v[0] = icc_pcs::labFInverse(fx) * kD50White[0];
  v[1] = icc_pcs::labFInverse(fy) * kD50White[1];
  v[2] = icc_pcs::labFInverse(fz) * kD50White[2];
}

void labToPcsNorm(std::span<double, 3> v, LutEncoding encoding) {
  if (encoding == LutEncoding::legacy16) {
    // L = 100 lands on 65280/65535, about 0.996, not on 1; a = 0 lands on 32768/65535.
    v[0] = iccClampUnit(v[0] / 100.0 * 65280.0 / 65535.0);
    v[1] = iccClampUnit((v[1] + 128.0) * 256.0 / 65535.0);
    v[2] = iccClampUnit((v[2] + 128.0) * 256.0 / 65535.0);
  } else {
    v[0] = iccClampUnit(v[0] / 100.0);
    v[1] = iccClampUnit((v[1] + 128.0) / 255.0);
    v[2] = iccClampUnit((v[2] + 128.0) / 255.0);
  }
}

void pcsNormToLab(std::span<double, 3> v, LutEncoding encoding) {
  if (encoding == LutEncoding::legacy16) {
    v[0] = v[0] * 65535.0 / 65280.0 * 100.0;
    v[1] = v[1] * 65535.0 / 256.0 - 128.0;
    v[2] = v[2] * 65535.0 / 256.0 - 128.0;
  } else {
    v[0] = v[0] * 100.0;
    v[1] = v[1] * 255.0 - 128.0;
    v[2] = v[2] * 255.0 - 128.0;
  }
}

void xyzToPcsNorm(std::span<double, 3> v) {
  // Y = 1 becomes about 0.50001, and values above 65535/32768 (just under 2) clamp to 1.
  for (double& c : v) c = iccClampUnit(c * 32768.0 / 65535.0);
}

void pcsNormToXyz(std::span<double, 3> v) {
  for (double& c : v) c = c * 65535.0 / 32768.0;
}

void srgbToXyzD50(std::span<double, 3> out, double r, double g, double b) {
  const double lr = GradientRamp::toLinear(r), lg = GradientRamp::toLinear(g), lb = GradientRamp::toLinear(b);
  out[0] = 0.4360747 * lr + 0.3850649 * lg + 0.1430804 * lb;
  out[1] = 0.2225045 * lr + 0.7168786 * lg + 0.0606169 * lb;
  out[2] = 0.0139322 * lr + 0.0971045 * lg + 0.7141733 * lb;
}

void xyzD50ToSrgb(std::span<const double, 3> in, std::span<double, 3> out) {
  // The inputs are copied first, so `in` and `out` may be the same array.
  const double x = in[0], y = in[1], z = in[2];
  const double lr = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
  const double lg = -0.9787684 * x + 1.9161415 * y + 0.033454 * z;
  const double lb = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
  out[0] = GradientRamp::fromLinear(iccClampUnit(lr));
  out[1] = GradientRamp::fromLinear(iccClampUnit(lg));
  out[2] = GradientRamp::fromLinear(iccClampUnit(lb));
}

}  // namespace kestrune
