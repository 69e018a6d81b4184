/*
 * Builds indexed triangle meshes for flat, extruded, revolved and rounded shapes. Builders first
 * add vertices with their normals and then add triangles through one helper, which picks the
 * winding from those normals, so the normals must be in place first. Larger shapes are assembled
 * from simpler ones: prisms and lathe caps use the flat polygon, and boxes use the grid. Where an
 * edge should look sharp, the faces get separate vertices; where a surface should look round, they
 * share vertices or carry matching normals.
 */
#include "mesh_kit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace showcase_models {

Vec3 normalized(Vec3 v) {
  const double l = std::sqrt(dot(v, v));
  // A zero vector has no direction; +Z stands in, which avoids a division by zero.
  if (l <= 0) return {0, 0, 1};
  return {float(v.x / l), float(v.y / l), float(v.z / l)};
}

void addFacing(Mesh& m, uint32_t a, uint32_t b, uint32_t c) {
  const Vec3 pa = m.positions[a], pb = m.positions[b], pc = m.positions[c];
  const Vec3 face = cross(pb - pa, pc - pa);
  const Vec3 n = m.normals[a] + m.normals[b] + m.normals[c];
  // A negative product means the winding faces away from the summed normals, so two corners are
  // swapped. A product of zero keeps the given order.
  if (dot(face, n) < 0) {
    m.triangle(a, c, b);
  } else {
    m.triangle(a, b, c);
  }
}

Mesh grid(Vec3 origin, Vec3 u, Vec3 v, Vec3 normal, double u0, double v0, double u1, double v1, int cols,
          int rows) {
  Mesh m;
  const Vec3 n = normalized(normal);
  // Makes (cols + 1) * (rows + 1) vertices, row by row; both counts must be at least 1, since they
  // are divisors here.
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      const double a = double(i) / cols, b = double(j) / rows;
      m.vertex(origin + u * a + v * b, n, float(u0 + (u1 - u0) * a), float(v0 + (v1 - v0) * b));
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      // With cols = 2, the first cell uses p = 0, q = 1, r = 3, s = 4.
      const uint32_t p = uint32_t(j * (cols + 1) + i), q = p + 1, r = p + uint32_t(cols + 1), s = r + 1;
      addFacing(m, p, q, s);
      addFacing(m, p, s, r);
    }
  }
  return m;
}

std::vector<Point2> roundedRect(double x0, double y0, double x1, double y1, const double radii[4],
                                int cornerSegments) {
  struct Corner {
    double cx, cy, start;
  };
  // Each corner has its arc centre and start angle. A quarter turn from there ends where the next
  // side begins, which keeps the outline counter-clockwise.
  const Corner corners[4] = {{x0 + radii[0], y0 + radii[0], kPi},
                             {x1 - radii[1], y0 + radii[1], 1.5 * kPi},
                             {x1 - radii[2], y1 - radii[2], 0},
                             {x0 + radii[3], y1 - radii[3], 0.5 * kPi}};
  std::vector<Point2> out;
  for (int k = 0; k < 4; ++k) {
    const double r = radii[k];
    // With radius 0 the arc centre is the corner itself, so one point is enough. A rounded corner
    // gives cornerSegments + 1 points.
    if (r <= 0) {
      out.push_back({corners[k].cx, corners[k].cy});
      continue;
    }
    for (int i = 0; i <= cornerSegments; ++i) {
      const double a = corners[k].start + 0.5 * kPi * i / cornerSegments;
      out.push_back({corners[k].cx + r * std::cos(a), corners[k].cy + r * std::sin(a)});
    }
  }
  return out;
}

std::vector<Point2> circle(double cx, double cy, double r, int segments) {
  std::vector<Point2> out;
  // The first point is not repeated at the end; code that walks the outline wraps its index
  // instead.
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * kPi * i / segments;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return out;
}

namespace {

void boxOf(const std::vector<Point2>& outline, Point2& lo, Point2& hi) {
  // Starts with an inverted box, so the first point sets both corners.
  lo = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  hi = {-lo.x, -lo.y};
  for (const Point2& p : outline) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
}

}  // namespace

Mesh flatPolygon(const std::vector<Point2>& outline, Vec3 origin, Vec3 right, Vec3 up, Vec3 normal) {
  Mesh m;
  Point2 lo, hi;
  boxOf(outline, lo, hi);
  const Vec3 n = normalized(normal);
  auto uvOf = [&](Point2 p, float& u, float& v) {
    // The lower bound on the divisor avoids dividing by zero when the outline has no width or
    // height.
    u = float((p.x - lo.x) / std::max(1e-9, hi.x - lo.x));
    v = float((hi.y - p.y) / std::max(1e-9, hi.y - lo.y));
  };
  // The mean of the points lies inside a convex outline, so a fan from it covers the polygon
  // without overlaps.
  Point2 c{0, 0};
  for (const Point2& p : outline) c = {c.x + p.x / outline.size(), c.y + p.y / outline.size()};
  float u, v;
  uvOf(c, u, v);
  const uint32_t centre = m.vertex(origin + right * c.x + up * c.y, n, u, v);
  for (const Point2& p : outline) {
    uvOf(p, u, v);
    m.vertex(origin + right * p.x + up * p.y, n, u, v);
  }
  const auto count = uint32_t(outline.size());
  // The centre is vertex 0 and the rim starts at 1. The modulo closes the fan: with four points
  // the last triangle is 0, 4, 1.
  for (uint32_t i = 0; i < count; ++i) addFacing(m, centre, 1 + i, 1 + (i + 1) % count);
  return m;
}

Mesh prismZ(const std::vector<Point2>& given, double z0, double z1) {
  // Walls face to the right of each edge, outwards for a counter-clockwise outline.
  double area = 0;
  // Sums twice the signed area; only its sign matters. A counter-clockwise unit square gives 2,
  // and a negative sum means the outline is reversed below, so either order is accepted.
  for (size_t i = 0; i < given.size(); ++i) {
    const Point2 a = given[i], b = given[(i + 1) % given.size()];
    area += a.x * b.y - b.x * a.y;
  }
  const std::vector<Point2> outline = area >= 0 ? given : std::vector<Point2>(given.rbegin(), given.rend());
  Mesh m;
  m.append(flatPolygon(outline, {0, 0, float(z1)}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  m.append(flatPolygon(outline, {0, 0, float(z0)}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}));
  const size_t n = outline.size();
  double perimeter = 0;
  for (size_t i = 0; i < n; ++i) perimeter += std::hypot(outline[(i + 1) % n].x - outline[i].x, outline[(i + 1) % n].y - outline[i].y);
  double along = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point2 a = outline[i], b = outline[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points make an edge without a direction, from which no wall normal can be derived.
    if (len <= 1e-12) continue;
    // Walls of a counter-clockwise outline face outwards: to the right of each edge.
    const Vec3 normal = normalized({float(b.y - a.y), float(a.x - b.x), 0});
    // u follows the distance walked, so texture is spread evenly over uneven edges: on a 2 x 1
    // rectangle the first long wall spans 0 to 1/3.
    const double ua = along / perimeter, ub = (along + len) / perimeter;
    along += len;
    // Every wall has four vertices of its own, so its flat normal is not shared with the
    // neighbouring wall or the caps.
    const uint32_t p = m.vertex({float(a.x), float(a.y), float(z0)}, normal, float(ua), 1);
    const uint32_t q = m.vertex({float(b.x), float(b.y), float(z0)}, normal, float(ub), 1);
    const uint32_t r = m.vertex({float(b.x), float(b.y), float(z1)}, normal, float(ub), 0);
    const uint32_t s = m.vertex({float(a.x), float(a.y), float(z1)}, normal, float(ua), 0);
    addFacing(m, p, q, r);
    addFacing(m, p, r, s);
  }
  return m;
}

// Six separate grids keep the edges sharp. Passing v from 1 to 0 puts v = 0 at the far end of each
// face's second edge, which is the top on the four upright faces.
Mesh box(Vec3 lo, Vec3 hi) {
  Mesh m;
  const Vec3 size = hi - lo;
  // Each face: origin corner, two edges, outward normal.
  m.append(grid({hi.x, lo.y, hi.z}, {0, 0, -size.z}, {0, size.y, 0}, {1, 0, 0}, 0, 1, 1, 0));
  m.append(grid({lo.x, lo.y, lo.z}, {0, 0, size.z}, {0, size.y, 0}, {-1, 0, 0}, 0, 1, 1, 0));
  m.append(grid({lo.x, hi.y, hi.z}, {size.x, 0, 0}, {0, 0, -size.z}, {0, 1, 0}, 0, 1, 1, 0));
  m.append(grid({lo.x, lo.y, lo.z}, {size.x, 0, 0}, {0, 0, size.z}, {0, -1, 0}, 0, 1, 1, 0));
  m.append(grid({lo.x, lo.y, hi.z}, {size.x, 0, 0}, {0, size.y, 0}, {0, 0, 1}, 0, 1, 1, 0));
  m.append(grid({hi.x, lo.y, lo.z}, {-size.x, 0, 0}, {0, size.y, 0}, {0, 0, -1}, 0, 1, 1, 0));
  return m;
}

Mesh lathe(Vec3 base, Vec3 axis, const std::vector<Point2>& profile, int segments, bool caps) {
  Mesh m;
  const Vec3 a = normalized(axis);
  // The helper direction must not be nearly parallel to the axis, or the cross product would
  // shrink towards zero; for an axis along y, x is used.
  const Vec3 side = std::fabs(a.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  const Vec3 e1 = normalized(cross(side, a)), e2 = cross(a, e1);
  const size_t n = profile.size();
  // Smooth normals along the profile from the neighbouring profile points.
  for (size_t k = 0; k < n; ++k) {
    // At a repeated point the first copy takes the normal of the span before it and the
    // second that of the span after it.
    const bool repeatsNext = k + 1 < n && profile[k + 1].x == profile[k].x && profile[k + 1].y == profile[k].y;
    const bool repeatsPrev = k > 0 && profile[k - 1].x == profile[k].x && profile[k - 1].y == profile[k].y;
    const Point2 prev = repeatsPrev ? profile[k] : profile[k > 0 ? k - 1 : k];
    const Point2 next = repeatsNext ? profile[k] : profile[k + 1 < n ? k + 1 : k];
    const double dr = next.x - prev.x, dh = next.y - prev.y;
    // The last column repeats the first position so that u can reach 1 at the seam.
    for (int i = 0; i <= segments; ++i) {
      const double t = 2 * kPi * i / segments;
      const Vec3 radial = e1 * std::cos(t) + e2 * std::sin(t);
      const Vec3 p = base + a * profile[k].y + radial * profile[k].x;
      // This is the profile's direction turned by a right angle. A cylinder wall running along the
      // axis has dr = 0 and dh > 0, so it faces outwards; the same profile listed backwards would
      // face inwards.
      const Vec3 normal = normalized(radial * dh - a * dr);
      // v divides by n - 1, so a profile needs at least two points.
      m.vertex(p, normal, float(double(i) / segments), float(double(k) / (n - 1)));
    }
  }
  const auto row = uint32_t(segments + 1);
  for (uint32_t k = 0; k + 1 < n; ++k) {
    // A repeated profile point is a hard edge: the two rings differ only in their normals.
    if (profile[k].x == profile[k + 1].x && profile[k].y == profile[k + 1].y) continue;
    for (uint32_t i = 0; i < uint32_t(segments); ++i) {
      const uint32_t p = k * row + i, q = p + 1, r = p + row, s = r + 1;
      // At radius 0 the whole ring falls on one point, so one triangle of each cell would have no
      // area and is left out.
      if (m.positions[p].x == m.positions[q].x && m.positions[p].y == m.positions[q].y &&
          m.positions[p].z == m.positions[q].z) {
        addFacing(m, p, s, r);  // the profile starts on the axis
      } else if (m.positions[r].x == m.positions[s].x && m.positions[r].y == m.positions[s].y &&
                 m.positions[r].z == m.positions[s].z) {
        addFacing(m, p, q, r);  // the profile ends on the axis
      } else {
        addFacing(m, p, q, s);
        addFacing(m, p, s, r);
      }
    }
  }
  if (caps) {
    for (const size_t k : {size_t(0), n - 1}) {
      // An end on the axis is already closed and needs no cap.
      if (profile[k].x <= 0) continue;
      // The first cap faces against the axis and the last along it, which assumes that the profile
      // runs in the axis direction.
      const Vec3 normal = k == 0 ? a * -1.0 : a;
      std::vector<Point2> ring = circle(0, 0, profile[k].x, segments);
      m.append(flatPolygon(ring, base + a * profile[k].y, e1, e2, normal));
    }
  }
  return m;
}

Mesh blob(Vec3 centre, Vec3 radii, int rings, int segments, const std::function<double(Vec3)>& bump) {
  Mesh m;
  for (int j = 0; j <= rings; ++j) {
    const double phi = kPi * j / rings;
    for (int i = 0; i <= segments; ++i) {
      const double theta = 2 * kPi * i / segments;
      const Vec3 d{float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)), float(std::sin(phi) * std::sin(theta))};
      // Without a bump function the factor is 1 and the shape is a plain ellipsoid.
      const double k = bump ? bump(d) : 1.0;
      const Vec3 p{float(centre.x + d.x * radii.x * k), float(centre.y + d.y * radii.y * k),
                   float(centre.z + d.z * radii.z * k)};
      // The unit direction serves as a provisional normal, used to orient the triangles until the
      // smoothing below replaces it.
      m.vertex(p, d, float(double(i) / segments), float(double(j) / rings));
    }
  }
  // Seam and poles share positions but not vertices; weld them for smooth normals.
  const auto row = uint32_t(segments + 1);
  // Maps every pole vertex to one index and the last column back to the first: with 8 segments, i
  // = 8 becomes 0.
  auto index = [&](int j, int i) -> uint32_t {
    if (j == 0) return 0;
    if (j == rings) return uint32_t(rings) * row;
    return uint32_t(j) * row + uint32_t(i % segments);
  };
  for (int j = 0; j < rings; ++j) {
    for (int i = 0; i < segments; ++i) {
      const uint32_t p = index(j, i), q = index(j, i + 1), r = index(j + 1, i), s = index(j + 1, i + 1);
      // In the first ring p and q are the same pole, and in the last ring r and s are, so each of
      // those cells needs just one triangle.
      if (j > 0) addFacing(m, p, r, q);
      if (j + 1 < rings) addFacing(m, q, r, s);
    }
  }
  // Has to come last, because it derives the normals from the finished triangles and their
  // winding.
  smoothNormals(m);
  return m;
}

Mesh torus(Vec3 centre, double ring, double tube, int ringSegments, int tubeSegments) {
  Mesh m;
  for (int i = 0; i <= ringSegments; ++i) {
    const double u = 2 * kPi * i / ringSegments;
    for (int j = 0; j <= tubeSegments; ++j) {
      const double v = 2 * kPi * j / tubeSegments;
      // The ring lies in the x-z plane around the y axis. The distance from that axis runs from
      // ring - tube to ring + tube, so tube should stay below ring.
      const double r = ring + tube * std::cos(v);
      const Vec3 n{float(std::cos(v) * std::cos(u)), float(std::sin(v)), float(std::cos(v) * std::sin(u))};
      m.vertex({float(centre.x + r * std::cos(u)), float(centre.y + tube * std::sin(v)), float(centre.z + r * std::sin(u))},
               n, float(double(i) / ringSegments), float(double(j) / tubeSegments));
    }
  }
  const auto row = uint32_t(tubeSegments + 1);
  for (uint32_t i = 0; i < uint32_t(ringSegments); ++i) {
    for (uint32_t j = 0; j < uint32_t(tubeSegments); ++j) {
      const uint32_t a = i * row + j, b = (i + 1) * row + j, c = b + 1, d = a + 1;
      addFacing(m, a, b, c);
      addFacing(m, a, c, d);
    }
  }
  return m;
}

void smoothNormals(Mesh& m) {
  std::vector<Vec3> sum(m.positions.size(), Vec3{0, 0, 0});
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const uint32_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
    // The cross product is left unnormalised: its length is twice the triangle's area, so larger
    // triangles weigh more in the average.
    const Vec3 face = cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
    sum[a] = sum[a] + face;
    sum[b] = sum[b] + face;
    sum[c] = sum[c] + face;
  }
  for (size_t i = 0; i < sum.size(); ++i) {
    // A vertex that no triangle uses, or whose faces cancel out, keeps the normal it had.
    if (dot(sum[i], sum[i]) > 0) m.normals[i] = normalized(sum[i]);
  }
}

// Grows the given box and never resets it, so several meshes can be added in turn. The caller must
// set starting values for lo and hi; an empty mesh leaves them unchanged.
void extend(const Mesh& m, Vec3& lo, Vec3& hi) {
  for (const Vec3& p : m.positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
}

}  // namespace showcase_models
