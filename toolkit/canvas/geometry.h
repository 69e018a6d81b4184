/*
 * Carries positions, areas, colours and transforms as plain values with public fields, compared
 * exactly and without tolerance. Nearly everything is computed inline; the RRect factories all end
 * in make, which fits the radii, and the Matrix4 mutators multiply by a freshly built matrix.
 * Conversions to and from Qt sit on the types that have a Qt counterpart. Out-of-order edges and
 * empty areas are representable, so callers test for them with isEmpty.
 */
#pragma once
// Value types of the 2D canvas: offsets, sizes, rectangles (LTRB), rounded rectangles,
// ARGB colours with straight alpha, and 4x4 matrices (column-major).
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace toolkit {

struct Offset {
  double dx = 0;
  double dy = 0;
  constexpr Offset() = default;
  constexpr Offset(double x, double y) : dx(x), dy(y) {}
  static constexpr Offset zero() { return {}; }
  double distance() const { return std::hypot(dx, dy); }
  // Angle in radians from the positive x axis, within -pi to pi. Since y grows from top to bottom,
  // (0, 1) points down and gives pi / 2.
  double direction() const { return std::atan2(dy, dx); }
  constexpr Offset operator+(Offset o) const { return {dx + o.dx, dy + o.dy}; }
  constexpr Offset operator-(Offset o) const { return {dx - o.dx, dy - o.dy}; }
  constexpr Offset operator-() const { return {-dx, -dy}; }
  constexpr Offset operator*(double s) const { return {dx * s, dy * s}; }
  constexpr Offset operator/(double s) const { return {dx / s, dy / s}; }
  constexpr bool operator==(const Offset&) const = default;
  QPointF toQt() const { return {dx, dy}; }
  static Offset fromQt(QPointF p) { return {p.x(), p.y()}; }
};

struct Size {
  double width = 0;
  double height = 0;
  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}
  // A negative extent counts as empty too, as an inverted Rect yields one through size().
  constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
  constexpr bool operator==(const Size&) const = default;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  constexpr Rect() = default;
  static constexpr Rect fromLTRB(double l, double t, double r, double b) { return Rect(l, t, r, b); }
  // Stores edges, not the extent: (10, 20, 30, 40) becomes left 10, top 20, right 40, bottom 60.
  static constexpr Rect fromLTWH(double l, double t, double w, double h) { return Rect(l, t, l + w, t + h); }
  static constexpr Rect fromCenter(Offset c, double w, double h) {
    return Rect(c.dx - w / 2, c.dy - h / 2, c.dx + w / 2, c.dy + h / 2);
  }
  static constexpr Rect fromCircle(Offset c, double r) { return Rect(c.dx - r, c.dy - r, c.dx + r, c.dy + r); }
  // Sorts the coordinates, so opposite corners may come in either order: (8, 2) and (3, 9) give
  // left 3, top 2, right 8, bottom 9.
  static constexpr Rect fromPoints(Offset a, Offset b) {
    return Rect(a.dx < b.dx ? a.dx : b.dx, a.dy < b.dy ? a.dy : b.dy, a.dx > b.dx ? a.dx : b.dx,
                a.dy > b.dy ? a.dy : b.dy);
  }
  // Finite edges keep the arithmetic usable: width() is 2e9 and center() is the origin, where
  // infinite edges would make the centre NaN.
  static constexpr Rect largest() { return Rect(-1e9, -1e9, 1e9, 1e9); }

  constexpr double width() const { return right - left; }
  constexpr double height() const { return bottom - top; }
  constexpr Size size() const { return {width(), height()}; }
  constexpr Offset center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  constexpr Offset topLeft() const { return {left, top}; }
  constexpr Offset bottomRight() const { return {right, bottom}; }
  // Written as a negation so that a NaN edge, which fails every comparison, makes the rectangle
  // empty.
  constexpr bool isEmpty() const { return !(left < right && top < bottom); }
  // The right and bottom edges are excluded, so a point on the border shared by two adjacent
  // rectangles belongs to just one of them.
  constexpr bool contains(Offset p) const { return p.dx >= left && p.dx < right && p.dy >= top && p.dy < bottom; }
  constexpr Rect shift(Offset o) const { return Rect(left + o.dx, top + o.dy, right + o.dx, bottom + o.dy); }
  constexpr Rect translate(double x, double y) const { return shift({x, y}); }
  // Moves each edge by d, so the size changes by 2d. A negative d can cross the edges: width 10
  // inflated by -6 becomes -2, which isEmpty reports.
  constexpr Rect inflate(double d) const { return Rect(left - d, top - d, right + d, bottom + d); }
  constexpr Rect deflate(double d) const { return inflate(-d); }
  // Disjoint rectangles give an inverted result, not a zero one: spans 0..10 and 20..30 meet as
  // left 20, right 10. Check isEmpty before using the size.
  constexpr Rect intersect(const Rect& o) const {
    return Rect(left > o.left ? left : o.left, top > o.top ? top : o.top, right < o.right ? right : o.right,
                bottom < o.bottom ? bottom : o.bottom);
  }
  // Empty rectangles are not skipped. Starting a union from a default Rect pulls in the origin:
  // adding (5, 5, 9, 9) gives (0, 0, 9, 9).
  constexpr Rect expandToInclude(const Rect& o) const {
    return Rect(left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
                bottom > o.bottom ? bottom : o.bottom);
  }
  // Strict comparisons mean that rectangles which merely touch along an edge do not overlap.
  constexpr bool overlaps(const Rect& o) const {
    return right > o.left && o.right > left && bottom > o.top && o.bottom > top;
  }
  constexpr bool operator==(const Rect&) const = default;
  QRectF toQt() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
  static Rect fromQt(const QRectF& r) { return Rect(r.left(), r.top(), r.right(), r.bottom()); }

 private:
  // Private so that callers go through a named factory, which says whether four numbers are edges
  // or a position and size.
  constexpr Rect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
};

struct Radius {
  double x = 0;
  double y = 0;
  static constexpr Radius circular(double r) { return {r, r}; }
  static constexpr Radius elliptical(double x, double y) { return {x, y}; }
  static constexpr Radius zero() { return {0, 0}; }
  constexpr bool operator==(const Radius&) const = default;
};

// A rectangle with elliptical corners; radii are scaled down together when they do not fit.
struct RRect {
  Rect rect;
  // Clockwise from the top left. The brace initialisers in make and shift depend on this order.
  // Braces or direct writes to the fields bypass the fitting that make does.
  Radius tl, tr, br, bl;

  static RRect fromRectAndRadius(const Rect& r, Radius rad) { return make(r, rad, rad, rad, rad); }
  static RRect fromRectXY(const Rect& r, double rx, double ry) { return fromRectAndRadius(r, {rx, ry}); }
  static RRect fromLTRBR(double l, double t, double r, double b, Radius rad) {
    return fromRectAndRadius(Rect::fromLTRB(l, t, r, b), rad);
  }
  static RRect fromRectAndCorners(const Rect& r, Radius topLeft = {}, Radius topRight = {},
                                  Radius bottomRight = {}, Radius bottomLeft = {}) {
    return make(r, topLeft, topRight, bottomRight, bottomLeft);
  }
  static RRect make(const Rect& r, Radius a, Radius b, Radius c, Radius d);

  double left() const { return rect.left; }
  double top() const { return rect.top; }
  double right() const { return rect.right; }
  double bottom() const { return rect.bottom; }
  double width() const { return rect.width(); }
  double height() const { return rect.height(); }
  Rect outerRect() const { return rect; }
  // Needs both axes of every radius to be exactly zero; a corner of (5, 0) fails this test
  // although contains treats it as square.
  bool isRect() const { return tl == Radius{} && tr == Radius{} && br == Radius{} && bl == Radius{}; }
  // Moving leaves the size alone, so radii that fitted still fit and make is not needed.
  RRect shift(Offset o) const { return RRect{rect.shift(o), tl, tr, br, bl}; }
  RRect inflate(double d) const;
  RRect deflate(double d) const { return inflate(-d); }
  bool contains(Offset p) const;
  bool operator==(const RRect&) const = default;
};

// 32-bit ARGB, straight (not premultiplied) alpha.
struct Color {
  // Packed as 0xAARRGGBB, so 0x80FF0000 is red at alpha 128. The default 0 is fully transparent
  // black.
  std::uint32_t value = 0;
  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t argb) : value(argb) {}
  // Channels are masked, not clamped: 256 wraps to 0 and -1 becomes 255.
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xff) << 24) | (std::uint32_t(r & 0xff) << 16) |
                 (std::uint32_t(g & 0xff) << 8) | std::uint32_t(b & 0xff));
  }
  // Opacity, unlike the channels, is clamped before scaling: 0.5 gives 127.5, which lround takes
  // to 128, and 1.5 gives 255.
  static Color fromRGBO(int r, int g, int b, double opacity) {
    return fromARGB(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)), r, g, b);
  }
  constexpr int alpha() const { return int(value >> 24); }
  constexpr int red() const { return int((value >> 16) & 0xff); }
  constexpr int green() const { return int((value >> 8) & 0xff); }
  constexpr int blue() const { return int(value & 0xff); }
  constexpr double opacity() const { return alpha() / 255.0; }
  constexpr Color withAlpha(int a) const { return fromARGB(a, red(), green(), blue()); }
  Color withOpacity(double o) const { return withAlpha(int(std::lround(std::clamp(o, 0.0, 1.0) * 255))); }
  // Premultiplied RGBA bytes, rounded to nearest.
  std::array<std::uint8_t, 4> premultipliedRgba() const;
  constexpr bool operator==(const Color&) const = default;
};

// 4x4 matrix in column-major storage (m[col * 4 + row]), as 3D transforms are usually stored.
struct Matrix4 {
  // Defaults to the identity, which the factories build on. Entries 12, 13 and 14 hold the
  // translation; 3, 7, 11 and 15 form the row that yields w.
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 identity() { return {}; }
  static Matrix4 fromColumnMajor(const std::array<double, 16>& values) { return Matrix4{values}; }
  static Matrix4 translationValues(double x, double y, double z = 0);
  static Matrix4 diagonal3Values(double x, double y, double z = 1);
  static Matrix4 rotationZ(double radians);
  static Matrix4 fromQt(const QTransform& t);

  double operator()(int row, int col) const { return m[col * 4 + row]; }
  double& at(int row, int col) { return m[col * 4 + row]; }
  Matrix4 operator*(const Matrix4& o) const;
  // Multiplies on the right, as scale and rotateZ do, so the latest call acts on a point first.
  // After translate(10, 0) and then scale(2, 2), the point (1, 1) maps to (12, 2).
  void translate(double x, double y, double z = 0) { *this = *this * translationValues(x, y, z); }
  void scale(double x, double y, double z = 1) { *this = *this * diagonal3Values(x, y, z); }
  void rotateZ(double radians) { *this = *this * rotationZ(radians); }
  // Exact comparison: a matrix rotated there and back may miss the identity by rounding.
  bool isIdentity() const { return *this == Matrix4{}; }
  // The 2D projection (drops z): maps (x, y, 0, 1).
  QTransform toQt() const;
  Offset transformPoint(Offset p) const;
  bool operator==(const Matrix4&) const = default;
};

}  // namespace toolkit
