/*
 * Builds a camera's model matrix from an eye point, a target and an up vector, then awaits
 * setModelMatrix to apply it.
 */
#include <cmath>
#include <stdexcept>

#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {
namespace {
using Vec3 = std::array<double, 3>;
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(Vec3 a, Vec3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalized(Vec3 v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negation so that NaN fails too; zero length comes from eye equal to target, or up
  // parallel to the view direction.
  if (!(length > 0) || !std::isfinite(length)) {
    throw std::invalid_argument("Failed to look at the target: the eye, target and up give no direction");
  }
  return {v[0] / length, v[1] / length, v[2] / length};
}
}  // namespace

QCoro::Task<void> Camera::lookAt(Vec3 eye, Vec3 target, Vec3 up) {
  // The inverse of the look-at view matrix of a rigid camera is its basis and position.
  const Vec3 forward = normalized(sub(target, eye));
  const Vec3 side = normalized(cross(forward, up));
  // Already unit length, since side and forward are perpendicular unit vectors.
  const Vec3 trueUp = cross(side, forward);
  // The camera looks along its local -Z, hence the negated forward: eye (0,0,5) and target (0,0,0)
  // give a third column of (0,0,1).
  Matrix4 model = Matrix4::fromColumnMajor({side[0], side[1], side[2], 0, trueUp[0], trueUp[1], trueUp[2], 0,
                                            -forward[0], -forward[1], -forward[2], 0, eye[0], eye[1], eye[2], 1});
  QCoro::Task<void> set = setModelMatrix(model);
  co_await std::move(set);
}

}  // namespace kestrune::viewer
