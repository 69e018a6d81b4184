#pragma once
// A loaded device model: world-space triangle meshes, simple metallic-roughness materials
// with optional base-colour texture copies, and the box around every position.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/render3d/render_serial.h"
#include "toolkit/canvas/image.h"

namespace kestrune::render3d {

// A CPU copy of a texture: 4 bytes per pixel (red, green, blue, alpha premultiplied), rows
// top to bottom. Only red, green and blue are sampled.
struct TexturePixels {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  std::uint64_t serial = nextRender3dSerial();

  // Nearest texel for (u, v); coordinates outside 0..1 clamp to the edge.
  void sampleRgb(int* out, double u, double v) const;
  // Bilinear blend of the four texels around (u, v), clamped to the edge.
  void sampleRgbBilinear(int* out, double u, double v) const;
};

struct Mesh3D {
  std::vector<float> positions;      // x, y, z per vertex, world space
  std::vector<float> normals;        // x, y, z per vertex (unit), or empty
  std::vector<float> uvs;            // u, v per vertex as stored (v = 0 is the top row), or empty
  std::vector<std::uint32_t> indices;  // three per triangle
  int materialIndex = 0;
};

struct Material3D {
  std::string name = "material";
  toolkit::Image baseColorImage;  // the decoded image, kept until dispose(); null when none
  std::shared_ptr<const TexturePixels> baseColorPixels;  // what the rasterizer samples
  double baseR = 1, baseG = 1, baseB = 1, baseA = 1;  // the base colour factor, each 0..1
  double metallic = 0;
  double roughness = 0.8;

  // "default": opaque white, not metallic, roughness 0.8, no texture.
  static Material3D defaultMaterial();
};

struct Bounds3D {
  std::array<double, 3> min{0, 0, 0};
  std::array<double, 3> max{0, 0, 0};
};

struct Scene3D {
  std::vector<std::shared_ptr<const Mesh3D>> meshes;
  std::vector<Material3D> materials;  // never empty once loaded
  Bounds3D bounds;
  std::uint64_t serial = nextRender3dSerial();

  std::array<double, 3> center() const;
  // Half the length of the bounds' diagonal.
  double boundingRadius() const;
  // Releases the decoded images; the texture copies stay usable.
  void dispose();
  // The first material whose lower-cased name contains a screen word, or none.
  std::optional<int> guessScreenMaterialIndex() const;
};

}  // namespace kestrune::render3d
