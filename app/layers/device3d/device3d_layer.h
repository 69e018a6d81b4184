#pragma once
// A 3D device layer: a binary glTF model (a device, an object or a prop) rendered into the
// layer's box, with a picture on the model's screen, an environment light, material changes,
// hidden parts, a ground shadow and a floor reflection. The layer only holds the settings; the
// 3D device renderer, installed at start-up through the render hook, draws it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/core/screen_cutout.h"
#include "app/layers/device3d/device3d_material_override.h"
#include "app/layers/editor_layer.h"
#include "app/layers/kept_layer_record.h"

namespace kestrune {

// Stored by name.
enum class Device3DKind { device, aiObject, prop };
std::string_view device3dKindName(Device3DKind kind);
// The kind of that name; none for any other text.
std::optional<Device3DKind> device3dKindFromName(std::string_view name);

struct Device3DFields {
  AssetBytes modelBytes{};  // the GLB file; required
  std::string fileName{};   // the model's file name
  // The camera: orbit angles in radians, the vertical field of view in degrees, and the zoom
  // that divides the camera distance. Given by the reader (the defaults are what a stored layer
  // without them reads as).
  double yaw = 0.5;
  double pitch = 0.2;
  double roll = 0;
  double fov = 35;
  double zoom = 1;
  AssetBytes screenImageBytes{};              // the picture on the screen, or null
  std::optional<std::string> screenMaterial{};  // the material that shows the picture
  std::optional<std::string> poseId{};          // the pose preset the angles came from
  bool groundShadow = false;
  bool floorReflection = false;
  Device3DKind kind = Device3DKind::device;
  std::optional<std::string> hdriId{};  // the environment light; none: the renderer's own
  double hdriIntensity = 1;
  double hdriRotation = 0;
  std::optional<std::string> catalogId{};  // the catalog device the model came from
  std::map<std::string, Device3DMaterialOverride> materialOverrides{};
  std::set<std::string> hiddenMaterials{};
};

// The arguments of Device3DLayer::copyWith. A field left as none keeps its value; clearPoseId
// empties the pose id and wins over a value given beside it; the catalog id can be replaced, not
// removed. Model, file name, field of view, screen picture and material, ground effects, kind,
// environment, hidden materials, pivot and the preview flag are always kept.
struct Device3DChanges {
  LayerCommonChanges common{};
  std::optional<double> yaw{};
  std::optional<double> pitch{};
  std::optional<double> roll{};
  std::optional<double> zoom{};
  std::optional<std::string> poseId{};
  bool clearPoseId = false;
  std::optional<std::string> catalogId{};
  std::optional<std::map<std::string, Device3DMaterialOverride>> materialOverrides{};
};

class Device3DLayer final : public EditorLayer {
 public:
  // Nothing is clamped or checked.
  Device3DLayer(LayerCommon common, Device3DFields fields);

  std::string_view kindName() const override { return "device3d"; }
  const Device3DFields& fields() const { return fields_; }

  // The screen cut-out of the catalog device: "phone_island" and "phone_plateau" give island,
  // "phone_punch" punchHole, "phone_duo" duoCover; any other id, and none, give none.
  ScreenCutout screenCutout() const;
  // An AI object is drawn with flat shading.
  bool flatShade() const { return fields_.kind == Device3DKind::aiObject; }

  // Hands the layer to the 3D device renderer; nothing while none is installed.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const Device3DLayer> copyWith(const Device3DChanges& changes) const;

 private:
  Device3DFields fields_;
};

// The cut-out of a catalog device id, as screenCutout answers it.
ScreenCutout screenCutoutForCatalogId(const std::optional<std::string>& catalogId);

// Draws a 3D device layer into its bounds on a canvas in the layer's local space; installed at
// start-up by the 3D device renderer (tests install fakes). An empty function uninstalls it.
using Device3DRenderHook = std::function<void(toolkit::Canvas& canvas, const Device3DLayer& layer)>;
void setDevice3DRenderHook(Device3DRenderHook hook);

}  // namespace kestrune
