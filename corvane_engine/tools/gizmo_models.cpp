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
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
  float x, y, z;
};

struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<float> uvs;  // two per vertex
  std::vector<uint16_t> indices;

  uint16_t vertex(Vec3 p, Vec3 n, float u, float v) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(u);
    uvs.push_back(v);
    return uint16_t(positions.size() - 1);
  }
  void triangle(uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); }
};

Vec3 normalized(Vec3 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

// A disc facing +z (up) or -z at height z.
void addCap(Mesh& m, float radius, float z, bool up, int segments) {
  const Vec3 n{0, 0, up ? 1.0f : -1.0f};
  const uint16_t centre = m.vertex({0, 0, z}, n, 0.5f, 0.5f);
  const uint16_t first = uint16_t(m.positions.size());
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    m.vertex({radius * c, radius * s, z}, n, 0.5f + 0.5f * c, 0.5f + 0.5f * s);
  }
  for (int i = 0; i < segments; ++i) {
    const uint16_t a = uint16_t(first + i), b = uint16_t(first + i + 1);
    if (up) {
      m.triangle(centre, a, b);
    } else {
      m.triangle(centre, b, a);
    }
  }
}

Mesh cylinder(const char* name, float radius, float z0, float z1, int segments) {
  Mesh m{name, {}, {}, {}, {}};
  const uint16_t first = uint16_t(m.positions.size());
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float u = float(i) / float(segments);
    m.vertex({radius * c, radius * s, z0}, {c, s, 0}, u, 0.0f);
    m.vertex({radius * c, radius * s, z1}, {c, s, 0}, u, 1.0f);
  }
  for (int i = 0; i < segments; ++i) {
    const uint16_t a = uint16_t(first + 2 * i), b = uint16_t(a + 1);
    const uint16_t c = uint16_t(a + 2), d = uint16_t(a + 3);
    m.triangle(a, c, d);
    m.triangle(a, d, b);
  }
  addCap(m, radius, z0, false, segments);
  addCap(m, radius, z1, true, segments);
  return m;
}

Mesh cone(const char* name, float radius, float z0, float z1, int segments) {
  Mesh m{name, {}, {}, {}, {}};
  const float h = z1 - z0;
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * kPi * i / segments, a1 = 2 * kPi * (i + 1) / segments;
    const double am = 0.5 * (a0 + a1);
    auto normalAt = [&](double a) {
      return normalized({h * float(std::cos(a)), h * float(std::sin(a)), radius});
    };
    const float u0 = float(i) / float(segments), u1 = float(i + 1) / float(segments);
    const uint16_t p = m.vertex({radius * float(std::cos(a0)), radius * float(std::sin(a0)), z0},
                                normalAt(a0), u0, 0.0f);
    const uint16_t q = m.vertex({radius * float(std::cos(a1)), radius * float(std::sin(a1)), z0},
                                normalAt(a1), u1, 0.0f);
    const uint16_t tip = m.vertex({0, 0, z1}, normalAt(am), 0.5f * (u0 + u1), 1.0f);
    m.triangle(p, q, tip);
  }
  addCap(m, radius, z0, false, segments);
  return m;
}

Mesh box(const char* name, Vec3 lo, Vec3 hi) {
  Mesh m{name, {}, {}, {}, {}};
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
    const float su[] = {-1, 1, 1, -1}, sv[] = {-1, -1, 1, 1};
    uint16_t corner[4];
    for (int k = 0; k < 4; ++k) {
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
  Mesh m{name, {}, {}, {}, {}};
  for (int i = 0; i <= ringSegments; ++i) {
    const double u = 2 * kPi * i / ringSegments;
    for (int j = 0; j <= tubeSegments; ++j) {
      const double v = 2 * kPi * j / tubeSegments;
      const float cu = float(std::cos(u)), su = float(std::sin(u));
      const float cv = float(std::cos(v)), sv = float(std::sin(v));
      const float r = ring + tube * cv;
      m.vertex({r * cu, r * su, tube * sv}, {cv * cu, cv * su, sv}, float(i) / float(ringSegments),
               float(j) / float(tubeSegments));
    }
  }
  const int row = tubeSegments + 1;
  for (int i = 0; i < ringSegments; ++i) {
    for (int j = 0; j < tubeSegments; ++j) {
      const uint16_t a = uint16_t(i * row + j), b = uint16_t((i + 1) * row + j);
      const uint16_t c = uint16_t((i + 1) * row + j + 1), d = uint16_t(i * row + j + 1);
      m.triangle(a, b, c);
      m.triangle(a, c, d);
    }
  }
  return m;
}

void pad(std::vector<uint8_t>& bytes, uint8_t with) {
  while (bytes.size() % 4 != 0) bytes.push_back(with);
}

template <class T>
size_t append(std::vector<uint8_t>& bin, const std::vector<T>& values) {
  pad(bin, 0);
  const size_t offset = bin.size();
  const auto* raw = reinterpret_cast<const uint8_t*>(values.data());
  bin.insert(bin.end(), raw, raw + values.size() * sizeof(T));
  return offset;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> glb(const std::vector<Mesh>& meshes) {
  std::vector<uint8_t> bin;
  std::ostringstream views, accessors, meshJson, nodes, sceneNodes;
  int view = 0, accessor = 0;
  auto addView = [&](size_t offset, size_t length, int target) {
    if (view) views << ",";
    views << "{\"buffer\":0,\"byteOffset\":" << offset << ",\"byteLength\":" << length
          << ",\"target\":" << target << "}";
    return view++;
  };
  auto addAccessor = [&](int bufferView, int componentType, size_t count, const char* type,
                         const std::string& bounds) {
    if (accessor) accessors << ",";
    accessors << "{\"bufferView\":" << bufferView << ",\"componentType\":" << componentType
              << ",\"count\":" << count << ",\"type\":\"" << type << "\"" << bounds << "}";
    return accessor++;
  };
  for (size_t i = 0; i < meshes.size(); ++i) {
    const Mesh& m = meshes[i];
    Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::max()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (const Vec3& p : m.positions) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    char bounds[256];
    std::snprintf(bounds, sizeof bounds, ",\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]",
                  double(lo.x), double(lo.y), double(lo.z), double(hi.x), double(hi.y),
                  double(hi.z));
    const size_t n = m.positions.size();
    const int pos = addAccessor(addView(append(bin, m.positions), n * 12, 34962), 5126, n,
                                "VEC3", bounds);
    const int nor = addAccessor(addView(append(bin, m.normals), n * 12, 34962), 5126, n, "VEC3", "");
    const int uv = addAccessor(addView(append(bin, m.uvs), n * 8, 34962), 5126, n, "VEC2", "");
    const int idx = addAccessor(addView(append(bin, m.indices), m.indices.size() * 2, 34963), 5123,
                                m.indices.size(), "SCALAR", "");
    if (i) {
      meshJson << ",";
      nodes << ",";
      sceneNodes << ",";
    }
    meshJson << "{\"name\":\"" << m.name << "\",\"primitives\":[{\"attributes\":{\"POSITION\":"
             << pos << ",\"NORMAL\":" << nor << ",\"TEXCOORD_0\":" << uv << "},\"indices\":" << idx
             << ",\"mode\":4}]}";
    nodes << "{\"name\":\"" << m.name << "\",\"mesh\":" << i << "}";
    sceneNodes << i;
  }
  pad(bin, 0);
  std::ostringstream json;
  json << "{\"asset\":{\"version\":\"2.0\",\"generator\":\"corvane gizmo models\"},"
       << "\"scene\":0,\"scenes\":[{\"nodes\":[" << sceneNodes.str() << "]}],"
       << "\"nodes\":[" << nodes.str() << "],\"meshes\":[" << meshJson.str() << "],"
       << "\"accessors\":[" << accessors.str() << "],\"bufferViews\":[" << views.str() << "],"
       << "\"buffers\":[{\"byteLength\":" << bin.size() << "}]}";
  std::vector<uint8_t> jsonBytes;
  const std::string text = json.str();
  jsonBytes.assign(text.begin(), text.end());
  pad(jsonBytes, ' ');

  std::vector<uint8_t> out;
  putU32(out, 0x46546C67);  // "glTF"
  putU32(out, 2);
  putU32(out, uint32_t(12 + 8 + jsonBytes.size() + 8 + bin.size()));
  putU32(out, uint32_t(jsonBytes.size()));
  putU32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), jsonBytes.begin(), jsonBytes.end());
  putU32(out, uint32_t(bin.size()));
  putU32(out, 0x004E4942);  // "BIN\0"
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

bool write(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

}  // namespace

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
  if (!write(argv[1], glb(translation)) || !write(argv[2], glb(rotation))) {
    std::fprintf(stderr, "%s: could not write the gizmo models\n", argv[0]);
    return 1;
  }
  return 0;
}
