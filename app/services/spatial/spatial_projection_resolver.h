#pragma once
// The geometry of spatial scenes: the bounds a group's projection works in, the back-to-front
// order of its planes, and the matrix that scales each plane about the vanishing point by its
// depth. Stateless.
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/group/group_scene_specs.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Where the scene is seen from; the painter uses the default pose for every group.
struct SpatialCameraPose {
  toolkit::Offset offset{};
  double zoom = 1;
  bool operator==(const SpatialCameraPose&) const = default;
};

// The bounds of the first background plane's layer with a non-empty box; else the depth map's
// (0, 0, width, height) when it has a size; else the group's bounds (also without a scene).
Rect spatialProjectionBounds(const GroupLayer& group);

// x held to -1..1; 0 for not-a-number.
double clampedDepth(double x);
// x held to 0..1; the fallback for not-a-number.
double clampUnit(double x, double fallback);

class SpatialProjectionResolver {
 public:
  // Farthest first: by clamped depth (-0 before +0), then "order", then list position. The
  // pointers point into `planes`.
  static std::vector<const SpatialPlane*> orderedPlanes(const std::vector<SpatialPlane>& planes);
  // A scaling about the vanishing point by 1 / (1 - depth x perspective x 0.75); the identity
  // without perspective.
  static toolkit::Matrix4 depthProjection(const SpatialCamera& camera, const Rect& bounds, double depth);
  static toolkit::Offset vanishingPointIn(const SpatialCamera& camera, const Rect& bounds);
  // The identity for the default pose. Otherwise the pose's zoom about the vanishing point and
  // a parallax shift of 0.035 x the bounds' shortest side x (plane depth - focus depth), both
  // depths clamped, against the direction of the pose's offset.
  static toolkit::Matrix4 cameraPose(const SpatialCamera& camera, const SpatialCameraPose& pose, const Rect& bounds,
                                      double focusDepth, double planeDepth);
};

}  // namespace kestrune
