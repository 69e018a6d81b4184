/*
 * Computes the CIEDE2000 difference in one pass over two Lab colours. It first rescales the a axis
 * and derives chroma and hue from it, then takes the lightness, chroma and hue differences.
 * Weights taken from the means of the two colours scale these before they are combined. Hues are
 * in degrees and are turned into radians only for the trigonometric calls.
 */
#include "app/services/color/icc/delta_e.h"

#include <cmath>
#include <numbers>

namespace kestrune {

namespace icc_delta_e {

constexpr double kPow25To7 = 6103515625.0;
constexpr double kRadians = std::numbers::pi / 180.0;

inline double pow7(double x) {
  const double x2 = x * x;
  return x2 * x2 * x2 * x;
}

// Hue angle in degrees, 0..360; 0 where both components are 0.
inline double hueDegrees(double b, double a) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double h = std::atan2(b, a) / kRadians;
  return h < 0.0 ? h + 360.0 : h;
}

}  // namespace icc_delta_e

double deltaE2000(double l1, double a1, double b1, double l2, double a2, double b2) {
  using namespace icc_delta_e;
  const double c1 = std::sqrt(a1 * a1 + b1 * b1), c2 = std::sqrt(a2 * a2 + b2 * b2);
  const double cMean7 = pow7((c1 + c2) / 2.0);
  // g is 0.5 at zero mean chroma, about 0.146 at 25, and nears 0 for vivid colours, so mostly
  // near-neutral colours have their a axis stretched.
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + kPow25To7)));
  const double ap1 = (1.0 + g) * a1, ap2 = (1.0 + g) * a2;
  const double cp1 = std::sqrt(ap1 * ap1 + b1 * b1), cp2 = std::sqrt(ap2 * ap2 + b2 * b2);
  const double hp1 = hueDegrees(b1, ap1), hp2 = hueDegrees(b2, ap2);

  const double dL = l2 - l1;
  const double dC = cp2 - cp1;
  const bool achromatic = cp1 * cp2 == 0.0;
  double dh = 0.0;
  if (!achromatic) {
    dh = hp2 - hp1;
    // Takes the short way round: hues 350 and 10 differ by -340, which becomes 20.
    if (dh > 180.0) {
      dh -= 360.0;
    } else if (dh < -180.0) {
      dh += 360.0;
    }
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh * kRadians / 2.0);

  const double lMean = (l1 + l2) / 2.0;
  const double cpMean = (cp1 + cp2) / 2.0;
  const double hSum = hp1 + hp2;
  double hMean;
  if (achromatic) {
    // A colour without chroma gets hue 0, so the sum is the other colour's hue.
    hMean = hSum;
  } else if (std::abs(hp1 - hp2) <= 180.0) {
    hMean = hSum / 2.0;
  } else {
    // The mean must lie on the short arc: 350 and 30 give (380 - 360) / 2 = 10, not 190.
    hMean = hSum < 360.0 ? (hSum + 360.0) / 2.0 : (hSum - 360.0) / 2.0;
  }

  const double t = 1.0 - 0.17 * std::cos((hMean - 30.0) * kRadians) + 0.24 * std::cos(2.0 * hMean * kRadians) +
                   0.32 * std::cos((3.0 * hMean + 6.0) * kRadians) - 0.20 * std::cos((4.0 * hMean - 63.0) * kRadians);
  const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
  const double cpMean7 = pow7(cpMean);
  const double rC = 2.0 * std::sqrt(cpMean7 / (cpMean7 + kPow25To7));
  const double lOff = (lMean - 50.0) * (lMean - 50.0);
  const double sL = 1.0 + 0.015 * lOff / std::sqrt(20.0 + lOff);
  const double sC = 1.0 + 0.045 * cpMean;
  const double sH = 1.0 + 0.015 * cpMean * t;
  const double rT = -std::sin(2.0 * dTheta * kRadians) * rC;

  const double l = dL / sL, c = dC / sC, h = dH / sH;
  return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

}  // namespace kestrune
