/*
 * Keeps a process-wide table from renderable entity to its morph target count, names and current
 * weights. recordMorphTargets fills an entry from the document, the queries and updateMorphWeights
 * work on it, and forgetMorphTargets drops it. Each access holds the table's lock, and results are
 * copied out so that no reference outlives it.
 */
#include "scene/gltf_morph_targets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include <tiny_gltf.h>

namespace corvane::gltf {
namespace {

struct Targets {
  size_t count = 0;
  std::vector<std::string> names;
  // Fixed at the blend limit while count and names may be larger: a mesh with 6 targets reports 6
  // but keeps 4 weights.
  std::array<float, kMaxMorphTargets> weights{};
};

struct GltfMorphTargetsTable {
  std::mutex lock;
  std::unordered_map<EntityId, Targets> entities;
};
GltfMorphTargetsTable& gltfMorphTargetsTable() {
  static GltfMorphTargetsTable* instance = new GltfMorphTargetsTable;  // reached by tasks draining at unload
  return *instance;
}

}  // namespace

void recordMorphTargets(EntityId entity, const tinygltf::Model& model, int mesh) {
  if (mesh < 0 || size_t(mesh) >= model.meshes.size()) return;
  const tinygltf::Mesh& source = model.meshes[size_t(mesh)];
  Targets targets;
  for (const auto& primitive : source.primitives) {
    // Primitives may differ: with 2 and 3 targets the mesh counts 3.
    targets.count = std::max(targets.count, primitive.targets.size());
  }
  if (targets.count == 0) return;
  targets.names.resize(targets.count);
  if (source.extras.Has("targetNames")) {
    const tinygltf::Value& names = source.extras.Get("targetNames");
    if (names.IsArray()) {
      // Surplus names are ignored, and missing or non-string ones stay empty, so names always has
      // count entries.
      for (size_t i = 0; i < std::min(targets.count, names.ArrayLen()); ++i) {
        if (names.Get(int(i)).IsString()) targets.names[i] = names.Get(int(i)).Get<std::string>();
      }
    }
  }
  for (size_t i = 0; i < std::min(kMaxMorphTargets, source.weights.size()); ++i) {
    targets.weights[i] = float(source.weights[i]);
  }
  std::lock_guard g(gltfMorphTargetsTable().lock);
  // Replaces the whole entry, so weights set earlier go back to the mesh's defaults.
  gltfMorphTargetsTable().entities[entity] = std::move(targets);
}

void forgetMorphTargets(EntityId entity) {
  std::lock_guard g(gltfMorphTargetsTable().lock);
  gltfMorphTargetsTable().entities.erase(entity);
}

size_t morphTargetCount(EntityId entity) {
  std::lock_guard g(gltfMorphTargetsTable().lock);
  auto it = gltfMorphTargetsTable().entities.find(entity);
  return it == gltfMorphTargetsTable().entities.end() ? 0 : it->second.count;
}

std::vector<std::string> morphTargetNames(EntityId entity) {
  std::lock_guard g(gltfMorphTargetsTable().lock);
  auto it = gltfMorphTargetsTable().entities.find(entity);
  return it == gltfMorphTargetsTable().entities.end() ? std::vector<std::string>{} : it->second.names;
}

bool updateMorphWeights(EntityId entity, const float* weights, size_t count, size_t offset,
                        float out[kMaxMorphTargets]) {
  // Testing offset first keeps the subtraction from wrapping. Offset 3 with count 2 fails, as only
  // 1 place remains.
  if (offset > kMaxMorphTargets || count > kMaxMorphTargets - offset) return false;
  std::lock_guard g(gltfMorphTargetsTable().lock);
  // An entity without an entry gets one here, with zero weights and a target count of 0.
  Targets& targets = gltfMorphTargetsTable().entities[entity];
  for (size_t i = 0; i < count; ++i) targets.weights[offset + i] = weights[i];
  std::copy(targets.weights.begin(), targets.weights.end(), out);
  return true;
}

}  // namespace corvane::gltf
