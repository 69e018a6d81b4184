/*
 * Keeps two process-wide tables, scene to entity set and entity to triangles, behind one mutex.
 * Every function takes the lock for its whole body, and the readers return copies, so callers
 * never hold a reference into a table. Scene pointers serve only as keys and are never
 * dereferenced.
 */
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
Tables& sceneRegistryTables() {
  // Never destroyed: tasks draining at unload may still reach the tables.
  static Tables* instance = new Tables;
  return *instance;
}
}  // namespace

void noteEntityAdded(const TScene* scene, EntityId entity) {
  std::lock_guard lock(sceneRegistryTables().lock);
  // Creates the scene's set on first use; adding an entity twice leaves one entry.
  sceneRegistryTables().members[scene].insert(entity);
}

void noteEntityRemoved(const TScene* scene, EntityId entity) {
  std::lock_guard lock(sceneRegistryTables().lock);
  auto it = sceneRegistryTables().members.find(scene);
  if (it != sceneRegistryTables().members.end()) it->second.erase(entity);
}

void forgetScene(const TScene* scene) {
  std::lock_guard lock(sceneRegistryTables().lock);
  // Drops the whole set, so a later scene allocated at the same address does not inherit its
  // entities.
  sceneRegistryTables().members.erase(scene);
}

std::vector<EntityId> sceneEntities(const TScene* scene) {
  std::lock_guard lock(sceneRegistryTables().lock);
  std::vector<EntityId> out;
  auto it = sceneRegistryTables().members.find(scene);
  if (it != sceneRegistryTables().members.end()) out.assign(it->second.begin(), it->second.end());
  // Set order is unspecified; sorting gives callers a repeatable order.
  std::sort(out.begin(), out.end());
  return out;
}

void recordPickGeometry(EntityId entity, std::vector<filament::math::float3> positions,
                        std::vector<uint32_t> indices) {
  std::lock_guard lock(sceneRegistryTables().lock);
  if (positions.empty() || indices.size() < 3) {
    sceneRegistryTables().geometry.erase(entity);
    return;
  }
  // Trims a trailing partial triangle: 7 indices become 6. At least 3 were checked above, so one
  // whole triangle always remains.
  indices.resize(indices.size() - indices.size() % 3);
  sceneRegistryTables().geometry[entity] = PickGeometry{std::move(positions), std::move(indices)};
}

void forgetPickGeometry(EntityId entity) {
  std::lock_guard lock(sceneRegistryTables().lock);
  sceneRegistryTables().geometry.erase(entity);
}

bool pickGeometry(EntityId entity, PickGeometry& out) {
  std::lock_guard lock(sceneRegistryTables().lock);
  auto it = sceneRegistryTables().geometry.find(entity);
  if (it == sceneRegistryTables().geometry.end()) return false;
  // Assigned only on success; when nothing is recorded, the caller's object keeps its contents.
  out = it->second;
  return true;
}

}  // namespace corvane::scene
