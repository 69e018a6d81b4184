#pragma once
// Painting 3D device layers: the layer's model with its screen picture, lit by its environment,
// baked on the rasterizer's background lanes and kept per layer in Device3DImageCache, with a
// floor reflection and a soft ground shadow under it. Painting never waits: it draws the last
// baked image (nothing while the model loads or before the first bake) and asks for a bake
// whenever what the image depends on changed. UI thread only.
#include <QCoroTask>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/core/screen_cutout.h"
#include "app/layers/device3d/device3d_layer.h"
#include "app/layers/kept_layer_record.h"
#include "app/services/render3d/camera3d.h"
#include "app/services/render3d/device3d_image_cache.h"
#include "app/services/render3d/device3d_material_overrides.h"
#include "app/services/render3d/scene3d.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace toolkit {
class Canvas;
}

namespace kestrune::render3d {

// What a 3D device layer hands the renderer.
struct Device3DInputs {
  std::string layerId;
  AssetBytes modelBytes;
  double yaw = 0.5, pitch = 0.2, roll = 0, fov = 35, zoom = 1;
  std::optional<std::string> hdriId;
  double hdriIntensity = 1;
  double hdriRotation = 0;
  bool flatShade = false;
  bool groundShadow = false;
  bool floorReflection = false;
  MaterialOverrides materialOverrides;
  HiddenMaterials hiddenMaterials;
  std::optional<std::string> screenMaterial;
  AssetBytes screenImageBytes;
  ScreenCutout screenCutout = ScreenCutout::none;

  static Device3DInputs of(const Device3DLayer& layer);
};

struct BakeSize {
  int width = 16;
  int height = 16;
  bool operator==(const BakeSize&) const = default;
};

void renderDevice3D(toolkit::Canvas& canvas, const toolkit::Rect& bounds, const Device3DInputs& inputs);

// The bounds scaled (never up) to fit 2048 on the longer side, each side rounded and held to
// 16..2048.
BakeSize device3dFullResSize(const toolkit::Rect& bounds);
// The size scaled to fit 384 on the longer side (unchanged when it fits), held to 16..384.
BakeSize device3dDragBakeSize(BakeSize size);
// True while interacting, or when the size is below the full-resolution size of the bounds.
bool device3dLiveBakeIsDraft(const toolkit::Rect& bounds, BakeSize size, bool interacting);
Camera3D device3dCameraFor(const Scene3D& scene, double fov, double pitch, double roll, double yaw, double zoom);
// The first material of exactly that name; else the scene's own guess of its screen.
std::optional<int> device3dResolveScreenMaterialIndex(const Scene3D& scene,
                                                      const std::optional<std::string>& screenMaterial);

// The screen tag of a bake signature: "none", "pending" or the texture's identity.
enum class ScreenTagKind { none, pending, texture };
struct ScreenTag {
  ScreenTagKind kind = ScreenTagKind::none;
  std::uint64_t identity = 0;
};
// The 14 values joined by "|", then "|m:" and the material key when it is not empty:
// "0.5|0.2|0.0|35.0|1.0|512|512|false|null|none|false|none|1.0|0.0".
std::string device3dBakeSignature(double yaw, double pitch, double roll, double fov, double zoom, int width,
                                  int height, bool draft, std::optional<int> screenMaterialIndex, ScreenTag screen,
                                  bool flatShade, const std::optional<std::string>& hdriId, double hdriIntensity,
                                  double hdriRotation, const std::string& materialKey);

// The reflection and the shadow under the model whose footprint is `silhouette` (bottom row,
// left and right column of `image`).
void drawGroundEffects(toolkit::Canvas& canvas, const toolkit::Rect& bounds, const toolkit::Image& image,
                        const std::array<int, 3>& silhouette, bool reflection, bool shadow);

// Best effort for export: waits (up to `timeoutMs`) for the layer's scene, screen texture and
// environment, then bakes the current request in full. Never throws.
QCoro::Task<void> warmDevice3DLayer(std::shared_ptr<const Device3DLayer> layer, int timeoutMs = 30000);

// 3D device layers paint through renderDevice3D.
void installDevice3DRenderHook();

}  // namespace kestrune::render3d
