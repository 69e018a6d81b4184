#pragma once
// Puppet meshes for the solver tests, made by the real mesh builder.
#include <cmath>
#include <vector>

#include "app/services/puppet/puppet_mesh.h"

namespace kestrune::testing {

inline std::vector<Point> discOutline(double cx, double cy, double radius, int points) {
  std::vector<Point> out;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    out.push_back(Point{cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return out;
}

// A disc of `radius` in a square layer of twice that side, with the anchors inserted.
inline PuppetMeshPtr discMesh(double radius, int subdivisions, const std::vector<Point>& anchors = {}) {
  const Rect bounds{0, 0, 2 * radius, 2 * radius};
  return buildPuppetMesh(bounds, {discOutline(radius, radius, radius * 0.95, 64)}, anchors, subdivisions);
}

}  // namespace kestrune::testing
