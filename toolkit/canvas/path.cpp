/*
 * Builds vector outlines on a QPainterPath and measures them by distance. Drawing calls append
 * elements to path_, with conics and arcs first broken into quadratics or cubics, and then
 * syncContours brings closed_ up to date, which holds one flag per move element because
 * QPainterPath keeps no such flag itself. Code that copies or maps a path must therefore carry the
 * flags across too, as replay and transform do. computeMetrics turns the elements into PathMetric
 * contours made of segments laid end to end, and tangent lookup and extraction work from those
 * segments without going back to the path.
 */
#include "toolkit/canvas/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit {
namespace {

constexpr double kPi = std::numbers::pi;
// The most whole turns an arc is drawn with; more would only draw over the same outline.
constexpr double kMaxArcTurns = 64;

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// Splits a cubic at t, writing the left and right halves.
void splitCubic(const QPointF p[4], double t, QPointF left[4], QPointF right[4]) {
  // De Casteljau's construction: three rounds of interpolation, whose outer points become the
  // control points of the halves. On one axis, 0, 0, 1, 1 at t = 0.5 gives a = 0.25, b = 0.75 and
  // m = 0.5, so the left half is 0, 0, 0.25, 0.5.
  const QPointF p01 = lerp(p[0], p[1], t), p12 = lerp(p[1], p[2], t), p23 = lerp(p[2], p[3], t);
  const QPointF a = lerp(p01, p12, t), b = lerp(p12, p23, t);
  const QPointF m = lerp(a, b, t);
  left[0] = p[0], left[1] = p01, left[2] = a, left[3] = m;
  right[0] = m, right[1] = b, right[2] = p23, right[3] = p[3];
}

QPointF cubicAt(const QPointF p[4], double t) {
  const double u = 1 - t;
  return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
}

// Not normalised, and zero at an end whose neighbouring control point coincides with it;
// getTangentForOffset has fallbacks for that.
QPointF cubicDerivative(const QPointF p[4], double t) {
  const double u = 1 - t;
  return (p[1] - p[0]) * (3 * u * u) + (p[2] - p[1]) * (6 * u * t) + (p[3] - p[2]) * (3 * t * t);
}

double len(QPointF v) { return std::hypot(v.x(), v.y()); }

}  // namespace

// Contours taken from a QPainterPath start out flagged open, even if their last point meets the
// first. Callers that know better set closed_ afterwards, as transform and combine do.
Path::Path(const QPainterPath& qt) : path_(qt) {
  fillType_ = qt.fillRule() == Qt::OddEvenFill ? PathFillType::evenOdd : PathFillType::nonZero;
  syncContours();
}

void Path::setFillType(PathFillType t) {
  fillType_ = t;
  syncContours();
}

void Path::syncContours() {
  // QPainterPath defaults to even-odd; set ours once elements exist (on an empty path it would add one).
  const Qt::FillRule rule = fillType_ == PathFillType::evenOdd ? Qt::OddEvenFill : Qt::WindingFill;
  if (path_.elementCount() > 0 && path_.fillRule() != rule) path_.setFillRule(rule);
  const int n = path_.elementCount();
  // Starting over loses the earlier flags: the rescan below marks the remaining contours open.
  if (n < scanned_) {  // elements were removed (QPainterPath drops a trailing move on addPath)
    closed_.clear();
    scanned_ = 0;
  }
  // Counting move elements, rather than calls to moveTo, also catches the move QPainterPath
  // inserts by itself when a segment follows a closed subpath.
  for (int i = scanned_; i < n; ++i)
    if (path_.elementAt(i).isMoveTo()) closed_.push_back(false);
  scanned_ = n;
}

// A segment drawn on an empty path starts at (0, 0), the same point currentPoint reports for one.
void Path::ensureStart() {
  if (path_.elementCount() == 0) moveTo(0, 0);
}

Offset Path::currentPoint() const {
  return path_.elementCount() ? Offset::fromQt(path_.currentPosition()) : Offset{};
}

void Path::moveTo(double x, double y) {
  // Must be read before the move is made. QPainterPath overwrites a trailing move instead of
  // adding another, so syncContours sees no new element and the old flag would survive: after
  // moveTo, close, moveTo the contour would still count as closed.
  const bool replacesMove = path_.elementCount() > 0 && path_.elementAt(path_.elementCount() - 1).isMoveTo();
  path_.moveTo(x, y);
  syncContours();
  if (replacesMove && !closed_.empty()) closed_.back() = false;
}

void Path::relativeMoveTo(double dx, double dy) {
  const Offset c = currentPoint();
  moveTo(c.dx + dx, c.dy + dy);
}

void Path::lineTo(double x, double y) {
  ensureStart();
  path_.lineTo(x, y);
  syncContours();
}

void Path::relativeLineTo(double dx, double dy) {
  const Offset c = currentPoint();
  lineTo(c.dx + dx, c.dy + dy);
}

void Path::quadraticBezierTo(double x1, double y1, double x2, double y2) {
  ensureStart();
  // QPainterPath stores a quadratic as a cubic, which is why replay and computeMetrics need no
  // case for quadratics.
  path_.quadTo(x1, y1, x2, y2);
  syncContours();
}

void Path::relativeQuadraticBezierTo(double x1, double y1, double x2, double y2) {
  // Both points are offsets from the current point as it was before the call; the end is not
  // relative to the control point. The other relative curves work the same way.
  const Offset c = currentPoint();
  quadraticBezierTo(c.dx + x1, c.dy + y1, c.dx + x2, c.dy + y2);
}

void Path::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  ensureStart();
  path_.cubicTo(x1, y1, x2, y2, x3, y3);
  syncContours();
}

void Path::relativeCubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  const Offset c = currentPoint();
  cubicTo(c.dx + x1, c.dy + y1, c.dx + x2, c.dy + y2, c.dx + x3, c.dy + y3);
}

void Path::conicTo(double x1, double y1, double x2, double y2, double w) {
  ensureStart();
  // Written as a negated comparison so that a NaN weight is caught too. Zero, negative, NaN and
  // infinite weights all become a straight line to the end point.
  if (!(w > 0) || !std::isfinite(w)) {
    lineTo(x2, y2);
    return;
  }
  // A conic of weight 1 is exactly a quadratic, so no subdivision is needed.
  if (std::abs(w - 1) < 1e-9) {
    quadraticBezierTo(x1, y1, x2, y2);
    return;
  }
  // Halving a conic gives two conics of weight sqrt((1 + w) / 2); after a few halvings each piece
  // is close enough to the quadratic with the same control point.
  struct Conic {
    QPointF p0, p1, p2;
    double w;
  };
  std::vector<Conic> pieces{{path_.currentPosition(), QPointF(x1, y1), QPointF(x2, y2), w}};
  // Four halvings give 16 pieces and six give 64. The weight closes in on 1 quickly: 0.5 becomes
  // 0.866, 0.966, 0.991 and then 0.998, while heavier weights start further away and get more
  // rounds.
  const int depth = w > 4 ? 6 : 4;
  for (int d = 0; d < depth; ++d) {
    std::vector<Conic> next;
    next.reserve(pieces.size() * 2);
    for (const Conic& c : pieces) {
      const double s = 1 + c.w;
      // The point of the conic at its middle parameter, shared by both halves. For the quarter
      // circle (1, 0), (1, 1), (0, 1) with w = 0.7071 it is 2.4142 / 3.4142 = 0.7071 on both axes,
      // which lies on the circle.
      const QPointF mid = (c.p0 + c.p1 * (2 * c.w) + c.p2) / (2 * s);
      const double nw = std::sqrt(s / 2);
      next.push_back({c.p0, (c.p0 + c.p1 * c.w) / s, mid, nw});
      next.push_back({mid, (c.p1 * c.w + c.p2) / s, c.p2, nw});
    }
    pieces.swap(next);
  }
  // Start points need not be passed: the first piece begins at the current position and each later
  // one where the previous ended.
  for (const Conic& c : pieces) path_.quadTo(c.p1, c.p2);
  syncContours();
}

void Path::relativeConicTo(double x1, double y1, double x2, double y2, double w) {
  const Offset c = currentPoint();
  conicTo(c.dx + x1, c.dy + y1, c.dx + x2, c.dy + y2, w);
}

// Angles here are radians, phi being the tilt of the ellipse. theta1 and dtheta are parameters of
// the ellipse equation, so with unequal radii they differ from the angle seen from the centre. A
// positive sweep turns from +x towards +y.
void Path::appendArcSegments(double cx, double cy, double rx, double ry, double phi, double theta1,
                             double dtheta, bool moveFirst) {
  const double cp = std::cos(phi), sp = std::sin(phi);
  auto point = [&](double t) {
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    return QPointF(cx + cp * x - sp * y, cy + sp * x + cp * y);
  };
  auto deriv = [&](double t) {
    const double x = -rx * std::sin(t), y = ry * std::cos(t);
    return QPointF(cp * x - sp * y, sp * x + cp * y);
  };
  const QPointF start = point(theta1);
  // Without a forced move the arc is joined to the current point by a line, left out when the two
  // already meet so that no tiny segment appears.
  if (moveFirst || path_.elementCount() == 0) {
    moveTo(start.x(), start.y());
  } else if (len(path_.currentPosition() - start) > 1e-12) {
    path_.lineTo(start);
  }
  // A sweep past kMaxArcTurns whole turns is drawn as that many turns (or one more, so the
  // parity of its turns and with it an even-odd fill stays) and its remainder: the same
  // outline, ending where it would have, in a bounded number of pieces. One that is not a
  // number (or infinite) ends at its start.
  if (!std::isfinite(dtheta)) dtheta = 0;
  const double turn = 2 * kPi, turns = std::floor(std::abs(dtheta) / turn);
  if (turns > kMaxArcTurns) {
    // Keeps odd counts odd and even counts even: a sweep of 100.25 turns is drawn as 64.25, and
    // one of 101.25 as 65.25.
    const double kept = kMaxArcTurns + (std::fmod(turns, 2) == std::fmod(kMaxArcTurns, 2) ? 0 : 1);
    dtheta = std::copysign(kept * turn + std::fmod(std::abs(dtheta), turn), dtheta);
  }
  // Eighth-turn pieces keep the cubic within a few millionths of the radius.
  const int n = std::max(1, int(std::ceil(std::abs(dtheta) / (kPi / 4) - 1e-9)));
  // A full turn gives n = 8 and a step of pi / 4. The 1e-9 taken off above stops rounding from
  // adding a ninth piece.
  const double step = dtheta / n;
  // Handle length, as a fraction of the derivative, that makes a cubic follow an arc of this step;
  // about 0.265 for an eighth turn. It is negative for a negative step, which points the handles
  // along the reversed sweep.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    const double a = theta1 + step * i, b = a + step;
    const QPointF p0 = point(a), p3 = point(b);
    path_.cubicTo(p0 + deriv(a) * k, p3 - deriv(b) * k, p3);
  }
  syncContours();
}

// Angles are in radians, with 0 at the middle of the oval's right edge.
void Path::arcTo(const Rect& oval, double startAngle, double sweepAngle, bool forceMoveTo) {
  const Offset c = oval.center();
  appendArcSegments(c.dx, c.dy, oval.width() / 2, oval.height() / 2, 0, startAngle, sweepAngle,
                    forceMoveTo);
}

void Path::addArc(const Rect& oval, double startAngle, double sweepAngle) {
  arcTo(oval, startAngle, sweepAngle, true);
}

// Unlike the angles of arcTo, rotation is in degrees. A radius of nearly zero, or an end point at
// the current point, turns the arc into a plain line.
void Path::arcToPoint(Offset arcEnd, Radius radius, double rotation, bool largeArc, bool clockwise) {
  ensureStart();
  const QPointF p0 = path_.currentPosition();
  const double x2 = arcEnd.dx, y2 = arcEnd.dy;
  double rx = std::abs(radius.x), ry = std::abs(radius.y);
  if (rx < 1e-12 || ry < 1e-12 || (std::abs(p0.x() - x2) < 1e-12 && std::abs(p0.y() - y2) < 1e-12)) {
    lineTo(x2, y2);
    return;
  }
  // Endpoint to centre parameterisation of an elliptical arc.
  const double phi = rotation * kPi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  // Half the chord between the end points, next rotated into the ellipse's own axes, where the
  // tilt drops out of the equations.
  const double dx = (p0.x() - x2) / 2, dy = (p0.y() - y2) / 2;
  const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // Above 1 the radii are too small to reach both end points, so both grow by the same factor
  // until the ellipse just spans them. A chord of 4 with radii of 1 gives lambda = 4, and radii of
  // 2.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s, ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After the scaling above num should be 0 but may round to slightly less; the clamp keeps the
  // square root from giving NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses pass through both points, and the sign picks the centre. From (0, 0) to (6, 0)
  // with radius 5, coef is 4/3; a small clockwise arc keeps it positive and gets the centre (3,
  // 4), a large clockwise one gets (3, -4).
  if (largeArc == clockwise) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cp * cxp - sp * cyp + (p0.x() + x2) / 2;
  const double cy = sp * cxp + cp * cyp + (p0.y() + y2) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dtheta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 returns the shorter way round, so a sweep against the requested direction is swapped for
  // the rest of the turn: -90 degrees becomes 270 when clockwise is asked for.
  if (clockwise && dtheta < 0) dtheta += 2 * kPi;
  if (!clockwise && dtheta > 0) dtheta -= 2 * kPi;
  appendArcSegments(cx, cy, rx, ry, phi, theta1, dtheta, false);
  // Land exactly on the requested end point.
  if (path_.elementCount() > 0) path_.setElementPositionAt(path_.elementCount() - 1, x2, y2);
}

void Path::relativeArcToPoint(Offset d, Radius radius, double rotation, bool largeArc, bool clockwise) {
  arcToPoint(currentPoint() + d, radius, rotation, largeArc, clockwise);
}

void Path::addRect(const Rect& r) {
  moveTo(r.left, r.top);
  // Writing to path_ directly is enough here, since moveTo has supplied the start and close()
  // syncs the contours.
  path_.lineTo(r.right, r.top);
  path_.lineTo(r.right, r.bottom);
  path_.lineTo(r.left, r.bottom);
  close();
}

void Path::addOval(const Rect& r) {
  const Offset c = r.center();
  appendArcSegments(c.dx, c.dy, r.width() / 2, r.height() / 2, 0, 0, 2 * kPi, true);
  close();
}

void Path::addRRect(const RRect& rr) {
  if (rr.isRect()) {
    addRect(rr.rect);
    return;
  }
  const Rect& r = rr.rect;
  // Adds a quarter turn around a corner's centre, which lies one radius in from both edges. The
  // outline runs from the top edge through right, bottom and left, so the start angles go -90, 0,
  // 90 and 180 degrees.
  auto corner = [&](Radius rad, double cx, double cy, double a0) {
    if (rad.x <= 0 || rad.y <= 0) {
      const QPointF p(cx + (rad.x > 0 ? 0 : 0), cy);
      path_.lineTo(p);
      return;
    }
    appendArcSegments(cx, cy, rad.x, rad.y, 0, a0, kPi / 2, false);
  };
  moveTo(r.left + rr.tl.x, r.top);
  path_.lineTo(r.right - rr.tr.x, r.top);
  if (rr.tr.x > 0 && rr.tr.y > 0) corner(rr.tr, r.right - rr.tr.x, r.top + rr.tr.y, -kPi / 2);
  else path_.lineTo(r.right, r.top);
  path_.lineTo(r.right, r.bottom - rr.br.y);
  if (rr.br.x > 0 && rr.br.y > 0) corner(rr.br, r.right - rr.br.x, r.bottom - rr.br.y, 0);
  else path_.lineTo(r.right, r.bottom);
  path_.lineTo(r.left + rr.bl.x, r.bottom);
  if (rr.bl.x > 0 && rr.bl.y > 0) corner(rr.bl, r.left + rr.bl.x, r.bottom - rr.bl.y, kPi / 2);
  else path_.lineTo(r.left, r.bottom);
  path_.lineTo(r.left, r.top + rr.tl.y);
  if (rr.tl.x > 0 && rr.tl.y > 0) corner(rr.tl, r.left + rr.tl.x, r.top + rr.tl.y, kPi);
  else path_.lineTo(r.left, r.top);
  syncContours();
  close();
}

// An empty list leaves the path untouched.
void Path::addPolygon(const std::vector<Offset>& points, bool closePolygon) {
  if (points.empty()) return;
  moveTo(points[0].dx, points[0].dy);
  for (std::size_t i = 1; i < points.size(); ++i) path_.lineTo(points[i].toQt());
  syncContours();
  if (closePolygon) close();
}

namespace {
QTransform placement(Offset offset, const Matrix4* matrix) {
  QTransform t = matrix ? matrix->toQt() : QTransform();
  // Qt applies the left factor first, so the offset is not affected by the matrix: with a scale of
  // 2 and an offset of (10, 0), the point (3, 0) lands at 16, not 26.
  return t * QTransform::fromTranslate(offset.dx, offset.dy);
}
}  // namespace

// Re-emits another path's elements through our own operations so closed flags stay exact.
static void replay(Path& into, const QPainterPath& q, const std::vector<bool>& closedFlags, bool connectFirst) {
  int contour = -1;
  bool first = true;
  auto endContour = [&] {
    // close() acts on the last contour of the target, so this has to run before the next move is
    // emitted, and once more after the loop for the final contour.
    if (contour >= 0 && contour < int(closedFlags.size()) && closedFlags[contour]) into.close();
  };
  for (int i = 0; i < q.elementCount(); ++i) {
    const auto e = q.elementAt(i);
    if (e.isMoveTo()) {
      endContour();
      ++contour;
      // Only the first contour can be joined on by a line; later ones keep their own moves. With
      // nothing to join to, the first is moved to as well.
      if (first && connectFirst && !into.isEmpty()) into.lineTo(e.x, e.y);
      else into.moveTo(e.x, e.y);
      first = false;
    } else if (e.isLineTo()) {
      into.lineTo(e.x, e.y);
    } else if (e.isCurveTo() && i + 2 < q.elementCount()) {
      // A curve takes up three elements, its two control points and its end, of which only the
      // first is typed as a curve. The index skips the other two.
      const auto c2 = q.elementAt(i + 1), p = q.elementAt(i + 2);
      into.cubicTo(e.x, e.y, c2.x, c2.y, p.x, p.y);
      i += 2;
    }
  }
  endContour();
}

void Path::addPath(const Path& other, Offset offset, const Matrix4* matrix) {
  // Only geometry and closed flags come over; this path keeps its own fill type.
  replay(*this, placement(offset, matrix).map(other.path_), other.closed_, false);
}

void Path::extendWithPath(const Path& other, Offset offset, const Matrix4* matrix) {
  replay(*this, placement(offset, matrix).map(other.path_), other.closed_, true);
}

void Path::close() {
  if (path_.elementCount() == 0) return;
  // May append a line back to the contour's start. The flag is set after the sync, when closed_ is
  // sure to have an entry for this contour.
  path_.closeSubpath();
  syncContours();
  if (!closed_.empty()) closed_.back() = true;
}

void Path::reset() {
  // Saved because assigning a fresh Path would overwrite it.
  const PathFillType ft = fillType_;
  *this = Path();
  setFillType(ft);
}

Rect Path::getBounds() const {
  if (path_.elementCount() == 0) return Rect();
  // This is the box of the curves themselves, not of their control points.
  return Rect::fromQt(path_.boundingRect());
}

bool Path::contains(Offset point) const { return path_.contains(point.toQt()); }

Path Path::shift(Offset offset) const { return transform(QTransform::fromTranslate(offset.dx, offset.dy)); }

Path Path::transform(const Matrix4& matrix) const { return transform(matrix.toQt()); }

Path Path::transform(const QTransform& matrix) const {
  Path r(matrix.map(path_));
  r.setFillType(fillType_);
  // The constructor flagged the mapped contours open, so the flags are copied by position, as far
  // as both lists reach.
  for (std::size_t i = 0; i < r.closed_.size() && i < closed_.size(); ++i) r.closed_[i] = closed_[i];
  return r;
}

Path Path::combine(PathOperation op, const Path& a, const Path& b) {
  QPainterPath qa = a.path_, qb = b.path_;
  QPainterPath out;
  switch (op) {
    case PathOperation::difference: out = qa.subtracted(qb); break;
    case PathOperation::intersect: out = qa.intersected(qb); break;
    case PathOperation::union_: out = qa.united(qb); break;
    // Exclusive or is built from what lies only in the first path joined with what lies only in
    // the second.
    case PathOperation::xor_: out = qa.subtracted(qb).united(qb.subtracted(qa)); break;
    case PathOperation::reverseDifference: out = qb.subtracted(qa); break;
  }
  out = out.simplified();
  Path r(out);
  std::fill(r.closed_.begin(), r.closed_.end(), true);  // boolean results are regions
  return r;
}

// ---- metrics ----

PathMetrics Path::computeMetrics(bool forceClosed) const {
  PathMetrics result;
  PathMetric current;
  int contour = -1;
  QPointF start, last;
  // Ends the contour being gathered, run at each move and after the last element. A closed contour
  // whose end misses its start gets the missing line as a segment, so its length counts. Contours
  // without length are dropped, so index_ numbers the kept ones.
  auto finish = [&] {
    if (contour < 0) return;
    const bool isClosed = forceClosed || (contour < int(closed_.size()) && closed_[contour]);
    if (isClosed && len(last - start) > 1e-12) {
      PathMetric::Segment s;
      s.kind = 1, s.p[0] = last, s.p[1] = start;
      s.length = len(start - last);
      s.startDistance = current.length_;
      current.length_ += s.length;
      current.segments_.push_back(std::move(s));
    }
    if (current.length_ > 0) {
      current.closed_ = isClosed;
      current.index_ = int(result.metrics_.size());
      result.metrics_.push_back(std::move(current));
    }
    current = PathMetric();
  };
  for (int i = 0; i < path_.elementCount(); ++i) {
    const auto e = path_.elementAt(i);
    if (e.isMoveTo()) {
      finish();
      ++contour;
      start = last = QPointF(e.x, e.y);
    } else if (e.isLineTo()) {
      const QPointF p(e.x, e.y);
      const double l = len(p - last);
      if (l > 1e-12) {
        PathMetric::Segment s;
        // startDistance takes the length before it grows, so segments lie end to end in rising
        // order, which the binary search in getTangentForOffset relies on.
        s.kind = 1, s.p[0] = last, s.p[1] = p, s.length = l, s.startDistance = current.length_;
        current.length_ += l;
        current.segments_.push_back(std::move(s));
      }
      last = p;
    } else if (e.isCurveTo() && i + 2 < path_.elementCount()) {
      PathMetric::Segment s;
      s.kind = 3;
      s.p[0] = last;
      s.p[1] = QPointF(e.x, e.y);
      s.p[2] = QPointF(path_.elementAt(i + 1).x, path_.elementAt(i + 1).y);
      s.p[3] = QPointF(path_.elementAt(i + 2).x, path_.elementAt(i + 2).y);
      i += 2;
      // The control polygon is never shorter than the curve, so it serves as a cheap estimate of
      // how finely to sample.
      const double hull = len(s.p[1] - s.p[0]) + len(s.p[2] - s.p[1]) + len(s.p[3] - s.p[2]);
      // Clamped before it becomes an int: a hull of far-apart points (or of infinities) is
      // past what an int holds, and NaN takes the fewest steps.
      const double steps = std::ceil(hull * 16);
      // Sixteen steps a unit, held between 64 and 8192: a hull of 2 asks for 32 and gets 64, one
      // of 10 gets 160, and one of 1000 asks for 16000 and gets 8192.
      const int n = steps >= 8192 ? 8192 : steps > 64 ? int(steps) : 64;
      double acc = 0;
      QPointF prev = s.p[0];
      s.table.reserve(n + 1);
      // Pairs of parameter and distance from the segment's start. Distances never fall from one
      // entry to the next, so tAt can search them.
      s.table.emplace_back(0.0, 0.0);
      for (int k = 1; k <= n; ++k) {
        const double t = double(k) / n;
        const QPointF q = cubicAt(s.p, t);
        acc += len(q - prev);
        prev = q;
        s.table.emplace_back(t, acc);
      }
      s.length = acc;
      last = s.p[3];
      if (acc > 1e-12) {
        s.startDistance = current.length_;
        current.length_ += acc;
        current.segments_.push_back(std::move(s));
      }
    }
  }
  finish();
  return result;
}

// Turns a distance within a segment into its curve parameter, since equal parameter steps on a
// cubic do not cover equal lengths. It interpolates between neighbouring samples: between (0.50,
// 10.0) and (0.51, 10.2), a distance of 10.05 gives 0.5025.
double PathMetric::tAt(const Segment& s, double d) const {
  if (s.kind == 1) return s.length > 0 ? std::clamp(d / s.length, 0.0, 1.0) : 0.0;
  auto it = std::lower_bound(s.table.begin(), s.table.end(), d,
                             [](const std::pair<double, double>& e, double v) { return e.second < v; });
  if (it == s.table.begin()) return 0;
  if (it == s.table.end()) return 1;
  const auto& hi = *it;
  const auto& lo = *(it - 1);
  const double span = hi.second - lo.second;
  return span > 0 ? lo.first + (hi.first - lo.first) * (d - lo.second) / span : lo.first;
}

std::optional<Tangent> PathMetric::getTangentForOffset(double distance) const {
  if (segments_.empty()) return std::nullopt;
  // Distances outside the contour give the tangent at its nearer end.
  const double d = std::clamp(distance, 0.0, length_);
  // Finds the first segment starting beyond d and steps back one. On a joint the later segment
  // wins: with lengths 10 and 5, a distance of 10 is the start of the second.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), d,
                             [](double v, const Segment& s) { return v < s.startDistance; });
  const Segment& s = it == segments_.begin() ? segments_.front() : *(it - 1);
  const double t = tAt(s, d - s.startDistance);
  QPointF pos, dir;
  if (s.kind == 1) {
    pos = lerp(s.p[0], s.p[1], t);
    dir = s.p[1] - s.p[0];
  } else {
    pos = cubicAt(s.p, t);
    dir = cubicDerivative(s.p, t);
    // Where the derivative vanishes, the direction comes from the next control point along, and
    // failing that from the chord.
    if (len(dir) < 1e-12) dir = t < 0.5 ? s.p[2] - s.p[0] : s.p[3] - s.p[1];
    if (len(dir) < 1e-12) dir = s.p[3] - s.p[0];
  }
  const double l = len(dir);
  Tangent tg;
  tg.position = Offset::fromQt(pos);
  tg.vector = l > 0 ? Offset(dir.x() / l, dir.y() / l) : Offset(1, 0);
  return tg;
}

Path PathMetric::extractPath(double start, double end, bool startWithMoveTo) const {
  Path out;
  start = std::max(0.0, start);
  end = std::min(length_, end);
  // The negated test also returns an empty path for a NaN bound or a range that the clamping left
  // empty.
  if (!(start < end) || segments_.empty()) return out;
  bool first = true;
  for (const Segment& s : segments_) {
    const double s0 = s.startDistance, s1 = s.startDistance + s.length;
    if (s1 < start || s0 > end) continue;
    // A segment that merely touches the start of the range would add a piece without length: for
    // 10 to 15, a segment covering 0 to 10 is skipped.
    if (s1 == start && s.length > 0 && s1 < end) continue;
    const double t0 = tAt(s, std::max(start, s0) - s0);
    const double t1 = tAt(s, std::min(end, s1) - s0);
    QPointF piece[4];
    if (s.kind == 1) {
      piece[0] = lerp(s.p[0], s.p[1], t0);
      piece[3] = lerp(s.p[0], s.p[1], t1);
    } else {
      QPointF left[4], right[4], l2[4], r2[4];
      splitCubic(s.p, t1, left, right);
      // The left half runs over its own 0 to 1, so t0 must be rescaled: cutting 0.25 to 0.75
      // splits at 0.75 first and then at 0.25 / 0.75 = 1/3.
      splitCubic(left, t1 > 0 ? t0 / t1 : 0, l2, r2);
      std::copy(r2, r2 + 4, piece);
    }
    if (first) {
      if (startWithMoveTo || out.isEmpty()) out.moveTo(piece[0].x(), piece[0].y());
      else out.lineTo(piece[0].x(), piece[0].y());
      first = false;
    }
    // Later pieces start where the last one ended, so only their remaining points are added. The
    // result is left open, even when the range covers the whole of a closed contour.
    if (s.kind == 1) out.lineTo(piece[3].x(), piece[3].y());
    else out.cubicTo(piece[1].x(), piece[1].y(), piece[2].x(), piece[2].y(), piece[3].x(), piece[3].y());
  }
  return out;
}

}  // namespace toolkit
