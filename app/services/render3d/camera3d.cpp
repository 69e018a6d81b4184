/*
 * Places an eye on a sphere around a target and builds the matrix that projects a scene from
 * there. The eye position feeds the up vector, both feed the view axes, and the view is then
 * multiplied by a perspective projection. Nothing is kept between calls.
 */
#include "app/services/render3d/camera3d.h"

#include <cmath>
#include <numbers>

namespace kestrune::render3d {

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec normalise(const Vec& a) {
  const double len = std::sqrt(dot(a, a));
  // A zero vector has no direction; returning it as it is avoids dividing by zero.
  if (len == 0) return a;
  return {a[0] / len, a[1] / len, a[2] / len};
}

}  // namespace

std::array<double, 3> Camera3D::eyePosition() const {
  const double cp = std::cos(pitch);
  // With yaw and pitch 0 the eye sits on the target's +z side; a yaw of a quarter turn moves it to
  // +x.
  return {target[0] + distance * std::sin(yaw) * cp, target[1] + distance * std::sin(pitch),
          target[2] + distance * std::cos(yaw) * cp};
}

std::array<double, 3> Camera3D::upVector() const {
  const Vec up{0, 1, 0};
  if (roll == 0) return up;
  // Rodrigues' rotation of `up` about the unit viewing axis k.
  const Vec k = normalise(sub(target, eyePosition()));
  const double c = std::cos(roll), s = std::sin(roll);
  const Vec kxu = cross(k, up);
  const double kdu = dot(k, up);
  return {up[0] * c + kxu[0] * s + k[0] * kdu * (1 - c), up[1] * c + kxu[1] * s + k[1] * kdu * (1 - c),
          up[2] * c + kxu[2] * s + k[2] * kdu * (1 - c)};
}

std::array<double, 16> Camera3D::viewProjection(double aspect, double near, double far) const {
  const Vec eye = eyePosition();
  const Vec z = normalise(sub(eye, target));
  const Vec x = normalise(cross(upVector(), z));
  // z and x are perpendicular unit vectors, so their cross product needs no normalising.
  const Vec y = cross(z, x);
  const double view[16] = {x[0], x[1], x[2], -dot(x, eye), y[0], y[1], y[2], -dot(y, eye),
                           z[0], z[1], z[2], -dot(z, eye), 0,    0,    0,    1};
  const double f = fovDegrees * std::numbers::pi / 180;
  const double t = std::tan(f / 2);
  double proj[16] = {};
  proj[0] = 1 / (aspect * t);
  proj[5] = 1 / t;
  // For near 1 and far 3 these two entries are -2 and -3. After dividing by w = -z, a point at z =
  // -1 gets depth -1 and one at z = -3 gets +1.
  proj[10] = (far + near) / (near - far);
  proj[11] = 2 * far * near / (near - far);
  proj[14] = -1;
  std::array<double, 16> out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += proj[4 * r + k] * view[4 * k + c];
      out[4 * r + c] = s;
    }
  }
  return out;
}

}  // namespace kestrune::render3d
