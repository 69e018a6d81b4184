/*
 * Does the longer arithmetic of the canvas types: fitting and hit-testing rounded corners,
 * premultiplying colours, and building, multiplying and applying matrices. Inflating a rounded
 * rectangle goes back through make, so its new radii are fitted to the new size. The matrix
 * factories start from the default identity and overwrite just the entries they need.
 */
#include "toolkit/canvas/geometry.h"

namespace toolkit {

// Corners run clockwise from the top left: a, b, c, d become tl, tr, br, bl. Negative radii count
// as zero, and the rectangle is stored unchanged even when its edges are inverted.
RRect RRect::make(const Rect& r, Radius a, Radius b, Radius c, Radius d) {
  auto clampR = [](Radius x) { return Radius{std::max(0.0, x.x), std::max(0.0, x.y)}; };
  a = clampR(a), b = clampR(b), c = clampR(c), d = clampR(d);
  // Radii that do not fit shrink by one common factor, keeping the corners' proportions.
  double scale = 1.0;
  auto fit = [&](double sum, double limit) {
    if (sum > limit && sum > 0) scale = std::min(scale, limit / sum);
  };
  const double w = std::max(0.0, r.width()), h = std::max(0.0, r.height());
  // Each side limits the sum of its two radii, and the tightest side sets the scale. With radii of
  // 30 on a 100 by 40 rectangle, 60 fits the width but not the height, so 40 / 60 shrinks them all
  // to 20.
  fit(a.x + b.x, w);
  fit(d.x + c.x, w);
  fit(a.y + d.y, h);
  fit(b.y + c.y, h);
  auto sc = [&](Radius x) { return Radius{x.x * scale, x.y * scale}; };
  return RRect{r, sc(a), sc(b), sc(c), sc(d)};
}

RRect RRect::inflate(double delta) const {
  auto g = [&](Radius x) { return Radius{std::max(0.0, x.x + delta), std::max(0.0, x.y + delta)}; };
  return make(rect.inflate(delta), g(tl), g(tr), g(br), g(bl));
}

bool RRect::contains(Offset p) const {
  if (!rect.contains(p)) return false;
  auto outside = [&](Radius rad, double cx, double cy) {
    // A corner without extent on either axis is square; returning here also avoids dividing by
    // zero below.
    if (rad.x <= 0 || rad.y <= 0) return false;
    const double nx = (p.dx - cx) / rad.x, ny = (p.dy - cy) / rad.y;
    return nx * nx + ny * ny > 1.0;
  };
  if (p.dx < rect.left + tl.x && p.dy < rect.top + tl.y) return !outside(tl, rect.left + tl.x, rect.top + tl.y);
  if (p.dx > rect.right - tr.x && p.dy < rect.top + tr.y) return !outside(tr, rect.right - tr.x, rect.top + tr.y);
  if (p.dx > rect.right - br.x && p.dy > rect.bottom - br.y)
    return !outside(br, rect.right - br.x, rect.bottom - br.y);
  if (p.dx < rect.left + bl.x && p.dy > rect.bottom - bl.y)
    return !outside(bl, rect.left + bl.x, rect.bottom - bl.y);
  return true;
}

std::array<std::uint8_t, 4> Color::premultipliedRgba() const {
  const int a = alpha();
  // Adding 127 before the integer division rounds to nearest: 3 at alpha 128 gives (384 + 127) /
  // 255 = 2, where plain division gives 1.
  auto pm = [a](int c) { return std::uint8_t((c * a + 127) / 255); };
  return {pm(red()), pm(green()), pm(blue()), std::uint8_t(a)};
}

Matrix4 Matrix4::translationValues(double x, double y, double z) {
  Matrix4 r;
  r.m[12] = x, r.m[13] = y, r.m[14] = z;
  return r;
}

Matrix4 Matrix4::diagonal3Values(double x, double y, double z) {
  Matrix4 r;
  r.m[0] = x, r.m[5] = y, r.m[10] = z;
  return r;
}

Matrix4 Matrix4::rotationZ(double radians) {
  Matrix4 r;
  const double c = std::cos(radians), s = std::sin(radians);
  r.m[0] = c, r.m[1] = s, r.m[4] = -s, r.m[5] = c;
  return r;
}

Matrix4 Matrix4::fromQt(const QTransform& t) {
  Matrix4 r;
  r.m[0] = t.m11(), r.m[1] = t.m12(), r.m[3] = t.m13();
  r.m[4] = t.m21(), r.m[5] = t.m22(), r.m[7] = t.m23();
  r.m[12] = t.m31(), r.m[13] = t.m32(), r.m[15] = t.m33();
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(row, k) * o(k, col);
      r.at(row, col) = s;
    }
  return r;
}

QTransform Matrix4::toQt() const {
  // Row-vector convention in Qt: x' = m11 x + m21 y + m31.
  return QTransform(m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]);
}

Offset Matrix4::transformPoint(Offset p) const {
  const double x = m[0] * p.dx + m[4] * p.dy + m[12];
  const double y = m[1] * p.dx + m[5] * p.dy + m[13];
  const double w = m[3] * p.dx + m[7] * p.dy + m[15];
  // A w of 0 has no finite quotient, so the point is returned undivided.
  return w != 0 && w != 1 ? Offset{x / w, y / w} : Offset{x, y};
}

}  // namespace toolkit
