#pragma once
// The material changes of 3D device layers applied to their scenes: recoloured materials and
// hidden ones, the text that names them in bake signatures, and the per-layer cache of the
// derived scenes. UI thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/layers/device3d/device3d_material_override.h"
#include "app/services/render3d/scene3d.h"

namespace kestrune::render3d {

using MaterialOverrides = std::map<std::string, Device3DMaterialOverride>;
using HiddenMaterials = std::set<std::string>;
using ScenePtr = std::shared_ptr<const Scene3D>;

// The scene itself when both are empty; otherwise a new scene with the same bounds whose
// overridden materials take the override's colour and its roughness and metallic where set,
// without the meshes of materials whose name is hidden (every index of a repeated name).
ScenePtr sceneWithMaterials(const ScenePtr& scene, const MaterialOverrides& overrides, const HiddenMaterials& hidden);

// "" when both are empty; else name=override text for every override by name, joined by ",",
// then "|", then the hidden names in order joined by ",": "Body=4294901760/null/null|Back,Glass".
std::string device3dMaterialKey(const MaterialOverrides& overrides, const HiddenMaterials& hidden);

// The scene each 3D device layer renders, derived once per raw scene and changes.
class Device3DMaterialSceneCache {
 public:
  static Device3DMaterialSceneCache& instance();

  // The raw scene when there is nothing to change (and the layer's entry is forgotten); the
  // stored derived scene while the raw scene is the very same object and the changes are
  // equal; else a newly derived one, stored.
  ScenePtr apply(const std::string& layerId, const ScenePtr& scene, const MaterialOverrides& overrides,
                 const HiddenMaterials& hidden);
  void remove(const std::string& layerId) { entries_.erase(layerId); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    ScenePtr derived;
    HiddenMaterials hidden;
    MaterialOverrides overrides;
    ScenePtr raw;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace kestrune::render3d
