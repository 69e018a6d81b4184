/*
 * Turns a Document into the bytes of one GLB by way of a tinygltf model. Callers fill each Mesh
 * vertex by vertex; write then copies the meshes and images into a single buffer, with views and
 * accessors describing the ranges, and adds materials, nodes and the scene. Every list is emitted
 * in document order with nothing skipped, so the document's indices can be used unchanged in the
 * output. Inconsistent input throws along the way, so a refused document yields no bytes.
 * writeFile is a separate step that reports failure by its result.
 */
#include "glb_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <tiny_gltf.h>

namespace corvane::glb {

// Extends all three attribute lists together, keeping the lengths at n, n and 2n that addMesh
// insists on. The returned index is what triangle expects.
uint32_t Mesh::vertex(Vec3 p, Vec3 n, float u, float v) {
  positions.push_back(p);
  normals.push_back(n);
  uvs.push_back(u);
  uvs.push_back(v);
  return uint32_t(positions.size() - 1);
}

void Mesh::append(const Mesh& other) {
  // Taken before the inserts, while it still equals the old vertex count: with 4 vertices present,
  // the other mesh's index 2 becomes 6. The other mesh must not be this one, as a vector cannot
  // insert its own range.
  const auto base = uint32_t(positions.size());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
  for (uint32_t i : other.indices) indices.push_back(base + i);
}

namespace {

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

// Appends raw bytes at a 4-byte boundary and returns the view that covers them.
int addView(tinygltf::Model& model, const void* data, size_t size, int target) {
  auto& bin = model.buffers[0].data;
  while (bin.size() % 4 != 0) bin.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  // Read after the padding and before the insert. If the buffer ends with one triangle's 16-bit
  // indices, 6 bytes, it is padded to 8 and this view starts there, which keeps float data
  // aligned. The padding belongs to no view.
  view.byteOffset = bin.size();
  view.byteLength = size;
  view.target = target;
  const auto* bytes = static_cast<const unsigned char*>(data);
  bin.insert(bin.end(), bytes, bytes + size);
  model.bufferViews.push_back(view);
  return int(model.bufferViews.size() - 1);
}

// The accessor starts at the beginning of its view, so each list needs a view of its own. count is
// in elements, not bytes: a VEC3 counts once.
int addAccessor(tinygltf::Model& model, int view, int componentType, size_t count, int type) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view;
  accessor.componentType = componentType;
  accessor.count = count;
  accessor.type = type;
  model.accessors.push_back(accessor);
  return int(model.accessors.size() - 1);
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("glb writer: " + what);
}

// All checks come before the first write to the model. The material count is passed in because
// meshes are added before materials, when the model's own list is still empty.
void addMesh(tinygltf::Model& model, const Mesh& mesh, size_t materialCount) {
  const size_t n = mesh.positions.size();
  check(n > 0 && !mesh.indices.empty(), "mesh \"" + mesh.name + "\" is empty");
  check(mesh.normals.size() == n && mesh.uvs.size() == 2 * n,
        "mesh \"" + mesh.name + "\" has attributes of different lengths");
  // The cast keeps the comparison signed. Against a size_t, the -1 that means no material would
  // become a huge number and be refused.
  check(mesh.material < int(materialCount), "mesh \"" + mesh.name + "\" names a missing material");
  for (uint32_t i : mesh.indices) check(i < n, "mesh \"" + mesh.name + "\" has an index past its vertices");

  // Starting from the opposite extremes lets the first vertex set both bounds. glTF requires min
  // and max on the POSITION accessor.
  std::vector<double> lo(3, std::numeric_limits<double>::max()), hi(3, std::numeric_limits<double>::lowest());
  for (const Vec3& p : mesh.positions) {
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], double(c[k]));
      hi[k] = std::max(hi[k], double(c[k]));
    }
  }
  const int position = addAccessor(model, addView(model, mesh.positions.data(), n * sizeof(Vec3), kArrayBuffer),
                                   TINYGLTF_COMPONENT_TYPE_FLOAT, n, TINYGLTF_TYPE_VEC3);
  model.accessors[size_t(position)].minValues = lo;
  model.accessors[size_t(position)].maxValues = hi;
  const int normal = addAccessor(model, addView(model, mesh.normals.data(), n * sizeof(Vec3), kArrayBuffer),
                                 TINYGLTF_COMPONENT_TYPE_FLOAT, n, TINYGLTF_TYPE_VEC3);
  const int uv = addAccessor(model, addView(model, mesh.uvs.data(), n * 2 * sizeof(float), kArrayBuffer),
                             TINYGLTF_COMPONENT_TYPE_FLOAT, n, TINYGLTF_TYPE_VEC2);
  int indices;
  // The largest index is n - 1, so up to 65535 vertices the indices reach at most 65534 and fit 16
  // bits without loss. glTF does not allow the value 65535 as a 16-bit index, so 65536 vertices
  // already take the 32-bit branch.
  if (n <= 65535) {
    std::vector<uint16_t> small(mesh.indices.begin(), mesh.indices.end());
    indices = addAccessor(model, addView(model, small.data(), small.size() * 2, kElementArrayBuffer),
                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, small.size(), TINYGLTF_TYPE_SCALAR);
  } else {
    indices = addAccessor(model, addView(model, mesh.indices.data(), mesh.indices.size() * 4, kElementArrayBuffer),
                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, mesh.indices.size(), TINYGLTF_TYPE_SCALAR);
  }

  tinygltf::Primitive primitive;
  primitive.attributes["POSITION"] = position;
  primitive.attributes["NORMAL"] = normal;
  primitive.attributes["TEXCOORD_0"] = uv;
  primitive.indices = indices;
  primitive.material = mesh.material;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh out;
  out.name = mesh.name;
  out.primitives.push_back(primitive);
  model.meshes.push_back(out);
}

}  // namespace

std::vector<uint8_t> write(const Document& document) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = document.generator;
  // addView always appends to buffer 0, so it must exist before the first mesh.
  model.buffers.resize(1);

  for (const Mesh& mesh : document.meshes) addMesh(model, mesh, document.materials.size());

  for (const auto& png : document.pngImages) {
    // A PNG signature alone is 8 bytes, so anything that short holds no image. The content itself
    // is not examined.
    check(png.size() > 8, "an image is empty");
    tinygltf::Image image;
    image.mimeType = "image/png";
    image.bufferView = addView(model, png.data(), png.size(), 0);
    model.bufferViews.back().target = 0;  // image data is not vertex data
    model.images.push_back(image);
    tinygltf::Texture texture;
    // Each image gets exactly one texture, so texture and image indices are equal. The materials
    // below rely on this when they use an image index as a texture index.
    texture.source = int(model.images.size() - 1);
    texture.sampler = 0;
    model.textures.push_back(texture);
  }
  // All textures name sampler 0, so one is added after the loop, and none when there are no
  // images.
  if (!document.pngImages.empty()) {
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    model.samplers.push_back(sampler);
  }

  for (const Material& m : document.materials) {
    tinygltf::Material out;
    out.name = m.name;
    out.pbrMetallicRoughness.baseColorFactor.assign(m.baseColor.begin(), m.baseColor.end());
    out.pbrMetallicRoughness.metallicFactor = m.metallic;
    out.pbrMetallicRoughness.roughnessFactor = m.roughness;
    if (m.baseColorTexture >= 0) {
      check(m.baseColorTexture < int(document.pngImages.size()), "material \"" + m.name + "\" names a missing image");
      out.pbrMetallicRoughness.baseColorTexture.index = m.baseColorTexture;
    }
    out.alphaMode = m.blend ? "BLEND" : "OPAQUE";
    out.doubleSided = m.doubleSided;
    model.materials.push_back(out);
  }

  for (const Node& node : document.nodes) {
    check(node.mesh < int(document.meshes.size()), "node \"" + node.name + "\" names a missing mesh");
    tinygltf::Node out;
    out.name = node.name;
    out.mesh = node.mesh;
    for (int child : node.children) {
      // Tested against the document's nodes, not those already converted, so a child may come
      // later in the list than its parent.
      check(child >= 0 && child < int(document.nodes.size()), "node \"" + node.name + "\" has a missing child");
      out.children.push_back(child);
    }
    if (node.translation) out.translation = {node.translation->x, node.translation->y, node.translation->z};
    model.nodes.push_back(out);
  }
  tinygltf::Scene scene;
  for (int root : document.roots) {
    check(root >= 0 && root < int(document.nodes.size()), "the scene names a missing node");
    scene.nodes.push_back(root);
  }
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  while (model.buffers[0].data.size() % 4 != 0) model.buffers[0].data.push_back(0);

  std::ostringstream stream;
  tinygltf::TinyGLTF writer;
  // The two flags turn pretty-printing off and binary GLB output on.
  check(writer.WriteGltfSceneToStream(&model, stream, false, true), "the model could not be serialised");
  const std::string bytes = stream.str();
  return {bytes.begin(), bytes.end()};
}

// Replaces an existing file. A failed open leaves the stream in a failed state in which write does
// nothing, so the test at the end covers that case too.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

}  // namespace corvane::glb
