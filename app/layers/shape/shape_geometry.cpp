/*
 * Turns a rectangle and a few numbers into closed paths. Rectangles and stars first hold their
 * inputs to range, then either add a canvas primitive directly or compute vertices with one radius
 * each and pass them to buildRoundedPolygonPath. That routine works in two passes: it measures
 * each corner from its two edges, then draws edge by edge from the stored results.
 */
#include "app/layers/shape/shape_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrune {
namespace {

using toolkit::Offset;

// v held to lo..hi; a value that is not a number gives lo.
double clampOrLow(double v, double lo, double hi) {
  // std::clamp would hand NaN straight back, since its comparisons with it are false.
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

double dot(Offset a, Offset b) { return a.dx * b.dx + a.dy * b.dy; }
double cross(Offset a, Offset b) { return a.dx * b.dy - a.dy * b.dx; }

Offset unitOf(Offset v, double length) { return length > 0 ? v / length : Offset(0, 0); }

bool isFinitePoint(Offset p) { return std::isfinite(p.dx) && std::isfinite(p.dy); }

}  // namespace

// Inverted sides make the half negative; returning 0 keeps the range in order for the std::clamp
// calls that use this limit.
double maxCornerRadiusFor(const toolkit::Rect& rect) {
  const double half = std::min(rect.width(), rect.height()) / 2;
  return half > 0 ? half : 0;
}

toolkit::Path buildRectanglePath(const toolkit::Rect& rect, double topLeft, double topRight, double bottomRight,
                                 double bottomLeft, const RectanglePathOptions& options) {
  toolkit::Path path;
  if (rect.isEmpty()) return path;
  const double limit = maxCornerRadiusFor(rect);
  const double tl = clampOrLow(topLeft, 0, limit);
  const double tr = clampOrLow(topRight, 0, limit);
  const double br = clampOrLow(bottomRight, 0, limit);
  const double bl = clampOrLow(bottomLeft, 0, limit);
  const double skewX = std::isfinite(options.skewXDeg) ? options.skewXDeg : 0;
  const double skewY = std::isfinite(options.skewYDeg) ? options.skewYDeg : 0;

  const bool skewed = skewX != 0 || skewY != 0;
  const bool uniform = tl == tr && tr == br && br == bl;
  const bool plain = options.tlStyle == CornerStyle::round && options.trStyle == CornerStyle::round &&
                     options.brStyle == CornerStyle::round && options.blStyle == CornerStyle::round;

  if (!skewed && plain) {
    if (uniform && tl == 0) {
      path.addRect(rect);
    } else {
      path.addRRect(toolkit::RRect::fromRectAndCorners(rect, toolkit::Radius::circular(tl),
                                                       toolkit::Radius::circular(tr), toolkit::Radius::circular(br),
                                                       toolkit::Radius::circular(bl)));
    }
    return path;
  }

  const double tx = std::tan(skewX * std::numbers::pi / 180);
  const double ty = std::tan(skewY * std::numbers::pi / 180);
  const Offset c = rect.center();
  // The shear pivots on the centre: at 45 degrees in x, the top left of a 100 x 60 box at the
  // origin moves to x = 0 + (0 - 30) * 1 = -30. Without a skew both tangents are 0 and the corners
  // stay put.
  auto sheared = [&](double x, double y) { return Offset(x + (y - c.dy) * tx, y + (x - c.dx) * ty); };
  // Corners, radii and styles are matched by index, so all three lists must run clockwise from the
  // top left.
  const std::vector<Offset> corners{sheared(rect.left, rect.top), sheared(rect.right, rect.top),
                                    sheared(rect.right, rect.bottom), sheared(rect.left, rect.bottom)};
  RoundedPolygonOptions polygon;
  polygon.tangentArcs = true;
  if (!plain) polygon.styles = {options.tlStyle, options.trStyle, options.brStyle, options.blStyle};
  return buildRoundedPolygonPath(corners, {tl, tr, br, bl}, polygon);
}

toolkit::Path buildRoundedPolygonPath(const std::vector<Offset>& vertices, const std::vector<double>& radii,
                                      const RoundedPolygonOptions& options) {
  toolkit::Path path;
  const std::size_t n = vertices.size();
  if (n < 3 || !std::all_of(vertices.begin(), vertices.end(), isFinitePoint)) return path;

  struct Corner {
    Offset entry, exit;
    double cut = 0;
    double arcRadius = 0;  // infinite: the edges are collinear
    bool clockwiseTurn = false;
    CornerStyle style = CornerStyle::round;
  };
  std::vector<Corner> corners(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Offset p = vertices[i];
    const Offset dIn = p - vertices[(i + n - 1) % n];
    const Offset dOut = vertices[(i + 1) % n] - p;
    const double lenIn = dIn.distance(), lenOut = dOut.distance();
    const Offset uIn = unitOf(dIn, lenIn), uOut = unitOf(dOut, lenOut);

    Corner& k = corners[i];
    double r = i < radii.size() && radii[i] > 0 ? radii[i] : 0;
    // At most half of each edge, so the cuts at its two ends cannot overlap: 30 asked between
    // edges of 100 and 10 becomes 5. A zero-length edge sets no limit.
    if (lenIn > 0) r = std::min(r, lenIn / 2);
    if (lenOut > 0) r = std::min(r, lenOut / 2);
    if (!std::isfinite(r)) r = 0;  // an endless radius at a vertex with no edges to hold it
    k.cut = r;
    k.entry = p - uIn * r;
    k.exit = p + uOut * r;
    if (options.tangentArcs) {
      // u is the cosine of the interior angle and the radius is cut * tan(angle / 2). A right
      // angle has u = 0 and radius r; 60 degrees has u = 0.5, so a cut of 10 gives about 5.77.
      // Near u = -1 the edges run straight on and the divisor nears 0, hence infinity. The clamp
      // keeps rounding errors from making the square root's argument negative.
      const double u = std::clamp(-dot(uIn, uOut), -1.0, 1.0);
      k.arcRadius = u > -0.999999 ? r * std::sqrt((1 - u) / (1 + u)) : std::numeric_limits<double>::infinity();
    } else {
      k.arcRadius = r;
    }
    // With y downwards a positive cross product is a clockwise turn: right then down gives 1 * 1 -
    // 0 * 0 = 1.
    k.clockwiseTurn = cross(dIn, dOut) >= 0;
    if (i < options.styles.size()) k.style = options.styles[i];
  }

  // Starts where corner 0 ends, so the last step, n % n = 0, draws that corner and lands back on
  // the start point.
  path.moveTo(corners[0].exit.dx, corners[0].exit.dy);
  for (std::size_t step = 1; step <= n; ++step) {
    const Corner& k = corners[step % n];
    path.lineTo(k.entry.dx, k.entry.dy);
    if (!(k.cut > 0)) continue;
    switch (k.style) {
      case CornerStyle::chamfer:
        path.lineTo(k.exit.dx, k.exit.dy);
        break;
      case CornerStyle::inverted:
        // Entry and exit both lie `cut` from the vertex, so this radius with the opposite sweep
        // centres the arc on the vertex.
        path.arcToPoint(k.exit, toolkit::Radius::circular(k.cut), 0, false, !k.clockwiseTurn);
        break;
      case CornerStyle::round:
        if (std::isinf(k.arcRadius)) {
          path.lineTo(k.exit.dx, k.exit.dy);
        } else {
          path.arcToPoint(k.exit, toolkit::Radius::circular(k.arcRadius), 0, false, k.clockwiseTurn);
        }
        break;
    }
  }
  path.close();
  return path;
}

toolkit::Path buildStarPath(const toolkit::Rect& rect, int points, double innerRatio, double innerRounding,
                            double outerRounding) {
  toolkit::Path path;
  if (rect.isEmpty()) return path;
  const int n = std::clamp(points, 3, 20);
  const double ratio = clampOrLow(innerRatio, 0, 1);
  const double inner = clampOrLow(innerRounding, 0, 1);
  const double outer = clampOrLow(outerRounding, 0, 1);

  const Offset c = rect.center();
  const double rx = rect.width() / 2, ry = rect.height() / 2;
  std::vector<Offset> vertices;
  vertices.reserve(2 * n);
  for (int i = 0; i < 2 * n; ++i) {
    // Subtracting pi/2 puts vertex 0 at the top; even indices are tips and odd ones inner
    // vertices, so 5 points give ten vertices in steps of 36 degrees.
    const double theta = i * std::numbers::pi / n - std::numbers::pi / 2;
    const double factor = i % 2 == 0 ? 1.0 : ratio;
    vertices.emplace_back(c.dx + rx * factor * std::cos(theta), c.dy + ry * factor * std::sin(theta));
  }

  if (inner == 0 && outer == 0) {
    path.addPolygon(vertices, true);
    return path;
  }
  const std::size_t count = vertices.size();
  std::vector<double> radii(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double before = (vertices[i] - vertices[(i + count - 1) % count]).distance();
    const double after = (vertices[(i + 1) % count] - vertices[i]).distance();
    radii[i] = (i % 2 == 0 ? outer : inner) * 0.5 * std::min(before, after);
  }
  return buildRoundedPolygonPath(vertices, radii);
}

}  // namespace kestrune
