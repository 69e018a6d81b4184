/*
 * Builds the triangle mesh of a perspective warp, in which each plane has its own grid of vertices
 * with a rest and a warped position. The point indices are checked first, then two projective maps
 * per plane fill the grids. Next, planes that share an edge are made to agree along it, and last
 * come the triangle indices. The edge step changes the grids in place and in plane order, so a
 * later plane bends to meet an earlier one.
 */
#include "app/services/perspective_warp/perspective_warp_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "app/core/log.h"

namespace kestrune {

namespace {

constexpr int kLast = kPwGridSize - 1;

struct EdgeSamples {
  int firstCorner = 0;  // the edge's first pin as the plane that stored it runs it
  EdgeSampleLists samples;
};

// Vertex (row, column) of edge `edge` at position i along it, depth j into the plane.
int edgeVertex(int base, int edge, int i, int j) {
  int row = 0, col = 0;
  // Edges 0 and 2 run left to right, 1 and 3 top to bottom, and j leads inwards from each. The
  // corner pairs of edges() have to run the same way, or the reversal in perspectiveWarpMesh would
  // flip the wrong samples.
  switch (edge) {
    case 0: row = j, col = i; break;
    case 1: row = i, col = kLast - j; break;
    case 2: row = kLast - j, col = i; break;
    default: row = i, col = j; break;
  }
  return base + row * kPwGridSize + col;
}

Point mapped(const Point& unit, const Rect& bounds) {
  return {bounds.left + unit.x * bounds.width(), bounds.top + unit.y * bounds.height()};
}

}  // namespace

Point applyProjective(const ProjectiveMap& h, double u, double v) {
  const double w = h[6] * u + h[7] * v + h[8];
  return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

// Gives the map that takes (0, 0), (1, 0), (1, 1) and (0, 1) to p[0], p[1], p[2] and p[3], in that
// order.
ProjectiveMap squareToQuad(const std::array<Point, 4>& p) {
  const double x0 = p[0].x, y0 = p[0].y, x1 = p[1].x, y1 = p[1].y;
  const double x2 = p[2].x, y2 = p[2].y, x3 = p[3].x, y3 = p[3].y;
  const ProjectiveMap affine{x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  // Both sums vanish for a parallelogram, which needs no perspective: x values 0, 2, 2, 0 give 0 -
  // 2 + 2 - 0 = 0.
  if (std::abs(sx) < 1e-9 && std::abs(sy) < 1e-9) return affine;
  const double den = (x1 - x2) * (y3 - y2) - (x3 - x2) * (y1 - y2);
  // The divisor vanishes when the two edges meeting at p[2] are parallel; the affine map used then
  // still meets the other three corners.
  if (std::abs(den) < 1e-12) return affine;
  // For the trapezoid (0, 0), (4, 0), (3, 2), (1, 2), sx = -2, sy = 0 and den = -4, so g = 0 and h
  // = 1. At (1, 1) the divisor is 2, which gives (6 / 2, 4 / 2) = (3, 2), the third corner.
  const double g = ((y3 - y2) * sx - (x3 - x2) * sy) / den;
  const double h = ((x1 - x2) * sy - sx * (y1 - y2)) / den;
  return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
}

EdgeSampleLists _sample(const std::vector<float>& positions, const std::vector<float>& rest, int base, int edge) {
  EdgeSampleLists out;
  out.warped.reserve(kPwGridSize);
  out.rest.reserve(kPwGridSize);
  for (int i = 0; i < kPwGridSize; ++i) {
    const std::size_t v = 2 * static_cast<std::size_t>(edgeVertex(base, edge, i, 0));
    out.warped.push_back({positions[v], positions[v + 1]});
    out.rest.push_back({rest[v], rest[v + 1]});
  }
  return out;
}

void _blendEdge(std::vector<float>& positions, std::vector<float>& rest, int base, int edge, const EdgeSampleLists& own,
                const EdgeSampleLists& target) {
  for (int i = 0; i < kPwGridSize; ++i) {
    const double dwx = target.warped[i].x - own.warped[i].x, dwy = target.warped[i].y - own.warped[i].y;
    const double drx = target.rest[i].x - own.rest[i].x, dry = target.rest[i].y - own.rest[i].y;
    for (int j = 0; j < kPwGridSize; ++j) {
      const std::size_t v = 2 * static_cast<std::size_t>(edgeVertex(base, edge, i, j));
      // The edge itself is copied, not shifted, so both planes hold the same floats there; adding
      // a difference could round differently and open a hairline gap.
      if (j == 0) {
        positions[v] = static_cast<float>(target.warped[i].x);
        positions[v + 1] = static_cast<float>(target.warped[i].y);
        rest[v] = static_cast<float>(target.rest[i].x);
        rest[v + 1] = static_cast<float>(target.rest[i].y);
        continue;
      }
      // The shift shrinks with depth, to half midway and to nothing at the opposite edge, which
      // therefore stays where it is.
      const double fade = 1 - double(j) / kLast;
      positions[v] = static_cast<float>(positions[v] + dwx * fade);
      positions[v + 1] = static_cast<float>(positions[v + 1] + dwy * fade);
      rest[v] = static_cast<float>(rest[v] + drx * fade);
      rest[v + 1] = static_cast<float>(rest[v + 1] + dry * fade);
    }
  }
}

PwMesh perspectiveWarpMesh(const PerspectiveWarpSpec& spec, const Rect& bounds) {
  const std::vector<PwPlane>& planes = spec.planes();
  const std::vector<Point>& restPoints = spec.rest();
  const std::vector<Point>& pinPoints = spec.pins();
  if (planes.size() > static_cast<std::size_t>(kPwMaxIndexedPlanes)) {
    Log("perspective_warp").warning("Perspective warp of " + std::to_string(planes.size()) +
                                    " planes not built - more than 16-bit indices address");
    return {};
  }
  // A corner index reads both lists, so it has to be inside the shorter one.
  const std::size_t points = std::min(restPoints.size(), pinPoints.size());
  for (std::size_t p = 0; p < planes.size(); ++p) {
    for (const int i : {planes[p].topLeft, planes[p].topRight, planes[p].bottomRight, planes[p].bottomLeft}) {
      if (i < 0 || static_cast<std::size_t>(i) >= points) {
        Log("perspective_warp").warning("Perspective warp plane " + std::to_string(p) + " names point " +
                                        std::to_string(i) + " of " + std::to_string(points) + " - mesh not built");
        return {};
      }
    }
  }

  PwMesh mesh;
  const std::size_t floats = planes.size() * kPwPlaneVertices * 2;
  mesh.positions.resize(floats);
  mesh.restPositions.resize(floats);
  for (std::size_t p = 0; p < planes.size(); ++p) {
    const PwPlane& plane = planes[p];
    // This order round the plane is the one squareToQuad expects.
    const std::array<int, 4> corners{plane.topLeft, plane.topRight, plane.bottomRight, plane.bottomLeft};
    std::array<Point, 4> restQuad, pinQuad;
    for (int c = 0; c < 4; ++c) {
      restQuad[c] = mapped(restPoints[corners[c]], bounds);
      pinQuad[c] = mapped(pinPoints[corners[c]], bounds);
    }
    const ProjectiveMap hr = squareToQuad(restQuad), hw = squareToQuad(pinQuad);
    for (int j = 0; j < kPwGridSize; ++j) {
      const double v = double(j) / kLast;
      for (int k = 0; k < kPwGridSize; ++k) {
        const double u = double(k) / kLast;
        // Vertices lie plane by plane and row by row, two floats each; edgeVertex relies on the
        // same layout.
        const std::size_t at = 2 * (p * kPwPlaneVertices + j * kPwGridSize + k);
        const Point w = applyProjective(hw, u, v), r = applyProjective(hr, u, v);
        mesh.positions[at] = static_cast<float>(w.x);
        mesh.positions[at + 1] = static_cast<float>(w.y);
        mesh.restPositions[at] = static_cast<float>(r.x);
        mesh.restPositions[at + 1] = static_cast<float>(r.y);
      }
    }
  }

  std::map<std::pair<int, int>, EdgeSamples> owners;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    const int base = static_cast<int>(p) * kPwPlaneVertices;
    const auto edges = planes[p].edges();
    for (int e = 0; e < 4; ++e) {
      const auto [a, b] = edges[e];
      // Read from the current mesh, since blending an earlier edge of this plane may already have
      // moved vertices of this one.
      EdgeSampleLists own = _sample(mesh.positions, mesh.restPositions, base, e);
      // Sorting the pins makes the key independent of direction: an edge from 7 to 3 and one from
      // 3 to 7 both give (3, 7).
      const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
      auto found = owners.find(key);
      if (found == owners.end()) {
        owners.emplace(key, EdgeSamples{a, std::move(own)});
        continue;
      }
      // A copy, so that reversing it leaves the owner's samples as they are for further planes on
      // the same edge.
      EdgeSampleLists target = found->second.samples;
      // When the owner ran the edge from 3 to 7 and this plane starts at 7, sample i would meet
      // the wrong end without the reversal.
      if (found->second.firstCorner != a) {
        std::reverse(target.warped.begin(), target.warped.end());
        std::reverse(target.rest.begin(), target.rest.end());
      }
      _blendEdge(mesh.positions, mesh.restPositions, base, e, own, target);
    }
  }

  const std::vector<std::uint16_t>& grid = *gridTriangleIndices(kPwGridSize, kPwGridSize);
  mesh.indices.reserve(planes.size() * grid.size());
  for (std::size_t p = 0; p < planes.size(); ++p) {
    // Planes share no vertices, even along a common edge, so each repeats the same grid of
    // triangles moved on by its own vertex count. The plane limit checked at the start keeps these
    // sums within 16 bits.
    const auto offset = static_cast<std::uint16_t>(p * kPwPlaneVertices);
    for (const std::uint16_t i : grid) mesh.indices.push_back(static_cast<std::uint16_t>(i + offset));
  }
  return mesh;
}

}  // namespace kestrune
