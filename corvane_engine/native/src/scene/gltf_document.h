#pragma once
// Reading geometry out of a parsed glTF document, with every offset checked
// against its buffer: a model file is outside input.
#include <cstdint>
#include <vector>

#include <math/vec3.h>

#include "rendering/visibility.h"

namespace tinygltf {
class Model;
}

namespace corvane::gltf {

// The float3 elements of an accessor (POSITION, NORMAL, morph targets); false when
// the accessor is missing, not three floats, sparse or reaches past its buffer.
CORVANE_API bool readFloat3(const tinygltf::Model& model, int accessor,
                            std::vector<filament::math::float3>& out);

// Every element of an accessor as floats, `components` per element; integer
// components are scaled to [0, 1] or [-1, 1] when the accessor is normalized and
// kept as their values otherwise. False as above.
CORVANE_API bool readFloats(const tinygltf::Model& model, int accessor, std::vector<float>& out,
                            int& components);

// Unsigned indices of an index accessor (8, 16 or 32 bit); false as above.
CORVANE_API bool readIndices(const tinygltf::Model& model, int accessor,
                             std::vector<uint32_t>& out);

// Triangle lists from strips and fans; fewer than three indices give none.
CORVANE_API void appendStripAsTriangles(const std::vector<uint32_t>& strip, uint32_t base,
                                        std::vector<uint32_t>& out);
CORVANE_API void appendFanAsTriangles(const std::vector<uint32_t>& fan, uint32_t base,
                                      std::vector<uint32_t>& out);

// Document node of each entity of one loader instance, in the order the loader
// lists them: the nodes of the default scene (the first when none is named),
// depth first, each before its children.
CORVANE_API std::vector<int> nodesInEntityOrder(const tinygltf::Model& model);

}  // namespace corvane::gltf

