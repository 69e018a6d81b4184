#pragma once
// The builders behind the exported builder handles. Each keeps what it was told so
// that the build can apply it (strips and fans become lists first) and so that the
// settings this Filament has no place for are still held as given.
#include <cstdint>
#include <vector>

#include <filament/Box.h>
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/VertexBuffer.h>
#include <math/mat4.h>

#include "rendering/geometry_store.h"

namespace corvane::rendering {

struct VertexBufferBuilder {
  filament::VertexBuffer::Builder builder;
  uint32_t vertexCount = 0;
  PositionLayout position;
};

struct IndexBufferBuilder {
  filament::IndexBuffer::Builder builder;
  uint32_t indexCount = 0;
  bool wide = false;
};

struct RenderablePrimitive {
  bool hasGeometry = false;
  int32_t type = 4;
  filament::VertexBuffer* vertices = nullptr;
  filament::IndexBuffer* indices = nullptr;
  size_t offset = 0;
  size_t count = 0;
  TMaterialInstance* material = nullptr;
  bool hasBlendOrder = false;
  uint16_t blendOrder = 0;
  bool globalBlendOrder = false;
  std::vector<float> boneIndicesAndWeights;
  size_t bonesPerVertex = 0;
};

struct RenderableBuilder {
  explicit RenderableBuilder(size_t count) : primitives(count) {}
  std::vector<RenderablePrimitive> primitives;
  bool hasBox = false;
  filament::Box box;
  bool culling = true;
  bool castShadows = false;
  bool receiveShadows = true;
  bool screenSpaceContactShadows = false;
  bool fog = true;
  bool skinningBuffers = false;
  uint8_t priority = 4;
  uint8_t channel = 2;
  uint8_t layerMask = 0x1;
  uint8_t lightChannels = 0x1;
  size_t instances = 1;
  std::vector<filament::RenderableManager::Bone> bones;
  std::vector<filament::math::mat4f> boneMatrices;
};

// Builds the renderable component on the entity; 0 on success, -1 otherwise.
CORVANE_API int32_t buildRenderable(const RenderableBuilder& builder, TEngine& engine,
                                    EntityId entity);

}  // namespace corvane::rendering
