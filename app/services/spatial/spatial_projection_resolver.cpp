/*
 * Turns a group's scene and camera settings into bounds, a drawing order and matrices for its
 * planes. Camera values and depths pass through clampUnit or clampedDepth before use, so
 * out-of-range numbers and not-a-number cannot reach the sort or the scale factors. Both matrix
 * builders scale about the point vanishingPointIn computes from the bounds, so the two must be
 * given the same bounds to agree on it.
 */
#include "app/services/spatial/spatial_projection_resolver.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrune {

namespace {

bool nonEmpty(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

// The total order of doubles on clamped depths (never not-a-number): -0 before +0.
bool depthBefore(double a, double b) {
  // Equal values reach the sign test only to separate the two zeros, which compare equal with ==.
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

}  // namespace

double clampedDepth(double x) {
  // Needed before the clamp, which would pass not-a-number through and leave the sort without a
  // consistent order.
  if (std::isnan(x)) return 0;
  return std::clamp(x, -1.0, 1.0);
}

double clampUnit(double x, double fallback) {
  if (std::isnan(x)) return fallback;
  return std::clamp(x, 0.0, 1.0);
}

Rect spatialProjectionBounds(const GroupLayer& group) {
  const auto& scene = group.fields().spatialScene;
  if (!scene) return group.bounds();
  for (const SpatialPlane& plane : scene->planes()) {
    if (plane.role() != SpatialPlaneRole::background) continue;
    for (const EditorLayerPtr& child : group.children()) {
      if (!child || child->id != plane.layerId()) continue;
      const Rect b = child->bounds();
      if (nonEmpty(b)) return b;
      break;  // only the first child of that id counts
    }
  }
  if (scene->depthWidth() > 0 && scene->depthHeight() > 0) {
    return Rect{0, 0, double(scene->depthWidth()), double(scene->depthHeight())};
  }
  return group.bounds();
}

// Sorts positions rather than planes, so the input stays untouched. Depths 3 and 1 both clamp to 1
// and are then told apart by order. The final comparison of positions is needed because std::sort
// does not keep equal elements in place.
std::vector<const SpatialPlane*> SpatialProjectionResolver::orderedPlanes(const std::vector<SpatialPlane>& planes) {
  std::vector<std::size_t> index(planes.size());
  std::iota(index.begin(), index.end(), 0);
  std::sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    const double za = clampedDepth(planes[a].z()), zb = clampedDepth(planes[b].z());
    if (depthBefore(za, zb)) return true;
    if (depthBefore(zb, za)) return false;
    if (planes[a].order() != planes[b].order()) return planes[a].order() < planes[b].order();
    return a < b;
  });
  std::vector<const SpatialPlane*> out;
  out.reserve(index.size());
  for (std::size_t i : index) out.push_back(&planes[i]);
  return out;
}

toolkit::Offset SpatialProjectionResolver::vanishingPointIn(const SpatialCamera& camera, const Rect& bounds) {
  return {bounds.left + bounds.width() * clampUnit(camera.vanishingPoint.x, 0.5),
          bounds.top + bounds.height() * clampUnit(camera.vanishingPoint.y, 0.5)};
}

toolkit::Matrix4 SpatialProjectionResolver::depthProjection(const SpatialCamera& camera, const Rect& bounds,
                                                             double depth) {
  const double p = clampUnit(camera.perspective, 0);
  if (p == 0) return toolkit::Matrix4::identity();
  const double d = clampedDepth(depth);
  const toolkit::Offset v = vanishingPointIn(camera, bounds);
  // The product stays within -0.75 to 0.75, so the divisor runs from 0.25 to 1.75 and never
  // reaches 0. At full perspective, depth 1 gives a scale of 4 and depth -1 about 0.57.
  const double s = 1 / (1 - d * p * 0.75);
  // Points go through these steps from last to first: the vanishing point moves to the origin, is
  // scaled there, and moves back, so it stays fixed.
  toolkit::Matrix4 m = toolkit::Matrix4::translationValues(v.dx, v.dy, 0);
  m.scale(s, s, 1);
  m.translate(-v.dx, -v.dy, 0);
  return m;
}

toolkit::Matrix4 SpatialProjectionResolver::cameraPose(const SpatialCamera& camera, const SpatialCameraPose& pose,
                                                        const Rect& bounds, double focusDepth, double planeDepth) {
  if (pose.zoom == 1 && pose.offset.dx == 0 && pose.offset.dy == 0) return toolkit::Matrix4::identity();
  const double focus = clampedDepth(focusDepth), plane = clampedDepth(planeDepth);
  const double shortest = std::min(std::abs(bounds.width()), std::abs(bounds.height()));
  // Only the direction of the offset counts, not its length. With offset (3, 4), a shortest side
  // of 1000, plane depth 1 and focus 0, the shift is 35 and splits into (-21, -28). A zero or
  // infinite length gives no shift instead of a bad division.
  const double length = std::hypot(pose.offset.dx, pose.offset.dy);
  const double shift = 0.035 * shortest * (plane - focus);
  const double dx = length > 0 && std::isfinite(length) ? -pose.offset.dx / length * shift : 0;
  const double dy = length > 0 && std::isfinite(length) ? -pose.offset.dy / length * shift : 0;
  const double zoom = std::isfinite(pose.zoom) && pose.zoom > 0 ? pose.zoom : 1;
  const toolkit::Offset v = vanishingPointIn(camera, bounds);
  toolkit::Matrix4 m = toolkit::Matrix4::translationValues(dx + v.dx, dy + v.dy, 0);
  m.scale(zoom, zoom, 1);
  m.translate(-v.dx, -v.dy, 0);
  return m;
}

}  // namespace kestrune
