#pragma once
// What the library knows of scenes beyond Filament: the entities each scene holds
// (Filament cannot list them) and the triangles of renderables, both used by picking.
#include <cstdint>
#include <vector>

#include <math/vec3.h>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane::scene {

CORVANE_API void noteEntityAdded(const TScene* scene, EntityId entity);
CORVANE_API void noteEntityRemoved(const TScene* scene, EntityId entity);
CORVANE_API void forgetScene(const TScene* scene);
CORVANE_API std::vector<EntityId> sceneEntities(const TScene* scene);

// Records the local-space triangles of a renderable entity: positions and a list of
// index triples. Builders of geometry record here; picking refines its box test with
// them. An empty list forgets the entity's triangles.
CORVANE_API void recordPickGeometry(EntityId entity, std::vector<filament::math::float3> positions,
                                    std::vector<uint32_t> indices);
CORVANE_API void forgetPickGeometry(EntityId entity);

struct PickGeometry {
  std::vector<filament::math::float3> positions;
  std::vector<uint32_t> indices;
};
// Copies the recorded geometry of an entity; false when there is none.
CORVANE_API bool pickGeometry(EntityId entity, PickGeometry& out);

}  // namespace corvane::scene
