#pragma once
// Closed outlines from a rectangle and a few numbers: rectangles with a radius and a corner
// style per corner and an optional skew, polygons with rounded, inverted or chamfered corners,
// and stars with rounded tips and inner vertices. Every function builds a new path on each call
// and caches nothing; shape layers, image-layer corners and the magnifier lens all draw their
// rounded outlines through them. Coordinates have y growing downwards; clockwise is as seen on
// screen.
#include <vector>

#include "app/layers/shape/corner_style.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// Half of the rectangle's shorter side: the largest radius any of its corners accepts (0 for an
// empty rectangle or one with a side that is not a number).
double maxCornerRadiusFor(const toolkit::Rect& rect);

struct RectanglePathOptions {
  double skewXDeg = 0;  // shears x by y about the centre
  double skewYDeg = 0;  // shears y by x about the centre
  CornerStyle tlStyle = CornerStyle::round;
  CornerStyle trStyle = CornerStyle::round;
  CornerStyle brStyle = CornerStyle::round;
  CornerStyle blStyle = CornerStyle::round;
};

// The rectangle with these corner radii (each held to 0 .. maxCornerRadiusFor(rect); a radius
// that is not a number counts as 0). Unskewed round corners give the canvas's rounded rectangle;
// a skew or any other style gives the sheared corners through buildRoundedPolygonPath with
// tangent arcs. An empty rectangle gives an empty path; a skew that is not finite counts as 0.
toolkit::Path buildRectanglePath(const toolkit::Rect& rect, double topLeft, double topRight, double bottomRight,
                                 double bottomLeft, const RectanglePathOptions& options = {});

struct RoundedPolygonOptions {
  std::vector<CornerStyle> styles{};  // one per vertex; empty (or a missing entry) is round
  // Round corners meet both edges tangentially (the arc radius follows the corner's angle);
  // otherwise the arc radius is the cut distance.
  bool tangentArcs = false;
};

// The closed polygon through `vertices` (in drawing order) with each corner cut `radii[i]` along
// both of its edges (held to half of each adjacent edge; a missing, negative or non-numeric
// radius keeps the corner sharp) and drawn in its style. Fewer than three vertices, or a vertex
// that is not finite, give an empty path.
toolkit::Path buildRoundedPolygonPath(const std::vector<toolkit::Offset>& vertices, const std::vector<double>& radii,
                                      const RoundedPolygonOptions& options = {});

// A star of `points` tips (held to 3..20) inscribed in the rectangle's ellipse, the first tip
// straight up, running clockwise; the inner vertices lie at `innerRatio` of the outer radius.
// The roundings (0..1) round the inner vertices and the tips by that fraction of half their
// shorter adjacent edge. Ratio and roundings are held to 0..1 (a value that is not a number
// counts as 0). An empty rectangle gives an empty path.
toolkit::Path buildStarPath(const toolkit::Rect& rect, int points, double innerRatio, double innerRounding,
                            double outerRounding);

}  // namespace kestrune
