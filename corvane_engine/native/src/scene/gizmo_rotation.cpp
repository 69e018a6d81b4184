/*
 * Builds the 4x4 matrix that turns a gizmo handle about an axis. It starts from the identity and
 * writes only the upper 3x3 block, so translation stays zero; exact positive unit axes return
 * early, and other axes go through r.
 */
#include "scene/gizmo_rotation.h"

#include <algorithm>
#include <cmath>

namespace corvane {

using filament::math::float3;
using filament::math::mat4f;

mat4f gizmoAxisRotation(double angle, float3 axis) {
  const float c = float(std::cos(angle));
  const float s = float(std::sin(angle));
  mat4f m;  // identity; m[column][row]
  if (axis == float3{1, 0, 0}) {
    m[1][1] = c; m[1][2] = s;
    m[2][1] = -s; m[2][2] = c;
    return m;
  }
  if (axis == float3{0, 1, 0}) {
    m[0][0] = c; m[0][2] = -s;
    m[2][0] = s; m[2][2] = c;
    return m;
  }
  if (axis == float3{0, 0, 1}) {
    m[0][0] = c; m[0][1] = s;
    m[1][0] = -s; m[1][1] = c;
    return m;
  }
  const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y +
                                  double(axis.z) * axis.z);
  // The negated comparison also catches a NaN length, since NaN compares false; m is still the
  // identity here.
  if (!(length > 0.0) || !std::isfinite(length)) return m;  // no direction to turn about
  const double x = axis.x / length, y = axis.y / length, z = axis.z / length;
  const double cd = std::cos(angle), sd = std::sin(angle), t = 1.0 - cd;
  const double r[3][3] = {  // r[row][column]
      {t * x * x + cd, t * x * y - sd * z, t * x * z + sd * y},
      {t * x * y + sd * z, t * y * y + cd, t * y * z - sd * x},
      {t * x * z - sd * y, t * y * z + sd * x, t * z * z + cd},
  };
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Swaps the indices from row-major r: for axis (0, 0, 2) at 90 degrees, r[1][0] = 1 lands in
      // m[0][1].
      m[column][row] = float(std::clamp(r[row][column], -1.0, 1.0));
    }
  }
  return m;
}

}  // namespace corvane
