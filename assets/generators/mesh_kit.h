#pragma once
// Small shape builders for the showcase model generator. Every builder returns a
// triangle list whose triangles face the way their vertex normals point.
#include <functional>
#include <string>
#include <vector>

#include "glb_writer.h"

namespace showcase_models {

using corvane::glb::Mesh;
using corvane::glb::Vec3;

constexpr double kPi = 3.14159265358979323846;

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {float(a.x * s), float(a.y * s), float(a.z * s)}; }
inline double dot(Vec3 a, Vec3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalized(Vec3 v);

struct Point2 {
  double x = 0, y = 0;
};

// Appends a triangle, turned so that it faces the side its vertex normals point to.
void addFacing(Mesh& m, uint32_t a, uint32_t b, uint32_t c);

// A flat parallelogram from `origin` along edges `u` and `v`, facing `normal`, divided
// into cols x rows cells; texture coordinates run from (u0, v0) at the origin to
// (u1, v1) at the far corner, linearly along the two edges.
Mesh grid(Vec3 origin, Vec3 u, Vec3 v, Vec3 normal, double u0, double v0, double u1, double v1,
          int cols = 1, int rows = 1);

// The outline of a rectangle with rounded corners in the plane, counter-clockwise;
// radii in the order bottom-left, bottom-right, top-right, top-left (0 = square).
std::vector<Point2> roundedRect(double x0, double y0, double x1, double y1, const double radii[4],
                                int cornerSegments = 8);
std::vector<Point2> circle(double cx, double cy, double r, int segments = 48);

// A flat polygon (convex, counter-clockwise in the plane of `right` and `up`) at
// `origin`, facing `normal`. Texture coordinates map the plane's box [lo, hi] to 0..1,
// v downwards.
Mesh flatPolygon(const std::vector<Point2>& outline, Vec3 origin, Vec3 right, Vec3 up, Vec3 normal);

// A prism: a convex outline in x-y extruded from z0 to z1, with caps and walls.
Mesh prismZ(const std::vector<Point2>& outline, double z0, double z1);

Mesh box(Vec3 lo, Vec3 hi);

// A surface of revolution about an axis through `base` along `axis` (unit), given as a
// profile of (radius, height) pairs from one end to the other; open ends are closed
// with flat caps when `caps` is set.
Mesh lathe(Vec3 base, Vec3 axis, const std::vector<Point2>& profile, int segments, bool caps);

// A UV sphere of `radii` at `centre`, its surface pushed out by `bump` (a function of
// the unit direction giving a factor near 1); smooth normals from the surface.
Mesh blob(Vec3 centre, Vec3 radii, int rings, int segments, const std::function<double(Vec3)>& bump);

Mesh torus(Vec3 centre, double ring, double tube, int ringSegments, int tubeSegments);

// Recomputes smooth vertex normals from the triangles (shared vertices only).
void smoothNormals(Mesh& m);

// Axis-aligned bounds of the vertices.
void extend(const Mesh& m, Vec3& lo, Vec3& hi);

}  // namespace showcase_models
