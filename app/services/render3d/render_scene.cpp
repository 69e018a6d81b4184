/*
 * Flattens a loaded scene for the rasterizer: meshes and texture copies are shared by pointer,
 * while factors and bounds are copied as numbers.
 */
#include "app/services/render3d/render_scene.h"

#include <cmath>

namespace kestrune::render3d {

RenderScene RenderScene::fromScene(const Scene3D& scene) {
  RenderScene out;
  out.meshes = scene.meshes;
  out.materials.reserve(scene.materials.size());
  for (const Material3D& m : scene.materials) {
    // The values fill RenderMaterial by position, so their order must match its fields. The base
    // alpha is not carried over.
    out.materials.push_back({m.metallic, m.roughness, m.baseR, m.baseG, m.baseB, m.baseColorPixels});
  }
  out.minX = scene.bounds.min[0];
  out.minY = scene.bounds.min[1];
  out.minZ = scene.bounds.min[2];
  out.maxX = scene.bounds.max[0];
  out.maxY = scene.bounds.max[1];
  out.maxZ = scene.bounds.max[2];
  return out;
}

double RenderScene::boundingRadius() const {
  const double dx = (maxX - minX) / 2, dy = (maxY - minY) / 2, dz = (maxZ - minZ) / 2;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace kestrune::render3d
