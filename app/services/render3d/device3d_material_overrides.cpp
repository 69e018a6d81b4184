/*
 * Derives a scene with recoloured or hidden materials and keeps the last result per layer. apply
 * hands the given scene back when there is nothing to change, else it returns the cached entry or
 * builds one through sceneWithMaterials; device3dMaterialKey puts the same choices into a string.
 */
#include "app/services/render3d/device3d_material_overrides.h"

#include <vector>

namespace kestrune::render3d {

ScenePtr sceneWithMaterials(const ScenePtr& scene, const MaterialOverrides& overrides, const HiddenMaterials& hidden) {
  if (!scene || (overrides.empty() && hidden.empty())) return scene;
  auto out = std::make_shared<Scene3D>();
  out->bounds = scene->bounds;
  // Hidden materials stay in the material list, because removing one would shift the positions
  // that the meshes' materialIndex refers to.
  std::set<int> hiddenIndices;
  for (std::size_t i = 0; i < scene->materials.size(); ++i) {
    const Material3D& material = scene->materials[i];
    if (hidden.count(material.name)) hiddenIndices.insert(static_cast<int>(i));
    const auto o = overrides.find(material.name);
    if (o == overrides.end()) {
      out->materials.push_back(material);
      continue;
    }
    Material3D changed;
    changed.name = material.name;
    changed.baseColorImage = material.baseColorImage;
    changed.baseColorPixels = material.baseColorPixels;
    const std::uint32_t argb = o->second.color;
    // Channels go from 0..255 to 0..1: 0x80FF0000 gives baseA 0.502, baseR 1 and the other two 0.
    changed.baseA = ((argb >> 24) & 0xFF) / 255.0;
    changed.baseR = ((argb >> 16) & 0xFF) / 255.0;
    changed.baseG = ((argb >> 8) & 0xFF) / 255.0;
    changed.baseB = (argb & 0xFF) / 255.0;
    changed.metallic = o->second.metallic.value_or(material.metallic);
    changed.roughness = o->second.roughness.value_or(material.roughness);
    out->materials.push_back(std::move(changed));
  }
  for (const auto& mesh : scene->meshes) {
    if (mesh && !hiddenIndices.count(mesh->materialIndex)) out->meshes.push_back(mesh);
  }
  return out;
}

std::string device3dMaterialKey(const MaterialOverrides& overrides, const HiddenMaterials& hidden) {
  if (overrides.empty() && hidden.empty()) return {};
  std::string key;
  for (const auto& [name, o] : overrides) {
    if (!key.empty()) key += ",";
    key += name + "=" + o.toString();
  }
  // The bar is added even without overrides, so hiding only Glass gives |Glass, while overriding
  // only Glass puts the bar at the end.
  key += "|";
  bool first = true;
  for (const std::string& name : hidden) {
    if (!first) key += ",";
    key += name;
    first = false;
  }
  return key;
}

Device3DMaterialSceneCache& Device3DMaterialSceneCache::instance() {
  static Device3DMaterialSceneCache cache;
  return cache;
}

ScenePtr Device3DMaterialSceneCache::apply(const std::string& layerId, const ScenePtr& scene,
                                           const MaterialOverrides& overrides, const HiddenMaterials& hidden) {
  if (overrides.empty() && hidden.empty()) {
    entries_.erase(layerId);
    return scene;
  }
  const auto it = entries_.find(layerId);
  // The scene is compared by pointer; a match returns the same derived object, so its serial does
  // not change between calls.
  if (it != entries_.end() && it->second.raw == scene && it->second.overrides == overrides &&
      it->second.hidden == hidden) {
    return it->second.derived;
  }
  ScenePtr derived = sceneWithMaterials(scene, overrides, hidden);
  entries_[layerId] = Entry{derived, hidden, overrides, scene};
  return derived;
}

}  // namespace kestrune::render3d
