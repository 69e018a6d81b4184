#pragma once
// The free distortion of a layer: the four corners of its box moved to four new points, in
// fractions of the box (x right, y down). A convex quad is drawn through the homography from
// the box onto it, any other through a 17 x 17 grid interpolated bilinearly inside it.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct DistortQuad {
  Point topLeft{0, 0};
  Point topRight{1, 0};
  Point bottomRight{1, 1};
  Point bottomLeft{0, 1};

  // The unit square's corners.
  static const DistortQuad& identity();

  // [tl.x, tl.y, tr.x, tr.y, br.x, br.y, bl.x, bl.y]
  nlohmann::ordered_json toList() const;
  // Elements 0 to 7 must be finite numbers (integers are taken as doubles); anything else
  // throws JsonFormatError.
  static DistortQuad fromList(const nlohmann::ordered_json& list);

  // Every coordinate within 0.0001 of the identity corner's.
  bool isIdentity() const;
  // topLeft, topRight, bottomRight, bottomLeft.
  std::array<Point, 4> corners() const { return {topLeft, topRight, bottomRight, bottomLeft}; }
  // Each corner mapped to (R.left + x * R.width, R.top + y * R.height).
  std::array<Point, 4> toLocalCorners(const Rect& rect) const;
  // The turn at every corner has the same sign and none is degenerate (|cross| < 1e-9).
  bool isConvex() const;

  std::string toString() const;  // "DistortQuad((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0))"
  bool operator==(const DistortQuad&) const = default;
};

// The projective map of `rect` onto the quad's local corners as a column-major 4 x 4 matrix
// (z passes through); the identity for a rectangle without width or height or a quad whose
// map is singular.
toolkit::Matrix4 homographyRectToQuad(const Rect& rect, const DistortQuad& quad);

inline constexpr int kDistortGridSize = 17;

// The 17 x 17 grid inside the quad's local corners, interpolated bilinearly: row by row, x
// then y (578 numbers).
std::vector<float> bilinearQuadPositions(const Rect& rect, const DistortQuad& quad);

// `rect` grown to include the quad's local corners; `rect` itself for an identity quad or one
// that stays inside it.
Rect quadEnvelope(const Rect& rect, const DistortQuad& quad);

}  // namespace kestrune

template <>
struct std::hash<kestrune::DistortQuad> {
  std::size_t operator()(const kestrune::DistortQuad& quad) const noexcept;
};
