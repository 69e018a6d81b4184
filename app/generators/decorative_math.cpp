#include "app/generators/decorative_math.h"

#include <algorithm>

namespace kestrune {

double radialFalloff(double distance, double radius) {
  if (!(radius > 0)) return 0;
  const double ratio = distance / radius;
  // A distance that is not a number falls outside.
  if (!(ratio == ratio)) return 0;
  const double t = std::clamp(ratio, 0.0, 1.0);
  if (t >= 1) return 0;
  constexpr double core = 1 - 0.6;
  if (t <= core) return 1;
  const double u = std::clamp(1 - (t - core) / 0.6, 0.0, 1.0);
  return u * u * (3 - 2 * u);
}

}  // namespace kestrune
