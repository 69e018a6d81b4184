/*
 * Maps points of the unit square through a warp and measures how far the result reaches. Every
 * mapping goes through warpPoint, which evaluates the lattice if there is one, and otherwise the
 * style preset followed by the two distortions. The presets mostly reduce to moving the top and
 * bottom edges of a column by some amount and mixing linearly between them. The grid functions and
 * the envelope call warpPoint for each sample and only then scale to the rect, so the warp itself
 * knows nothing of the layer's size. The one piece of kept state is a per-thread memo of the last
 * envelope.
 */
#include "app/layers/warp/warp_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrune {

namespace warp_geometry_detail {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThreeQuarterPi = 2.356194490192345;
// The distance of a corner from the centre once each half side is scaled to 1; fisheye divides by
// it so that its radius is 1 at the corners.
constexpr double kSqrt2 = 1.4142135623730951;

// banner with b = bend, valley with b = -bend.
Point banner(double x, double y, double b, double balance, double curve, double tilt) {
  const double dx = x - 0.5;
  const double bowC = shapedBow(x, curve);
  const double bal = std::clamp(balance, -1.0, 1.0);
  const double t = std::clamp(tilt, 0.0, 1.0);
  // The drop is 0 in the middle column and b / 2 at the sides. Balance shares it between the
  // edges: with b = 0.5 and balance 0.3 the side of the top edge moves by 0.7 * 0.25 = 0.175 and
  // that of the bottom edge by 1.3 * 0.25 = 0.325.
  const double e = (1 - bowC) * b * 0.5;
  const double y2 = y * y;
  // Both terms use y squared rather than y, so the rows near the top follow the top edge longer
  // than a linear mix would. Tilt moves x in proportion to dx, leaving the centre column and the
  // top edge where they are.
  return Point{x + t * b * 0.5 * dx * y2, y + (1 - bal) * e * (1 - y2) + (1 + bal) * e * y2};
}

// The rect and spec are the key under which the result was computed; a result is reused only if
// both compare equal.
struct EnvelopeMemo {
  Rect rect;
  WarpSpec spec;
  Rect result;
};

}  // namespace warp_geometry_detail

Point movedByEdges(double x, double y, double top, double bottom) { return Point{x, y + top * (1 - y) + bottom * y}; }

double curveExponent(double curve) {
  const double a = std::clamp(curve, -1.0, 1.0);
  // The two branches meet at 1 for a = 0 and give reciprocal exponents for opposite curves, from
  // 1/3 at curve 1 to 3 at curve -1. The exponent stays positive, so a bow of 0 at the sides
  // remains 0.
  return a >= 0 ? 1 / (2 * a + 1) : 1 - 2 * a;
}

double shapedBow(double x, double curve) {
  // Outside [0, 1] the parabola turns negative, and raising a negative number to a fractional
  // power gives NaN, hence the floor at 0.
  const double r = std::max(0.0, 1 - 4 * (x - 0.5) * (x - 0.5));
  if (curve == 0) return r;
  return std::pow(r, curveExponent(curve));
}

double slopeRamp(double x, double curve) {
  const double r = std::clamp(2 * x - 1, -1.0, 1.0);
  const double w = std::clamp(curve, -1.0, 1.0);
  if (w == 0) return r;
  // Both the sine and the cube keep -1, 0 and 1 in place, so the blend below changes only the way
  // between them. For x = 0.75 and curve -0.5, r is 0.5, s is 0.125 and the result is 0.3125.
  const double s = w > 0 ? std::sin(r * warp_geometry_detail::kHalfPi) : r * r * r;
  return r + (s - r) * std::fabs(w);
}

Point warpUnit(WarpStyle style, double x, double y, double bend, double balance, double curve, double tilt) {
  using namespace warp_geometry_detail;
  // Returning early hands back the input exactly; styles that compute 0.5 + dx * k could otherwise
  // be off by a rounding error at bend 0.
  if (bend == 0 || style == WarpStyle::none) return Point{x, y};
  const double dx = x - 0.5;
  const double dy = y - 0.5;
  // 1 in the middle column, 0 at the sides and negative beyond them. It is not clamped here, so a
  // case that needs a root has to guard itself.
  const double bow = 1 - 4 * dx * dx;
  switch (style) {
    case WarpStyle::none:
      return Point{x, y};
    case WarpStyle::arc:
      // The top edge spreads while the bottom edge narrows: at bend 0.5 the top runs from -0.125
      // to 1.125 and the bottom from 0.125 to 0.875, and the middle of every row rises by 0.25.
      return Point{x + bend * 0.5 * dx * (1 - 2 * y), y - bend * 0.5 * bow};
    case WarpStyle::arcLower:
      return movedByEdges(x, y, 0, bend * bow);
    case WarpStyle::arcUpper:
      return movedByEdges(x, y, -bend * bow, 0);
    case WarpStyle::arch: {
      const double q = -bend * 0.5 * bow;
      // Equal amounts for both edges shift a column as a whole and keep its height; opposite
      // amounts, as in bulge, wave and fish, stretch it about the middle row.
      return movedByEdges(x, y, q, q);
    }
    case WarpStyle::bulge:
      return movedByEdges(x, y, -bend * 0.5 * bow, bend * 0.5 * bow);
    case WarpStyle::shellLower:
      return movedByEdges(x, y, bend * 0.3 * bow, bend * bow);
    case WarpStyle::shellUpper:
      return movedByEdges(x, y, -bend * bow, -bend * 0.3 * bow);
    case WarpStyle::flag: {
      const double q = -bend * 0.3 * std::sin(kTwoPi * x);
      return movedByEdges(x, y, q, q);
    }
    case WarpStyle::wave: {
      const double q = bend * 0.3 * std::sin(kTwoPi * x);
      return movedByEdges(x, y, -q, q);
    }
    case WarpStyle::fish: {
      const double q = bend * 0.5 * x * x;
      return movedByEdges(x, y, -q, q);
    }
    case WarpStyle::rise: {
      const double q = -bend * 0.5 * x * x;
      return movedByEdges(x, y, q, q);
    }
    case WarpStyle::fisheye: {
      const double r = std::min(1.0, std::sqrt(4 * dx * dx + 4 * dy * dy) / kSqrt2);
      // The scale falls from 1 + 0.45 * bend at the centre to 1 + 0.225 * bend at the corners,
      // where r reaches 1.
      const double k = 1 + bend * 0.45 * (1 - 0.5 * r * r);
      return Point{0.5 + dx * k, 0.5 + dy * k};
    }
    case WarpStyle::inflate:
      // Each axis is damped by the other one, so the corners stay put while the middle of each
      // side moves out by a quarter of the bend.
      return Point{x + 2 * dx * (bend * 0.25) * (1 - 4 * dy * dy), y + 2 * dy * (bend * 0.25) * bow};
    case WarpStyle::squeeze:
      return Point{x, y - bend * 0.35 * 2 * dy * bow};
    case WarpStyle::twist: {
      const double r = std::min(1.0, std::sqrt(4 * dx * dx + 4 * dy * dy));
      // The turn is strongest at the centre and fades to 0 on the inscribed circle. The cap on r
      // keeps the corners, which lie outside that circle, from turning the other way.
      const double a = bend * kThreeQuarterPi * (1 - r);
      const double c = std::cos(a);
      const double s = std::sin(a);
      return Point{0.5 + dx * c - dy * s, 0.5 + dx * s + dy * c};
    }
    case WarpStyle::cylinder: {
      // The sides have bow 0 and points beyond them a negative one, whose square root would be
      // NaN.
      if (bow <= 0) return Point{x, y};
      const double q = std::sqrt(bow);
      return movedByEdges(x, y, -bend * 0.5 * q, bend * 0.5 * q);
    }
    case WarpStyle::banner:
      return banner(x, y, bend, balance, curve, tilt);
    case WarpStyle::valley:
      // Negating the bend reverses the tilt as well as the drop, since both are multiplied by it.
      return banner(x, y, -bend, balance, curve, tilt);
    case WarpStyle::slope: {
      const double ramp = slopeRamp(x, curve);
      const double bal = std::clamp(balance, -1.0, 1.0);
      const double q = -bend * 0.5;
      return movedByEdges(x, y, (1 - bal) * q * ramp, (1 + bal) * q * ramp);
    }
  }
  // Each case returns, so this is reached only by a value that matches none of them.
  return Point{x, y};
}

Point _unitOf(const WarpSpec& spec, double x, double y) {
  return warpUnit(spec.style, x, y, spec.bend, spec.balance, spec.curve, spec.tilt);
}

Point warpPoint(const WarpSpec& spec, double x, double y) {
  // A lattice takes over completely: style, bend, orientation and distortion are not consulted.
  if (spec.lattice) return warpPatch(*spec.lattice, x, y);
  const bool oriented = supportsOrientation(spec.style);
  Point p;
  if (spec.vertical && oriented) {
    // Swapping the inputs and then the outputs turns the preset on its side, so what it does to
    // the top and bottom edges happens to the left and right ones.
    const Point turned = _unitOf(spec, y, x);
    p = Point{turned.y, turned.x};
  } else {
    p = _unitOf(spec, x, y);
  }
  if (!oriented) return p;
  const double h = spec.horizontalDistortion;
  const double v = spec.verticalDistortion;
  if (h == 0 && v == 0) return p;
  if (h != 0) {
    // The factor runs from 1 - h at the left to 1 + h at the right. The floor at 0 keeps a
    // distortion beyond 1 from folding the column over the centre line; it collapses onto the line
    // instead.
    const double k = std::max(0.0, 1 + h * (2 * x - 1));
    p.y = 0.5 + (p.y - 0.5) * k;
  }
  if (v != 0) {
    // This reads the input y, not p.y, so neither distortion affects the other and their order
    // does not matter.
    const double k = std::max(0.0, 1 + v * (2 * y - 1));
    p.x = 0.5 + (p.x - 0.5) * k;
  }
  return p;
}

std::vector<double> warpSampleParams(const std::vector<double>& knots, int samplesPerCell) {
  if (knots.size() < 2) return knots;
  const int n = std::max(samplesPerCell, 1);
  std::vector<double> out;
  out.reserve((knots.size() - 1) * static_cast<std::size_t>(n) + 1);
  for (std::size_t c = 0; c + 1 < knots.size(); ++c) {
    const double k0 = knots[c];
    const double k1 = knots[c + 1];
    // The right knot is left out because the next cell starts with it; including it would repeat
    // every inner knot. The last knot is added after the loop.
    for (int j = 0; j < n; ++j) out.push_back(k0 + (static_cast<double>(j) / n) * (k1 - k0));
  }
  out.push_back(knots.back());
  return out;
}

namespace warp_geometry_detail {

// The grid of every y (outer) and x (inner), each unit point mapped by `unit` and then into rect.
template <typename UnitMap>
std::vector<float> positionsAt(const Rect& rect, const std::vector<double>& xs, const std::vector<double>& ys,
                               UnitMap unit) {
  std::vector<float> out;
  out.reserve(2 * xs.size() * ys.size());
  const double w = rect.width();
  const double h = rect.height();
  // Rows follow one another, so the point at column i and row j starts at index 2 * (j * xs.size()
  // + i). Callers that index the grid depend on this order.
  for (double y : ys) {
    for (double x : xs) {
      const Point p = unit(x, y);
      out.push_back(static_cast<float>(rect.left + p.x * w));
      out.push_back(static_cast<float>(rect.top + p.y * h));
    }
  }
  return out;
}

}  // namespace warp_geometry_detail

std::vector<float> restPositionsAt(const Rect& rect, const std::vector<double>& xs, const std::vector<double>& ys) {
  return warp_geometry_detail::positionsAt(rect, xs, ys, [](double x, double y) { return Point{x, y}; });
}

std::vector<float> warpPositionsAt(const Rect& rect, const WarpSpec& spec, const std::vector<double>& xs,
                                   const std::vector<double>& ys) {
  return warp_geometry_detail::positionsAt(rect, xs, ys, [&spec](double x, double y) { return warpPoint(spec, x, y); });
}

int envelopePerCell(std::size_t cells) {
  // Also takes a count of 0, which the division below could not handle.
  if (cells <= 1) return 16;
  return static_cast<int>(std::clamp<std::size_t>(32 / cells, 8, 16));
}

Rect warpEnvelope(const Rect& rect, const WarpSpec& spec) {
  // `!(a < b)` also takes a rect with a NaN side as empty.
  if (spec.isIdentity() || !(rect.left < rect.right) || !(rect.top < rect.bottom)) return rect;
  // Identity specs and empty rects have returned by now, so they never push a useful answer out of
  // the single slot.
  thread_local std::optional<warp_geometry_detail::EnvelopeMemo> memo;
  if (memo && memo->rect == rect && memo->spec == spec) return memo->result;

  static const std::vector<double> unitKnots = {0.0, 1.0};
  const std::vector<double>& uKnots = spec.lattice ? spec.lattice->uKnots() : unitKnots;
  const std::vector<double>& vKnots = spec.lattice ? spec.lattice->vKnots() : unitKnots;
  // The number of cells is one less than the number of knots. A preset has one cell each way and
  // is sampled at 17 by 17 points.
  const std::vector<double> xs = warpSampleParams(uKnots, envelopePerCell(uKnots.size() - 1));
  const std::vector<double> ys = warpSampleParams(vKnots, envelopePerCell(vKnots.size() - 1));

  // Starting from the unit square rather than from the first sample is what keeps the result from
  // being smaller than the rect when a warp only shrinks.
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  for (double y : ys) {
    for (double x : xs) {
      const Point p = warpPoint(spec, x, y);
      // Comparisons with NaN are false, so a NaN coordinate leaves the extents alone.
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
  }
  const double w = rect.width();
  const double h = rect.height();
  const Rect result{rect.left + minX * w - 1, rect.top + minY * h - 1, rect.left + maxX * w + 1,
                    rect.top + maxY * h + 1};
  memo = warp_geometry_detail::EnvelopeMemo{rect, spec, result};
  return result;
}

}  // namespace kestrune
