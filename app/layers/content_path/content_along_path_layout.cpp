/*
 * Turns a path and its spacing options into placed copies and the rectangle around their turned
 * boxes. The path is screened first and its first contour measured; the offsets then cut that
 * length down to a stretch from start to end, and distancesAlong picks the distances at which the
 * contour is asked for a position and a direction. measureContentAlongPathBounds runs the same
 * layout and turns to other rectangles when it comes back empty. No state is kept between calls.
 */
#include "app/layers/content_path/content_along_path_layout.h"

#include <algorithm>
#include <cmath>

#include "app/core/held_number.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

namespace {

constexpr double kEndTolerance = 0.001;
constexpr double kMinSpacing = 0.001;
constexpr double kMinScale = 0.0001;

double numberOrZero(double v) { return std::isnan(v) ? 0.0 : v; }

bool isFinitePoint(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// True when every anchor and handle has finite coordinates: a path with any other has no
// length to place copies on.
bool isFinitePath(const VectorPath& path) {
  return std::all_of(path.anchors.begin(), path.anchors.end(), [](const PathAnchor& a) {
    return isFinitePoint(a.position) && (!a.inHandle || isFinitePoint(*a.inHandle)) &&
           (!a.outHandle || isFinitePoint(*a.outHandle));
  });
}

// The distances along a contour of length L at which copies sit.
std::vector<double> distancesAlong(const ContentPathLayoutArgs& args, double start, double end) {
  std::vector<double> out;
  if (args.mode == ContentSpacingMode::spacing) {
    // NaN fails this comparison too and takes the step of 1; a step of 0 would stack copies on the
    // start until the cap.
    const double step = args.spacingPx > kMinSpacing ? args.spacingPx : 1.0;
    // Each distance from the start by multiplication, so rounding does not add up over many
    // copies; the tolerance lets a copy land exactly on the end.
    for (int i = 0; i < kMaxContentCopies; ++i) {
      const double d = start + i * step;
      // Negated so that a NaN distance also ends the loop.
      if (!(d <= end + kEndTolerance)) break;
      out.push_back(d);
    }
    return out;
  }
  const int n = std::clamp(args.count, 1, kMaxContentCopies);
  // One copy leaves no gaps, and n - 1 would divide by 0 below, so it takes the middle: 10 to 70
  // gives 40.
  if (n == 1) return {start + (end - start) / 2};
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(start + i * (end - start) / (n - 1));
  return out;
}

}  // namespace

const char* contentSpacingModeName(ContentSpacingMode mode) {
  return mode == ContentSpacingMode::spacing ? "spacing" : "count";
}

std::optional<ContentSpacingMode> contentSpacingModeFromName(const std::string& name) {
  if (name == "count") return ContentSpacingMode::count;
  if (name == "spacing") return ContentSpacingMode::spacing;
  return std::nullopt;
}

ContentPathLayout layoutContentAlongPath(const ContentPathLayoutArgs& args) {
  if (args.path.anchors.size() < 2 || !isFinitePath(args.path)) return {};
  const toolkit::PathMetrics metrics = args.path.toUiPath().computeMetrics();
  if (metrics.empty()) return {};
  const toolkit::PathMetric& contour = metrics[0];
  const double length = contour.length();
  if (!(length > 0) || !std::isfinite(length)) return {};

  const double start = heldOrLow(numberOrZero(args.startOffset), 0, length);
  // NaN has to become 0 before the subtraction, or it would spread into end.
  const double end = heldOrLow(length - numberOrZero(args.endOffset), 0, length);
  // Equal ends pass: offsets of 50 and 50 on a length of 100 still place copies at 50.
  if (end - start < 0) return {};

  const double scale = args.itemScale > 0 ? args.itemScale : kMinScale;
  const double hw = args.templateSize.width / 2 * scale;
  const double hh = args.templateSize.height / 2 * scale;
  const double k = numberOrZero(args.perpendicularOffset);

  ContentPathLayout layout;
  std::vector<Point> corners;
  for (const double distance : distancesAlong(args, start, end)) {
    // In spacing mode a distance may pass the end by up to kEndTolerance, so it is held to the
    // contour again.
    const std::optional<toolkit::Tangent> tangent = contour.getTangentForOffset(heldOrLow(distance, 0, length));
    if (!tangent) continue;
    const double vx = tangent->vector.dx, vy = tangent->vector.dy;
    Point p{tangent->position.dx, tangent->position.dy};
    const double rotation = args.followPath ? std::atan2(vy, vx) : 0.0;
    const double norm = std::hypot(vx, vy);
    // (-vy, vx) is the direction turned a quarter, and dividing by norm makes k a true distance:
    // direction (1, 0) with k = 10 moves p by (0, 10). The guard avoids dividing by a vanishing
    // vector.
    if (k != 0 && norm > 0.000001) {
      p.x += k * -vy / norm;
      p.y += k * vx / norm;
    }
    layout.copies.push_back(PlacedCopy{p, rotation, scale});
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Corners turn about the item's centre before moving to p.
    for (const double x : {-hw, hw}) {
      for (const double y : {-hh, hh}) corners.push_back({x * c - y * s + p.x, x * s + y * c + p.y});
    }
  }
  if (layout.copies.empty()) return {};
  layout.bounds = boundsOfPoints(corners);
  return layout;
}

Rect measureContentAlongPathBounds(const ContentPathLayoutArgs& args) {
  const ContentPathLayout layout = layoutContentAlongPath(args);
  if (!layout.isEmpty()) return layout.bounds;
  // An empty layout does not tell why it is empty, so coordinates that are not finite are sorted
  // out again before the path is measured.
  if (!isFinitePath(args.path)) return Rect{0, 0, 1, 1};
  const toolkit::Rect own = args.path.toUiPath().getBounds();
  if (!(own.width() > 0) || !(own.height() > 0)) return Rect{0, 0, 1, 1};
  return Rect{own.left, own.top, own.right, own.bottom};
}

}  // namespace kestrune
