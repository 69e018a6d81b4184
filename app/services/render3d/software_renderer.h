#pragma once
// Drawing a device scene without the GPU: a bounding-box triangle rasterizer with a depth
// buffer and a small physically flavoured shading model, for any band of rows of a frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/services/render3d/camera3d.h"
#include "app/services/render3d/environment_map.h"
#include "app/services/render3d/render_scene.h"

namespace kestrune::render3d {

class SoftwareRenderer {
 public:
  // Frames above this many pixels (16384 x 16384) are refused with std::length_error.
  static constexpr std::int64_t kMaxFramePixels = std::int64_t{1} << 28;

  // RGBA8 of rows rowStart .. rowEnd - 1 of a width x height frame (rowEnd < 0 means
  // height): covered pixels opaque, the rest (0, 0, 0, 0). The mesh whose material is
  // `screenMaterialIndex` shows `screenTexture` through planar coordinates. A triangle
  // with an index outside its mesh is skipped.
  static std::vector<std::uint8_t> rasterize(const Camera3D& camera, EnvironmentMap& environment, bool flatShade,
                                             int height, const RenderScene& scene,
                                             std::optional<int> screenMaterialIndex,
                                             const TexturePixels* screenTexture, int width, int rowStart = 0,
                                             int rowEnd = -1);

  // Planar texture coordinates (u, v per vertex) of a flat screen mesh: u = 0 at its left
  // and v = 0 at its top edge as seen from the side its normals face.
  static std::vector<float> computeScreenUVs(const std::vector<float>& positions, const std::vector<float>& normals);
};

}  // namespace kestrune::render3d
