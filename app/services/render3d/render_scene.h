#pragma once
// The rasterizer's form of a scene: the meshes shared as they are, flat materials and the
// bounds as six numbers. Immutable, so lanes share one copy.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/services/render3d/scene3d.h"

namespace kestrune::render3d {

struct RenderMaterial {
  double metallic = 0;
  double roughness = 0.8;
  double baseR = 1, baseG = 1, baseB = 1;
  std::shared_ptr<const TexturePixels> texture;
};

struct RenderScene {
  std::vector<std::shared_ptr<const Mesh3D>> meshes;
  std::vector<RenderMaterial> materials;
  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  std::uint64_t serial = nextRender3dSerial();

  static RenderScene fromScene(const Scene3D& scene);
  double boundingRadius() const;
};

}  // namespace kestrune::render3d
