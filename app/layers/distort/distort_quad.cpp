/*
 * Computes the geometry of a four-corner distortion: reading and writing the corners, classifying
 * the quad, and mapping a rectangle onto it. Corners are stored as fractions of the box, and
 * toLocalCorners turns them into coordinates for the homography, the grid and the envelope alike.
 * All of them rely on the corner order top left, top right, bottom right, bottom left. Degenerate
 * input to the homography gives the identity matrix instead of a division by nearly zero.
 */
#include "app/layers/distort/distort_quad.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace distort_quad_detail {

std::string pointText(const Point& p) { return "(" + doubleText(p.x) + ", " + doubleText(p.y) + ")"; }

}  // namespace distort_quad_detail

const DistortQuad& DistortQuad::identity() {
  static const DistortQuad quad;
  return quad;
}

Json DistortQuad::toList() const {
  return Json::array({topLeft.x, topLeft.y, topRight.x, topRight.y, bottomRight.x, bottomRight.y, bottomLeft.x,
                      bottomLeft.y});
}

DistortQuad DistortQuad::fromList(const Json& list) {
  // The size is checked before any element is read, since indexing a constant JSON array past its
  // end is undefined. Elements after the eighth are ignored.
  if (!list.is_array() || list.size() < 8) json_read::fail("distortQuad", "a list of eight numbers");
  double v[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (!list[i].is_number()) json_read::fail("distortQuad", "a list of eight numbers");
    v[i] = list[i].get<double>();
    if (!std::isfinite(v[i])) json_read::fail("distortQuad", "a list of eight finite numbers");
  }
  return DistortQuad{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}};
}

bool DistortQuad::isIdentity() const {
  const auto mine = corners();
  const auto unit = identity().corners();
  // A corner 0.0001 off is moved, also where the subtraction rounds to a hair below 0.0001
  // (1.0001 - 1); written so that NaN is never identity.
  constexpr double tolerance = 1e-4 - 1e-12;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(std::abs(mine[i].x - unit[i].x) < tolerance) || !(std::abs(mine[i].y - unit[i].y) < tolerance)) return false;
  }
  return true;
}

// For the box from (10, 20) to (110, 70), the corner (1.3, -0.2) lands on (10 + 1.3 * 100, 20 -
// 0.2 * 50) = (140, 10). Fractions outside 0..1 are not clamped.
std::array<Point, 4> DistortQuad::toLocalCorners(const Rect& r) const {
  std::array<Point, 4> out;
  const auto c = corners();
  for (std::size_t i = 0; i < 4; ++i) out[i] = {r.left + c[i].x * r.width(), r.top + c[i].y * r.height()};
  return out;
}

bool DistortQuad::isConvex() const {
  const auto c = corners();
  int sign = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& p0 = c[i];
    const Point& p1 = c[(i + 1) % 4];
    const Point& p2 = c[(i + 2) % 4];
    // Cross product of the edge into p1 and the edge out of it; its sign is the direction of the
    // turn. The unit square gives 1 at each corner. With the two bottom corners swapped, the first
    // turn gives 1 and the second -1, so the quad is refused.
    const double z = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
    if (!(std::abs(z) >= 1e-9)) return false;  // degenerate (or NaN)
    const int s = z > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

std::string DistortQuad::toString() const {
  using distort_quad_detail::pointText;
  return "DistortQuad(" + pointText(topLeft) + ", " + pointText(topRight) + ", " + pointText(bottomRight) + ", " +
         pointText(bottomLeft) + ")";
}

toolkit::Matrix4 homographyRectToQuad(const Rect& rect, const DistortQuad& quad) {
  const double w = rect.width();
  const double h = rect.height();
  // The matrix divides by both sizes. The negated comparisons also catch NaN.
  if (!(std::abs(w) >= 1e-9) || !(std::abs(h) >= 1e-9)) return toolkit::Matrix4::identity();
  const auto p = quad.toLocalCorners(rect);
  const double x0 = p[0].x, y0 = p[0].y, x1 = p[1].x, y1 = p[1].y;
  const double x2 = p[2].x, y2 = p[2].y, x3 = p[3].x, y3 = p[3].y;
  // Both sums are zero exactly when the diagonals share a midpoint, which makes the quad a
  // parallelogram. Its map is affine and needs no perspective terms.
  const double sx = x0 - x1 + x2 - x3;
  const double sy = y0 - y1 + y2 - y3;
  double a, b, d, e, g, k;
  if (std::abs(sx) < 1e-9 && std::abs(sy) < 1e-9) {
    g = 0;
    k = 0;
    a = x1 - x0;
    b = x2 - x1;
    d = y1 - y0;
    e = y2 - y1;
  } else {
    // Determinant of the two equations for g and k. It vanishes when the edges meeting at the
    // bottom right corner are parallel, and then there is no solution to divide out.
    const double den = (x1 - x2) * (y3 - y2) - (x3 - x2) * (y1 - y2);
    if (!(std::abs(den) >= 1e-12)) return toolkit::Matrix4::identity();
    // g and k make w vary along x and y. For corners (10, 20), (140, 10), (110, 70), (10, 70) the
    // sums are -30 and 10 and den is -6000, giving g = -1/6 and k = 0.25. The four terms below
    // then put the top right and bottom left corners in place after the division by w.
    g = ((y3 - y2) * sx - (x3 - x2) * sy) / den;
    k = ((x1 - x2) * sy - sx * (y1 - y2)) / den;
    a = x1 - x0 + g * x1;
    b = x3 - x0 + k * x3;
    d = y1 - y0 + g * y1;
    e = y3 - y0 + k * y3;
  }
  const double c = x0;
  const double f = y0;
  // The coefficients so far map the unit square. Dividing by the size and subtracting L and T in
  // the last column lets the matrix take coordinates of the rectangle itself.
  const double L = rect.left / w;
  const double T = rect.top / h;
  return toolkit::Matrix4::fromColumnMajor({a / w, d / w, 0, g / w,  //
                                            b / h, e / h, 0, k / h,  //
                                            0, 0, 1, 0,              //
                                            c - a * L - b * T, f - d * L - e * T, 0, 1 - g * L - k * T});
}

std::vector<float> bilinearQuadPositions(const Rect& rect, const DistortQuad& quad) {
  const auto p = quad.toLocalCorners(rect);
  constexpr int n = kDistortGridSize;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(n) * n * 2);
  for (int j = 0; j < n; ++j) {
    // Dividing by n - 1 makes the first and last rows fall on the quad's top and bottom edges: row
    // 0 has v = 0 and row 16 has v = 1. The double keeps the division from truncating.
    const double v = j / double(n - 1);
    const Point left{p[0].x + (p[3].x - p[0].x) * v, p[0].y + (p[3].y - p[0].y) * v};
    const Point right{p[1].x + (p[2].x - p[1].x) * v, p[1].y + (p[2].y - p[1].y) * v};
    for (int col = 0; col < n; ++col) {
      const double u = col / double(n - 1);
      out.push_back(static_cast<float>(left.x + (right.x - left.x) * u));
      out.push_back(static_cast<float>(left.y + (right.y - left.y) * u));
    }
  }
  return out;
}

Rect quadEnvelope(const Rect& rect, const DistortQuad& quad) {
  // Corners within the identity tolerance leave the box unchanged instead of growing it by a
  // sliver.
  if (quad.isIdentity()) return rect;
  const auto p = quad.toLocalCorners(rect);
  // Starts at a real corner; starting from zeros would stretch the box to the origin.
  Rect box{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& c : p) {
    box.left = std::min(box.left, c.x);
    box.top = std::min(box.top, c.y);
    box.right = std::max(box.right, c.x);
    box.bottom = std::max(box.bottom, c.y);
  }
  if (box.left >= rect.left && box.top >= rect.top && box.right <= rect.right && box.bottom <= rect.bottom) {
    return rect;
  }
  return Rect{std::min(rect.left, box.left), std::min(rect.top, box.top), std::max(rect.right, box.right),
              std::max(rect.bottom, box.bottom)};
}

}  // namespace kestrune

// Takes both coordinates of each corner in corners() order, so a change to what equality compares
// has to be followed here.
std::size_t std::hash<kestrune::DistortQuad>::operator()(const kestrune::DistortQuad& q) const noexcept {
  std::size_t seed = 0;
  for (const auto& p : q.corners()) {
    kestrune::hashCombine(seed, p.x);
    kestrune::hashCombine(seed, p.y);
  }
  return seed;
}
