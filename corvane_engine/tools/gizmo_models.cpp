// Writes the two gizmo models the engine library carries, as single-file GLBs:
//   gizmo_models <translation.glb> <rotation.glb>
// Every handle points along +z in model units. Each primitive has positions,
// normals and one set of texture coordinates; the files have no materials.
//
// translation: "Cone" (head, radius 0.1, z 0.836 to 1.0), "Cylinder" (shaft,
//              radius 0.025, z 0.01 to 0.83), "HitTest" (box 0.56 x 0.56, z -0.028
//              to 1.05)
// rotation:    "Torus" (ring radius 1.0, tube 0.01, in the xy plane), "HitTest"
//              (ring radius 1.0, tube 0.2)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "glb_writer.h"

namespace {

using namespace corvane;

constexpr double kPi = 3.14159265358979323846;

using glb::Mesh;
using glb::Vec3;

// The vector must not be zero, since dividing by a zero length gives NaN. cone meets this by
// passing its radius as z.
Vec3 normalized(Vec3 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

// A disc facing +z (up) or -z at height z.
void addCap(Mesh& m, float radius, float z, bool up, int segments) {
  // The normal is the same for every vertex of the disc. The cap makes its own vertices instead of
  // sharing the side's rim, so the edge between them stays sharp when shaded.
  const Vec3 n{0, 0, up ? 1.0f : -1.0f};
  const uint32_t centre = m.vertex({0, 0, z}, n, 0.5f, 0.5f);
  const uint32_t first = uint32_t(m.positions.size());
  // Runs to segments inclusive, so the rim has segments + 1 vertices and the last repeats the
  // first position. That lets the triangle loop use first + i + 1 without wrapping round.
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    m.vertex({radius * c, radius * s, z}, n, 0.5f + 0.5f * c, 0.5f + 0.5f * s);
  }
  for (int i = 0; i < segments; ++i) {
    const uint32_t a = uint32_t(first + i), b = uint32_t(first + i + 1);
    // Triangles run counter-clockwise as seen from the side the normal points to, which is the
    // front face in glTF. The downward cap is seen from below, so its rim vertices are swapped.
    if (up) {
      m.triangle(centre, a, b);
    } else {
      m.triangle(centre, b, a);
    }
  }
}

Mesh cylinder(const char* name, float radius, float z0, float z1, int segments) {
  Mesh m;
  m.name = name;
  const uint32_t first = uint32_t(m.positions.size());
  // The extra column at i == segments lies on column 0 but has u = 1 instead of 0. Without it the
  // last strip would squeeze the whole texture backwards into one segment.
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float u = float(i) / float(segments);
    m.vertex({radius * c, radius * s, z0}, {c, s, 0}, u, 0.0f);
    m.vertex({radius * c, radius * s, z1}, {c, s, 0}, u, 1.0f);
  }
  for (int i = 0; i < segments; ++i) {
    // Each column stores its bottom vertex and then its top, hence the stride of 2. For i = 0, a =
    // 0 and b = 1 are bottom and top, c = 2 and d = 3 the next column, giving the outward
    // triangles 0, 2, 3 and 0, 3, 1.
    const uint32_t a = uint32_t(first + 2 * i), b = uint32_t(a + 1);
    const uint32_t c = uint32_t(a + 2), d = uint32_t(a + 3);
    m.triangle(a, c, d);
    m.triangle(a, d, b);
  }
  addCap(m, radius, z0, false, segments);
  addCap(m, radius, z1, true, segments);
  return m;
}

Mesh cone(const char* name, float radius, float z0, float z1, int segments) {
  Mesh m;
  m.name = name;
  const float h = z1 - z0;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * kPi * i / segments, a1 = 2 * kPi * (i + 1) / segments;
    const double am = 0.5 * (a0 + a1);
    // The slope from rim to tip is (-radius cos a, -radius sin a, h), and its dot product with (h
    // cos a, h sin a, radius) is zero, so this is the side's normal. With h = 0.164 and radius 0.1
    // it leans up to about z = 0.52.
    auto normalAt = [&](double a) {
      return normalized({h * float(std::cos(a)), h * float(std::sin(a)), radius});
    };
    const float u0 = float(i) / float(segments), u1 = float(i + 1) / float(segments);
    const uint32_t p = m.vertex({radius * float(std::cos(a0)), radius * float(std::sin(a0)), z0},
                                normalAt(a0), u0, 0.0f);
    const uint32_t q = m.vertex({radius * float(std::cos(a1)), radius * float(std::sin(a1)), z0},
                                normalAt(a1), u1, 0.0f);
    // Every segment gets its own tip vertex, because the normal at the apex differs by direction.
    // It takes the angle midway between the segment's two rim vertices.
    const uint32_t tip = m.vertex({0, 0, z1}, normalAt(am), 0.5f * (u0 + u1), 1.0f);
    m.triangle(p, q, tip);
  }
  addCap(m, radius, z0, false, segments);
  return m;
}

Mesh box(const char* name, Vec3 lo, Vec3 hi) {
  Mesh m;
  m.name = name;
  // Centre and half extents. For the translation hit box, z from -0.028 to 1.05 gives c.z = 0.511
  // and e.z = 0.539. lo must not exceed hi on any axis, or the box turns inside out.
  const Vec3 c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  const Vec3 e{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  // Per face: the outward normal and two in-plane axes with u x v = normal.
  struct Face {
    Vec3 n, u, v;
  };
  const Face faces[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Face& f : faces) {
    // The signs walk the corners counter-clockwise about the normal, which holds only while u x v
    // = normal in the table above.
    const float su[] = {-1, 1, 1, -1}, sv[] = {-1, -1, 1, 1};
    uint32_t corner[4];
    for (int k = 0; k < 4; ++k) {
      // On each axis just one of n, u and v is non-zero, so every coordinate lands on c - e or c +
      // e. Corner 0 of the +x face takes the high x and the low y and z.
      const float x = c.x + e.x * (f.n.x + su[k] * f.u.x + sv[k] * f.v.x);
      const float y = c.y + e.y * (f.n.y + su[k] * f.u.y + sv[k] * f.v.y);
      const float z = c.z + e.z * (f.n.z + su[k] * f.u.z + sv[k] * f.v.z);
      corner[k] = m.vertex({x, y, z}, f.n, su[k] > 0 ? 1.0f : 0.0f, sv[k] > 0 ? 1.0f : 0.0f);
    }
    m.triangle(corner[0], corner[1], corner[2]);
    m.triangle(corner[0], corner[2], corner[3]);
  }
  return m;
}

Mesh torus(const char* name, float ring, float tube, int ringSegments, int tubeSegments) {
  Mesh m;
  m.name = name;
  for (int i = 0; i <= ringSegments; ++i) {
    const double u = 2 * kPi * i / ringSegments;
    for (int j = 0; j <= tubeSegments; ++j) {
      const double v = 2 * kPi * j / tubeSegments;
      const float cu = float(std::cos(u)), su = float(std::sin(u));
      const float cv = float(std::cos(v)), sv = float(std::sin(v));
      // Distance of the point from the z axis: from 0.8 to 1.2 for a ring of 1.0 and a tube of
      // 0.2. The normal leaves out both radii and so already has unit length.
      const float r = ring + tube * cv;
      m.vertex({r * cu, r * su, tube * sv}, {cv * cu, cv * su, sv}, float(i) / float(ringSegments),
               float(j) / float(tubeSegments));
    }
  }
  // Each ring step stores tubeSegments + 1 vertices, the last closing the tube's texture seam.
  // With 12 tube segments a row is 13, so i = 1, j = 2 gives a = 15, b = 28, c = 29 and d = 16.
  const int row = tubeSegments + 1;
  for (int i = 0; i < ringSegments; ++i) {
    for (int j = 0; j < tubeSegments; ++j) {
      const uint32_t a = uint32_t(i * row + j), b = uint32_t((i + 1) * row + j);
      const uint32_t c = uint32_t((i + 1) * row + j + 1), d = uint32_t(i * row + j + 1);
      m.triangle(a, b, c);
      m.triangle(a, c, d);
    }
  }
  return m;
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 when a file cannot be written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <translation.glb> <rotation.glb>\n", argv[0]);
    return 2;
  }
  const std::vector<Mesh> translation = {
      cone("Cone", 0.1f, 0.836f, 1.0f, 32),
      cylinder("Cylinder", 0.025f, 0.01f, 0.83f, 16),
      box("HitTest", {-0.28f, -0.28f, -0.028f}, {0.28f, 0.28f, 1.05f}),
  };
  const std::vector<Mesh> rotation = {
      torus("Torus", 1.0f, 0.01f, 96, 8),
      torus("HitTest", 1.0f, 0.2f, 64, 12),
  };
  const auto document = [](std::vector<Mesh> meshes) {
    glb::Document d;
    d.generator = "corvane gizmo models";
    for (Mesh& m : meshes) {
      // The node must be added before its mesh: d.meshes.size() is then the index the mesh is
      // about to get, and m.name is still intact because m has not been moved from.
      d.nodes.push_back({m.name, int(d.meshes.size()), {}, std::nullopt});
      d.roots.push_back(int(d.nodes.size() - 1));
      d.meshes.push_back(std::move(m));
    }
    return d;
  };
  // The second file is attempted only after the first succeeds, so a failure there leaves the
  // first on disk.
  if (!glb::writeFile(argv[1], glb::write(document(translation))) ||
      !glb::writeFile(argv[2], glb::write(document(rotation)))) {
    std::fprintf(stderr, "%s: could not write the gizmo models\n", argv[0]);
    return 1;
  }
  return 0;
}
