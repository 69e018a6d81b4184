/*
 * Builds the rotation and translation matrices of the stage and applies them to points and
 * directions. Angles are in radians. The numbers passed to fromColumnMajor are listed column by
 * column, so each group of four is the image of one axis, while m(row, column) reads them back by
 * row.
 */
#include "app/services/showcase/showcase_space.h"

#include <cmath>

namespace kestrune::showcase_space {

double length(const ShowcaseVector3& a) { return std::sqrt(dot(a, a)); }

ShowcaseVector3 normalise(const ShowcaseVector3& a) {
  double l = length(a);
  // Written as !(l > 0) so that NaN is caught too. Components near 1e200 overflow when squared,
  // which makes the length infinite and also gives the zero vector.
  if (!(l > 0) || !std::isfinite(l)) return {};
  return {a.x / l, a.y / l, a.z / l};
}

Matrix4 translation(const ShowcaseVector3& t) { return Matrix4::translationValues(t.x, t.y, t.z); }

Matrix4 rotationX(double r) {
  double c = std::cos(r), s = std::sin(r);
  return Matrix4::fromColumnMajor({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

Matrix4 rotationY(double r) {
  double c = std::cos(r), s = std::sin(r);
  return Matrix4::fromColumnMajor({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

Matrix4 rotationZ(double r) {
  double c = std::cos(r), s = std::sin(r);
  return Matrix4::fromColumnMajor({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Matrix4 rotationAbout(const ShowcaseVector3& axis, double r) {
  ShowcaseVector3 n = normalise(axis);
  // A quaternion holds half the angle, as the products below double it again.
  double h = r / 2, s = std::sin(h);
  double x = n.x * s, y = n.y * s, z = n.z * s, w = std::cos(h);
  // Without an axis the identity quaternion is used, so the result is no rotation.
  if (n == ShowcaseVector3{}) {
    x = y = z = 0;
    w = 1;
  }
  double x2 = x + x, y2 = y + y, z2 = z + z;
  double xx = x * x2, xy = x * y2, xz = x * z2, yy = y * y2, yz = y * z2, zz = z * z2;
  double wx = w * x2, wy = w * y2, wz = w * z2;
  return Matrix4::fromColumnMajor({1 - (yy + zz), xy + wz, xz - wy, 0,  //
                                   xy - wz, 1 - (xx + zz), yz + wx, 0,  //
                                   xz + wy, yz - wx, 1 - (xx + yy), 0,  //
                                   0, 0, 0, 1});
}

// Ignores the bottom row and does not divide by w, so it suits rotations and translations but not
// projections.
ShowcaseVector3 applyPoint(const Matrix4& m, const ShowcaseVector3& p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3),
          m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3),
          m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3)};
}

// Leaves out the last column, so moving the device does not change a direction.
ShowcaseVector3 applyDirection(const Matrix4& m, const ShowcaseVector3& d) {
  return {m(0, 0) * d.x + m(0, 1) * d.y + m(0, 2) * d.z, m(1, 0) * d.x + m(1, 1) * d.y + m(1, 2) * d.z,
          m(2, 0) * d.x + m(2, 1) * d.y + m(2, 2) * d.z};
}

}  // namespace kestrune::showcase_space
