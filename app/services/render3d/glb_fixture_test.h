/*
 * Assembles GLB containers in memory from a JSON tree and a byte buffer that grow side by side.
 * The add functions of the builder return array indices by which the next layer refers to what was
 * added: a view feeds an accessor, an accessor a primitive, a mesh a node. Content is therefore
 * added bottom up, and bytes() comes last, handing both parts to glbBytes for the header and
 * chunks.
 */
#pragma once
// Writing small GLB files in tests: a JSON document and one binary buffer.
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::render3d::testing {

// Lowest byte first whatever the host's byte order: 2 becomes 02 00 00 00.
inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The container: header, a JSON chunk (padded with spaces unless `padJson` is off) and an
// optional BIN chunk.
inline std::vector<std::uint8_t> glbBytes(const std::string& jsonText, const std::optional<std::vector<std::uint8_t>>& bin,
                                          bool padJson = true) {
  std::string text = jsonText;
  // With `padJson` off the chunk length states the raw text size: 13 characters give a length of
  // 13, and the three zero bytes that follow are not counted in it.
  if (padJson) {
    while (text.size() % 4 != 0) text.push_back(' ');
  }
  std::vector<std::uint8_t> out;
  putU32(out, 0x46546C67);
  putU32(out, 2);
  putU32(out, 0);  // length: filled in below
  putU32(out, static_cast<std::uint32_t>(text.size()));
  putU32(out, 0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  while (out.size() % 4 != 0) out.push_back(0);
  if (bin) {
    putU32(out, static_cast<std::uint32_t>(bin->size()));
    putU32(out, 0x004E4942);
    out.insert(out.end(), bin->begin(), bin->end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  // Known once both chunks are in place; it overwrites the zero written as the third word, at byte
  // 8.
  const auto total = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

struct GlbBuilder {
  nlohmann::json doc = nlohmann::json::object();
  std::vector<std::uint8_t> bin;

  GlbBuilder() { doc["asset"] = {{"version", "2.0"}}; }

  // Aligns before taking the offset, so a view added after 6 bytes begins at 8. A zero `stride` is
  // left out of the JSON, which the loader reads as tightly packed.
  int addView(const void* data, std::size_t size, int stride = 0) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    const std::size_t offset = bin.size();
    const auto* p = static_cast<const std::uint8_t*>(data);
    bin.insert(bin.end(), p, p + size);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
    if (stride) view["byteStride"] = stride;
    doc["bufferViews"].push_back(view);
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  // Writes no element type, as the loader takes the width from the attribute it is reading.
  int addAccessor(int view, int componentType, int count, int byteOffset = 0) {
    nlohmann::json acc = {{"bufferView", view}, {"componentType", componentType}, {"count", count}};
    if (byteOffset) acc["byteOffset"] = byteOffset;
    doc["accessors"].push_back(acc);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  int addFloats(const std::vector<float>& values, int perElement) {
    return addAccessor(addView(values.data(), values.size() * 4), 5126,
                       static_cast<int>(values.size()) / perElement);
  }
  int addIndices(const std::vector<std::uint16_t>& values) {
    return addAccessor(addView(values.data(), values.size() * 2), 5123, static_cast<int>(values.size()));
  }
  // A mesh of one primitive; answers the mesh index.
  int addMesh(nlohmann::json primitive) {
    doc["meshes"].push_back({{"primitives", nlohmann::json::array({std::move(primitive)})}});
    return static_cast<int>(doc["meshes"].size()) - 1;
  }
  int addNode(nlohmann::json node) {
    doc["nodes"].push_back(std::move(node));
    return static_cast<int>(doc["nodes"].size()) - 1;
  }
  std::vector<std::uint8_t> bytes() {
    // The entry is made once and keeps the size `bin` had then, so add all data before the first
    // call. An entry the test has set itself is left alone.
    if (!bin.empty() && !doc.contains("buffers")) doc["buffers"] = {{{"byteLength", bin.size()}}};
    return glbBytes(doc.dump(), bin.empty() ? std::nullopt : std::optional(bin));
  }
};

// A unit triangle in the z = 0 plane facing +z, with positions, normals and uvs.
inline nlohmann::json addTriangle(GlbBuilder& b, std::optional<int> material = std::nullopt) {
  const int pos = b.addFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  const int nrm = b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
  nlohmann::json prim = {{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}}}};
  if (material) prim["material"] = *material;
  // Handed back without being added, so a test can alter it before addMesh. It has no indices; the
  // loader then numbers the vertices 0, 1, 2.
  return prim;
}

// A box body (material "Body", flat normals per face) and a "Screen" quad just in front of
// its +z face, each a mesh of its own node.
inline std::vector<std::uint8_t> boxAndScreenGlb() {
  GlbBuilder b;
  std::vector<float> pos, nrm;
  std::vector<std::uint16_t> idx;
  const float lo[3] = {-1, -2, -0.2f}, hi[3] = {1, 2, 0.2f};
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      // The other two axes in cyclic order: for y (1) they are z (2) and x (0).
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // Faces share no corners because each needs its own normal: 24 vertices in all, the third
      // face starting at 8.
      const auto base = static_cast<std::uint16_t>(pos.size() / 3);
      for (int corner = 0; corner < 4; ++corner) {
        float p[3];
        p[axis] = side ? hi[axis] : lo[axis];
        // Corners go round the face: low-low, high-low, high-high, low-high. Triangles 0 1 2 and 0
        // 2 3 then cover it.
        p[u] = (corner == 1 || corner == 2) ? hi[u] : lo[u];
        p[v] = (corner >= 2) ? hi[v] : lo[v];
        float n[3] = {0, 0, 0};
        n[axis] = side ? 1.0f : -1.0f;
        pos.insert(pos.end(), p, p + 3);
        nrm.insert(nrm.end(), n, n + 3);
      }
      for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(static_cast<std::uint16_t>(base + k));
    }
  }
  nlohmann::json body = {{"attributes", {{"POSITION", b.addFloats(pos, 3)}, {"NORMAL", b.addFloats(nrm, 3)}}},
                         {"indices", b.addIndices(idx)}, {"material", 0}};
  const std::vector<float> spos = {-0.9f, -1.9f, 0.21f, 0.9f, -1.9f, 0.21f, 0.9f, 1.9f, 0.21f, -0.9f, 1.9f, 0.21f};
  const std::vector<float> snrm = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  // Texture v grows downwards: the corner at y = -1.9 gets 1, the one at y = 1.9 gets 0.
  const std::vector<float> suv = {0, 1, 1, 1, 1, 0, 0, 0};
  nlohmann::json screen = {
      {"attributes", {{"POSITION", b.addFloats(spos, 3)}, {"NORMAL", b.addFloats(snrm, 3)}, {"TEXCOORD_0", b.addFloats(suv, 2)}}},
      {"indices", b.addIndices({0, 1, 2, 0, 2, 3})},
      {"material", 1}};
  b.addNode({{"mesh", b.addMesh(body)}});
  b.addNode({{"mesh", b.addMesh(screen)}});
  b.doc["scenes"] = {{{"nodes", {0, 1}}}};
  b.doc["materials"] = {
      {{"name", "Body"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.3, 0.4, 1}}, {"metallicFactor", 0.5}, {"roughnessFactor", 0.4}}}},
      {{"name", "Screen"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 0, 1}}}}}};
  return b.bytes();
}

}  // namespace kestrune::render3d::testing
