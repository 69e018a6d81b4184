#include "scene/scene_registry.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace corvane::scene {
namespace {
struct Tables {
  std::mutex lock;
  std::unordered_map<const TScene*, std::unordered_set<EntityId>> members;
  std::unordered_map<EntityId, PickGeometry> geometry;
};
Tables& tables() {
  // Never destroyed: tasks draining at unload may still reach the tables.
  static Tables* instance = new Tables;
  return *instance;
}
}  // namespace

void noteEntityAdded(const TScene* scene, EntityId entity) {
  std::lock_guard lock(tables().lock);
  tables().members[scene].insert(entity);
}

void noteEntityRemoved(const TScene* scene, EntityId entity) {
  std::lock_guard lock(tables().lock);
  auto it = tables().members.find(scene);
  if (it != tables().members.end()) it->second.erase(entity);
}

void forgetScene(const TScene* scene) {
  std::lock_guard lock(tables().lock);
  tables().members.erase(scene);
}

std::vector<EntityId> sceneEntities(const TScene* scene) {
  std::lock_guard lock(tables().lock);
  std::vector<EntityId> out;
  auto it = tables().members.find(scene);
  if (it != tables().members.end()) out.assign(it->second.begin(), it->second.end());
  std::sort(out.begin(), out.end());
  return out;
}

void recordPickGeometry(EntityId entity, std::vector<filament::math::float3> positions,
                        std::vector<uint32_t> indices) {
  std::lock_guard lock(tables().lock);
  if (positions.empty() || indices.size() < 3) {
    tables().geometry.erase(entity);
    return;
  }
  indices.resize(indices.size() - indices.size() % 3);
  tables().geometry[entity] = PickGeometry{std::move(positions), std::move(indices)};
}

void forgetPickGeometry(EntityId entity) {
  std::lock_guard lock(tables().lock);
  tables().geometry.erase(entity);
}

bool pickGeometry(EntityId entity, PickGeometry& out) {
  std::lock_guard lock(tables().lock);
  auto it = tables().geometry.find(entity);
  if (it == tables().geometry.end()) return false;
  out = it->second;
  return true;
}

}  // namespace corvane::scene
