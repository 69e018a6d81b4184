#pragma once
// Morph targets of glTF renderables. This Filament's renderable manager neither
// counts a renderable's morph targets nor takes weights beyond the first four in
// pieces, so the count and names come from the glTF document when an instance is
// made, and the weights set so far are kept to be sent as one group.
#include <cstddef>
#include <string>
#include <vector>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace tinygltf {
class Model;
}

namespace corvane::gltf {

// The most morph targets this Filament blends per renderable.
inline constexpr size_t kMaxMorphTargets = 4;

// Notes the morph targets of the document mesh drawn by a renderable entity: their
// count (the largest over the mesh's primitives) and names ("targetNames" in the
// mesh's extras, empty where the file names none).
CORVANE_API void recordMorphTargets(EntityId entity, const tinygltf::Model& model, int mesh);
CORVANE_API void forgetMorphTargets(EntityId entity);
CORVANE_API size_t morphTargetCount(EntityId entity);
CORVANE_API std::vector<std::string> morphTargetNames(EntityId entity);

// Stores `count` weights from target `offset` on and answers the weights of the
// first kMaxMorphTargets targets afterwards; false (nothing stored) when the range
// reaches past the targets this Filament blends.
CORVANE_API bool updateMorphWeights(EntityId entity, const float* weights, size_t count,
                                    size_t offset, float out[kMaxMorphTargets]);

}  // namespace corvane::gltf
