#pragma once
// Writes plain glTF 2.0 binary files (GLB) for the model generators that run at
// build time: named nodes with their own meshes, lit metallic-roughness materials and
// PNG textures, everything in one embedded buffer and no extensions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::glb {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// One triangle list with positions, unit normals and one set of texture coordinates.
struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<float> uvs;  // two per vertex
  std::vector<uint32_t> indices;
  int material = -1;  // index into Document::materials, or none

  uint32_t vertex(Vec3 p, Vec3 n, float u, float v);
  void triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // Appends another mesh's triangles (its material is ignored).
  void append(const Mesh& other);
};

struct Material {
  std::string name;
  std::array<double, 4> baseColor{1, 1, 1, 1};  // linear RGB and alpha
  double metallic = 0;
  double roughness = 0.5;
  bool blend = false;         // alphaMode BLEND instead of OPAQUE
  bool doubleSided = false;
  int baseColorTexture = -1;  // index into Document::pngImages, or none
};

struct Node {
  std::string name;
  int mesh = -1;  // index into Document::meshes, or none
  std::vector<int> children;
  std::optional<Vec3> translation;
};

struct Document {
  std::string generator;
  std::vector<Node> nodes;
  std::vector<int> roots;  // nodes of the one scene
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<std::vector<uint8_t>> pngImages;  // encoded PNG files
};

// The GLB bytes of a document. Throws std::runtime_error on a document that refers
// to a missing mesh, material or image, or that the writer cannot serialise.
std::vector<uint8_t> write(const Document& document);

// Writes the bytes to a file; false when the file could not be written.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace corvane::glb
