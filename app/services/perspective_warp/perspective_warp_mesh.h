#pragma once
// The mesh of a perspective warp: every plane a 17 x 17 grid drawn through its own projective
// map, from the unit square onto its pinned quadrilateral, with the rest grid from the unit
// square onto its rest quadrilateral beside it. Where two planes share an edge, the first plane
// to reach it owns it and every later one is pulled onto it, the correction fading to nothing
// at the plane's opposite edge, so neighbours meet exactly and the texture stays continuous
// across the seam.
#include <array>
#include <cstdint>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"

namespace kestrune {

inline constexpr int kPwGridSize = 17;
inline constexpr int kPwPlaneVertices = kPwGridSize * kPwGridSize;  // 289
// The planes whose vertices 16-bit indices still address.
inline constexpr int kPwMaxIndexedPlanes = 65536 / kPwPlaneVertices;  // 226

struct PwMesh {
  std::vector<float> positions;      // layer-local x, y pairs: where each vertex is drawn
  std::vector<float> restPositions;  // same layout: where each vertex lies on the undeformed layer
  std::vector<std::uint16_t> indices;  // 1536 per plane, offset by the plane's first vertex
  bool isEmpty() const { return indices.empty(); }
};

// H0..H8: (u, v) -> ((H0 u + H1 v + H2) / (H6 u + H7 v + H8), (H3 u + H4 v + H5) / (H6 u + H7 v + H8)).
using ProjectiveMap = std::array<double, 9>;

Point applyProjective(const ProjectiveMap& h, double u, double v);

// The map taking (0, 0), (1, 0), (1, 1), (0, 1) to p[0] .. p[3]; the affine map of p[0], p[1]
// and p[3] for a parallelogram or when three corners lie on a line.
ProjectiveMap squareToQuad(const std::array<Point, 4>& p);

// The planes of `spec` over `bounds`, stitched along shared edges, in plane order. Empty (and
// one log line) when a plane names a point the spec does not have or the planes exceed what
// 16-bit indices address.
PwMesh perspectiveWarpMesh(const PerspectiveWarpSpec& spec, const Rect& bounds);

// The 17 points along edge `edge` (0 top, 1 right, 2 bottom, 3 left) of the plane whose first
// vertex is `base`, in the edge's direction, from the positions and from the rest positions.
struct EdgeSampleLists {
  std::vector<Point> warped;
  std::vector<Point> rest;
};
EdgeSampleLists _sample(const std::vector<float>& positions, const std::vector<float>& rest, int base, int edge);

// Pulls the plane's edge onto the target samples: exactly at the edge, fading linearly to
// nothing at the opposite edge, positions and rest positions alike.
void _blendEdge(std::vector<float>& positions, std::vector<float>& rest, int base, int edge, const EdgeSampleLists& own,
                const EdgeSampleLists& target);

}  // namespace kestrune
