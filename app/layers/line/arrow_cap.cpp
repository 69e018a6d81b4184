/*
 * Draws line end caps and builds the filled tapered arrow. drawArrowCap needs just a tip and a
 * direction. buildTaperedArrowPath runs a chain: sampleCountFor picks a count, sampleBaseCurve
 * spaces samples by arc length, sampleAt cuts the shaft at the head's notch and curvatureAt limits
 * its width in bends; shaft and head then become two contours of one path. The distance stored in
 * the samples ties these steps together, so samples must stay in rising order.
 */
#include "app/layers/line/arrow_cap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

// Indexed by the enum's value in both directions, so the order must match ArrowCap.
constexpr std::array<const char*, 6> kCapNames{"none", "triangle", "openV", "dot", "square", "triangleNode"};

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double norm(Point a) { return std::hypot(a.x, a.y); }
Point normalOf(Point u) { return {-u.y, u.x}; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
toolkit::Offset off(Point p) { return {p.x, p.y}; }

toolkit::Path polygon(const std::vector<Point>& points) {
  toolkit::Path path;
  path.moveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  path.close();
  return path;
}

// Twice the polygon's signed area.
double signedArea(const std::vector<Point>& points) {
  // The sign gives the turning direction: the unit square (0,0), (1,0), (1,1), (0,1) sums to 2,
  // and the same points reversed to -2.
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) sum += cross(points[i], points[(i + 1) % points.size()]);
  return sum;
}

void addContour(toolkit::Path& path, const std::vector<Point>& points) {
  path.addPath(polygon(points), toolkit::Offset{0, 0});
}

}  // namespace

const char* arrowCapName(ArrowCap cap) { return kCapNames[static_cast<std::size_t>(cap)]; }

std::optional<ArrowCap> arrowCapFromName(const std::string& name) {
  for (std::size_t i = 0; i < kCapNames.size(); ++i) {
    if (name == kCapNames[i]) return static_cast<ArrowCap>(i);
  }
  return std::nullopt;
}

std::string toString(ArrowCap cap) { return std::string("ArrowCap.") + arrowCapName(cap); }

// The distance from the tip to the cap's farthest corner: a triangle of length 4 and width 6
// reaches hypot(4, 3) = 5. Square, dot and triangleNode are centred on the tip, so half their size
// counts.
double arrowCapReach(ArrowCap cap, double length, double width) {
  switch (cap) {
    case ArrowCap::none:
      return 0;
    case ArrowCap::triangle:
    case ArrowCap::openV:
      return std::hypot(length, width / 2);
    case ArrowCap::dot:
    case ArrowCap::triangleNode:
      return length / 2;
    case ArrowCap::square:
      return length / 2 * std::numbers::sqrt2;
  }
  return 0;
}

void drawArrowCap(toolkit::Canvas& canvas, ArrowCap cap, toolkit::Color color, Point tip, Point direction,
                  double length, double lineWidth, double width) {
  // Written as !(length > 0) so that NaN is turned away too; the direction test below works the
  // same way.
  if (cap == ArrowCap::none || !(length > 0) || !std::isfinite(length)) return;
  const double d = norm(direction);
  if (!(d >= 0.0001) || !std::isfinite(d) || !finite(tip)) return;
  const Point u = mul(direction, 1 / d);
  const Point n = normalOf(u);
  const double h = length / 2;
  toolkit::Paint fill(color);
  switch (cap) {
    case ArrowCap::none:
      return;
    case ArrowCap::triangle: {
      if (!std::isfinite(width)) return;
      const Point base = add(tip, mul(u, length));
      canvas.drawPath(polygon({tip, add(base, mul(n, width / 2)), sub(base, mul(n, width / 2))}), fill);
      return;
    }
    case ArrowCap::openV: {
      if (!std::isfinite(width) || !std::isfinite(lineWidth)) return;
      const Point base = add(tip, mul(u, length));
      toolkit::Paint stroke(color);
      stroke.style = toolkit::PaintingStyle::stroke;
      stroke.strokeWidth = lineWidth;
      stroke.strokeCap = toolkit::StrokeCap::round;
      stroke.strokeJoin = toolkit::StrokeJoin::round;
      canvas.drawLine(off(tip), off(add(base, mul(n, width / 2))), stroke);
      canvas.drawLine(off(tip), off(sub(base, mul(n, width / 2))), stroke);
      return;
    }
    case ArrowCap::dot:
      canvas.drawCircle(off(tip), h, fill);
      return;
    case ArrowCap::square: {
      // The corners are listed around the edge; another order would make the outline cross itself.
      const Point hu = mul(u, h), hn = mul(n, h);
      canvas.drawPath(polygon({add(add(tip, hu), hn), sub(add(tip, hu), hn), sub(sub(tip, hu), hn),
                               add(sub(tip, hu), hn)}),
                      fill);
      return;
    }
    case ArrowCap::triangleNode: {
      // The corners lie on a circle of radius h around the tip, at 0, 120 and 240 degrees from u
      // (cosine -0.5, sine s), so one corner points back into the line.
      const double s = std::sqrt(3.0) / 2;
      canvas.drawPath(polygon({add(tip, mul(u, h)), add(tip, mul(add(mul(u, -0.5), mul(n, s)), h)),
                               add(tip, mul(sub(mul(u, -0.5), mul(n, s)), h))}),
                      fill);
      return;
    }
  }
}

std::vector<CurveSample> sampleBaseCurve(Point start, Point end, std::optional<Point> control, int count) {
  std::vector<CurveSample> out;
  if (count < 2) return out;
  if (!control) {
    const Point v = sub(end, start);
    const double len = norm(v);
    if (!(len >= 0.001) || !std::isfinite(len)) return out;
    const Point tangent = mul(v, 1 / len);
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
      const double f = static_cast<double>(i) / (count - 1);
      out.push_back({add(start, mul(v, f)), tangent, f * len});
    }
    return out;
  }
  const Point c = *control;
  auto at = [&](double t) {
    const double s = 1 - t;
    return add(add(mul(start, s * s), mul(c, 2 * s * t)), mul(end, t * t));
  };
  auto derivative = [&](double t) { return add(mul(sub(c, start), 2 * (1 - t)), mul(sub(end, c), 2 * t)); };
  constexpr int kSteps = 200;
  // cum[i] is the summed chord length up to t = i / 200, which stands in for the arc length of the
  // quadratic.
  std::array<double, kSteps + 1> cum{};
  Point previous = at(0);
  for (int i = 1; i <= kSteps; ++i) {
    const Point p = at(static_cast<double>(i) / kSteps);
    cum[i] = cum[i - 1] + norm(sub(p, previous));
    previous = p;
  }
  const double total = cum[kSteps];
  if (!(total >= 0.001) || !std::isfinite(total)) return out;
  out.reserve(count);
  int k = 0;
  for (int j = 0; j < count; ++j) {
    // Turns an even distance back into t. Targets rise with j, so k moves on from where it stood.
    // If the target lies halfway between cum[50] and cum[51], then f = 0.5 and t = 50.5 / 200 =
    // 0.2525.
    const double target = static_cast<double>(j) / (count - 1) * total;
    while (k + 1 <= kSteps && cum[k + 1] < target) ++k;
    const double segment = k < kSteps ? cum[k + 1] - cum[k] : 0;
    const double f = segment >= 0.0001 ? std::clamp((target - cum[k]) / segment, 0.0, 1.0) : 0;
    const double t = (k + f) / kSteps;
    const Point b = derivative(t);
    const double bl = norm(b);
    // The derivative is zero at an end that coincides with the control point; the fallback avoids
    // dividing by zero and keeps the tangent a unit vector.
    out.push_back({at(t), bl >= 0.0001 ? mul(b, 1 / bl) : Point{1, 0}, target});
  }
  return out;
}

namespace arrow_detail {

int sampleCountFor(Point start, Point end, std::optional<Point> control) {
  if (!control) return 96;
  const Point a = sub(*control, start), b = sub(end, *control);
  const double la = norm(a), lb = norm(b);
  if (!(la >= 0.000001) || !(lb >= 0.000001)) return 96;
  // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp. A right
  // angle between the legs yields (0.5 + 1) * 96 = 144 samples, a full reversal 192.
  const double theta = std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0));
  if (!std::isfinite(theta)) return 96;
  return std::clamp(static_cast<int>(std::lround((theta / std::numbers::pi + 1) * 96)), 96, 288);
}

// Needs a non-empty list in rising distance; distances outside it return the first or last sample.
// Blended tangents are shorter than 1, so they are rescaled, or a's is kept when opposite ones
// cancel.
CurveSample sampleAt(const std::vector<CurveSample>& samples, double s) {
  if (s <= samples.front().distance) return samples.front();
  if (s >= samples.back().distance) return samples.back();
  std::size_t i = 1;
  while (i < samples.size() && samples[i].distance < s) ++i;
  const CurveSample& a = samples[i - 1];
  const CurveSample& b = samples[i];
  const double span = b.distance - a.distance;
  const double f = span >= 0.0001 ? (s - a.distance) / span : 0;
  const Point tangent = add(a.tangent, mul(sub(b.tangent, a.tangent), f));
  const double tl = norm(tangent);
  return {add(a.point, mul(sub(b.point, a.point), f)), tl >= 0.0001 ? mul(tangent, 1 / tl) : a.tangent, s};
}

// The unsigned angle between the neighbours' tangents over the distance between them: 0.2 radians
// across 10 units gives 0.02, a bend of radius 50.
double curvatureAt(const std::vector<CurveSample>& samples, std::size_t index) {
  if (index == 0 || index + 1 >= samples.size()) return 0;
  const CurveSample& a = samples[index - 1];
  const CurveSample& b = samples[index + 1];
  const double delta = b.distance - a.distance;
  if (delta < 0.000000001) return 0;
  return std::atan2(std::abs(cross(a.tangent, b.tangent)), dot(a.tangent, b.tangent)) / delta;
}

}  // namespace arrow_detail

std::optional<toolkit::Path> buildTaperedArrowPath(Point start, Point end, std::optional<Point> control,
                                                   double headLength, double headWidth, double strokeWidth,
                                                   double taper) {
  const double L = headLength, W = headWidth, w = strokeWidth;
  if (!(w > 0) || !(L > 0) || !(W > 0) || !(W >= w)) return std::nullopt;
  // Infinite sizes pass the comparisons above, so they need their own test.
  if (!std::isfinite(L) || !std::isfinite(W) || !std::isfinite(w)) return std::nullopt;
  const auto samples = sampleBaseCurve(start, end, control, arrow_detail::sampleCountFor(start, end, control));
  if (samples.size() < 2) return std::nullopt;
  const double total = samples.back().distance;
  if (total < 1.5 * L) return std::nullopt;

  const Point t = samples.back().tangent;
  const Point n = normalOf(t);
  // Tip, one rear corner, notch, other rear corner. With L = 10 the corners lie 10 behind the tip
  // and the notch 6.2.
  const std::vector<Point> head{end, sub(sub(end, mul(t, L)), mul(n, W / 2)), sub(end, mul(t, 0.62 * L)),
                                add(sub(end, mul(t, L)), mul(n, W / 2))};

  const double shaftEnd = total - 0.62 * L;
  if (shaftEnd <= 0.001) return std::nullopt;
  // At the notch's depth the head's sides are 0.62 * W / 2 = 0.31 * W from the axis; 0.9 of that
  // keeps the shaft's end inside the head. W = 20 and w = 12 give min(6, 5.58) = 5.58.
  const double maxHalf = std::min(w / 2, W * 0.31 * 0.9);
  const double k = std::isfinite(taper) ? std::clamp(taper, 0.0, 1.0) : 0.0;
  // Taper 0 keeps one width throughout; taper 1 starts the tail at 12% of maxHalf.
  const double minHalf = (1 - 0.88 * k) * maxHalf;

  std::vector<CurveSample> shaft;
  for (const auto& s : samples) {
    // Strictly less, so the exact cut added after the loop does not repeat a sample.
    if (!(s.distance < shaftEnd)) break;
    shaft.push_back(s);
  }
  shaft.push_back(arrow_detail::sampleAt(samples, shaftEnd));

  std::vector<double> half(shaft.size());
  for (std::size_t i = 0; i < shaft.size(); ++i) {
    const double r = std::clamp(shaft[i].distance / shaftEnd, 0.0, 1.0);
    half[i] = minHalf + std::pow(r, 1.6) * (maxHalf - minHalf);
    const double c = arrow_detail::curvatureAt(shaft, i);
    // Offsetting past the bend's centre would fold the inner edge over itself, so the half width
    // stays at 92% of the radius: c = 0.1 allows 9.2.
    if (c > 0) half[i] = std::min(half[i], 0.92 / c);
  }

  std::vector<Point> outline;
  outline.reserve(shaft.size() * 2 + 7);
  for (std::size_t i = 0; i < shaft.size(); ++i) {
    outline.push_back(add(shaft[i].point, mul(normalOf(shaft[i].tangent), half[i])));
  }
  for (std::size_t i = shaft.size(); i-- > 0;) {
    outline.push_back(sub(shaft[i].point, mul(normalOf(shaft[i].tangent), half[i])));
  }
  const Point p0 = shaft[0].point, t0 = shaft[0].tangent, n0 = normalOf(t0);
  // Rounds the tail from the last outline point back to the first. Angles 0 and pi would repeat
  // those two points, so j runs from 1 to 7; j = 4 lies straight behind the start.
  for (int j = 1; j <= 7; ++j) {
    const double a = j * std::numbers::pi / 8;
    outline.push_back(sub(p0, mul(add(mul(n0, std::cos(a)), mul(t0, std::sin(a))), half[0])));
  }

  toolkit::Path path;
  addContour(path, outline);
  std::vector<Point> headContour = head;
  // Shaft and head overlap, and under non-zero fill opposite turns would cancel there and leave a
  // hole.
  if (signedArea(headContour) * signedArea(outline) < 0) std::reverse(headContour.begin(), headContour.end());
  addContour(path, headContour);
  return path;
}

}  // namespace kestrune
