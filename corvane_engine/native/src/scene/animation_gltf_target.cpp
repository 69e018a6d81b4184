/*
 * Presents a glTF scene-asset instance to the animation code as an animation target. Playback
 * calls go to the instance's animator, and without an animator they report nothing or do nothing.
 * Skins take another path: the first skin query combines the joints the instance maps with
 * matrices decoded from the source document, and later queries read that cache. The free functions
 * at the end get from a scene asset to its glTF instance, and to the morph targets of an entity.
 */
#include "scene/animation_gltf_target.h"

#include <cstring>
#include <fstream>  // the document header's writer needs it

#include <gltfio/Animator.h>
#include <gltfio/FilamentInstance.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

#include "scene/gltf_morph_targets.h"
#include "scene/gltf_scene_asset.h"

namespace corvane::animation {

using filament::math::mat4f;

GltfAnimationTarget::GltfAnimationTarget(GltfSceneAssetInstance& instance) : instance_(instance) {}

utils::Entity GltfAnimationTarget::root() const {
  return utils::Entity::import(instance_.getEntity());
}

std::span<const utils::Entity> GltfAnimationTarget::entities() const {
  const gltfio::FilamentInstance* fi = instance_.instance();
  if (!fi || fi->getEntityCount() == 0) return {};
  return {fi->getEntities(), fi->getEntityCount()};
}

size_t GltfAnimationTarget::animationCount() const {
  const gltfio::Animator* animator = instance_.animator();
  return animator ? animator->getAnimationCount() : 0;
}

// Zero stands for both a missing animator and an index out of range, so a caller that must tell
// these from an empty animation checks the index against animationCount first.
float GltfAnimationTarget::animationDuration(size_t index) const {
  const gltfio::Animator* animator = instance_.animator();
  return animator && index < animator->getAnimationCount() ? animator->getAnimationDuration(index)
                                                           : 0.0f;
}

const char* GltfAnimationTarget::animationName(size_t index) const {
  const gltfio::Animator* animator = instance_.animator();
  if (!animator || index >= animator->getAnimationCount()) return nullptr;
  return animator->getAnimationName(index);
}

// Poses the entities only; skinned meshes follow once updateBoneMatrices has run, so several
// animations can be applied before paying for that step once.
void GltfAnimationTarget::applyAnimation(size_t index, float seconds) {
  gltfio::Animator* animator = instance_.animator();
  if (animator && index < animator->getAnimationCount()) animator->applyAnimation(index, seconds);
}

void GltfAnimationTarget::updateBoneMatrices() {
  if (gltfio::Animator* animator = instance_.animator()) animator->updateBoneMatrices();
}

size_t GltfAnimationTarget::skinCount() const {
  loadSkins();
  return joints_.size();
}

// The span points into the cache, which is filled once and not changed afterwards, so it holds for
// as long as this target exists.
std::span<const utils::Entity> GltfAnimationTarget::joints(size_t skin) const {
  loadSkins();
  if (skin >= joints_.size()) return {};
  return joints_[skin];
}

std::span<const mat4f> GltfAnimationTarget::inverseBindMatrices(size_t skin) const {
  loadSkins();
  if (skin >= inverseBinds_.size()) return {};
  return inverseBinds_[skin];
}

namespace {

// The matrices of a MAT4 float accessor; empty when the accessor does not hold them.
std::vector<mat4f> readMatrices(const tinygltf::Model& doc, int accessorIndex) {
  std::vector<mat4f> out;
  if (accessorIndex < 0 || size_t(accessorIndex) >= doc.accessors.size()) return out;
  const tinygltf::Accessor& accessor = doc.accessors[size_t(accessorIndex)];
  // Matrices are copied as raw bytes below, so another element type or a missing buffer view
  // yields an empty result instead of a conversion.
  if (accessor.type != TINYGLTF_TYPE_MAT4 ||
      accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.bufferView < 0 ||
      size_t(accessor.bufferView) >= doc.bufferViews.size()) {
    return out;
  }
  const tinygltf::BufferView& view = doc.bufferViews[size_t(accessor.bufferView)];
  if (view.buffer < 0 || size_t(view.buffer) >= doc.buffers.size()) return out;
  const std::vector<unsigned char>& data = doc.buffers[size_t(view.buffer)].data;
  const int stride = accessor.ByteStride(view);
  // ByteStride gives -1 for an invalid layout, and this test drops that along with strides that
  // would make matrices overlap.
  if (stride < int(sizeof(mat4f))) return out;
  const size_t start = view.byteOffset + accessor.byteOffset;
  // Must come before the next line, where count - 1 would wrap around for a count of zero.
  if (accessor.count == 0) return out;
  // End of the last matrix, without padding after it: start 100, stride 64 and 3 matrices give 100
  // + 128 + 64 = 292. It has to lie within both the buffer and the view.
  const size_t last = start + size_t(stride) * (accessor.count - 1) + sizeof(mat4f);
  if (last > data.size() || last > view.byteOffset + view.byteLength) return out;
  out.resize(accessor.count);
  for (size_t i = 0; i < accessor.count; ++i) {
    std::memcpy(&out[i], data.data() + start + size_t(stride) * i, sizeof(mat4f));
  }
  return out;
}

}  // namespace

// Fills joints_ and inverseBinds_ together, both indexed by the document's skin order. The flag is
// set before the document is looked up, so a target without a document keeps reporting zero skins
// and does not retry.
void GltfAnimationTarget::loadSkins() const {
  if (skinsLoaded_) return;
  skinsLoaded_ = true;
  const tinygltf::Model* doc = instance_.sourceDocument();
  if (!doc) return;
  const size_t count = doc->skins.size();
  joints_.resize(count);
  inverseBinds_.resize(count);
  for (size_t s = 0; s < count; ++s) {
    const int32_t n = instance_.getBoneCount(int32_t(s));
    const EntityId* bones = instance_.getBones(int32_t(s));
    for (int32_t j = 0; bones && j < n; ++j) joints_[s].push_back(utils::Entity::import(bones[j]));
    const int accessor = doc->skins[s].inverseBindMatrices;
    if (accessor < 0) {
      // No matrices in the file means every joint binds at the identity.
      inverseBinds_[s].assign(joints_[s].size(), mat4f());
    } else {
      // An accessor that cannot be read leaves this skin's list empty, which stays distinct from
      // the identity case above: the rest pose computation then gives up on the skin.
      inverseBinds_[s] = readMatrices(*doc, accessor);
    }
  }
}

GltfSceneAssetInstance* resolveGltfInstance(SceneAsset* asset) {
  if (!asset || asset->getType() != int32_t(SceneAssetType::gltf)) return nullptr;
  SceneAsset* instance = asset;
  if (!asset->isInstance()) instance = asset->getInstanceCount() > 0 ? asset->getInstance(0) : nullptr;
  return dynamic_cast<GltfSceneAssetInstance*>(instance);
}

// Makes a new target on each call, with its own skin cache. The target refers to the instance
// without owning it, so the instance has to outlive it.
std::shared_ptr<GltfAnimationTarget> gltfTarget(SceneAsset* asset) {
  GltfSceneAssetInstance* instance = resolveGltfInstance(asset);
  return instance ? std::make_shared<GltfAnimationTarget>(*instance) : nullptr;
}

int32_t morphTargetCount(SceneAsset* asset, EntityId entity) {
  if (!asset || asset->getType() != int32_t(SceneAssetType::gltf)) return -1;
  return int32_t(gltf::morphTargetCount(entity));
}

std::string morphTargetName(SceneAsset* asset, EntityId entity, int32_t index) {
  if (!asset || asset->getType() != int32_t(SceneAssetType::gltf) || index < 0) return {};
  const std::vector<std::string> names = gltf::morphTargetNames(entity);
  return size_t(index) < names.size() ? names[size_t(index)] : std::string();
}

}  // namespace corvane::animation
