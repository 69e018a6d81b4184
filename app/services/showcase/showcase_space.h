#pragma once
// 3-vector and 4x4 helpers of the showcase stage maths. Matrices are the canvas's
// column-major doubles and act on column vectors.
#include "app/services/showcase/showcase_values.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune::showcase_space {

using toolkit::Matrix4;

inline ShowcaseVector3 add(const ShowcaseVector3& a, const ShowcaseVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ShowcaseVector3 sub(const ShowcaseVector3& a, const ShowcaseVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ShowcaseVector3 scale(const ShowcaseVector3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(const ShowcaseVector3& a, const ShowcaseVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ShowcaseVector3 cross(const ShowcaseVector3& a, const ShowcaseVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const ShowcaseVector3& a);
// Unit vector along `a`; the zero vector when `a` has no usable length (never NaN).
ShowcaseVector3 normalise(const ShowcaseVector3& a);

Matrix4 translation(const ShowcaseVector3& t);
Matrix4 rotationX(double radians);
Matrix4 rotationY(double radians);
Matrix4 rotationZ(double radians);
// Right-handed rotation about `axis` (normalised here), built from a unit quaternion.
Matrix4 rotationAbout(const ShowcaseVector3& axis, double radians);
// The matrix applied to a point (w = 1) and to a direction (w = 0).
ShowcaseVector3 applyPoint(const Matrix4& m, const ShowcaseVector3& p);
ShowcaseVector3 applyDirection(const Matrix4& m, const ShowcaseVector3& d);

}  // namespace kestrune::showcase_space
