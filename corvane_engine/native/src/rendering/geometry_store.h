#pragma once
// The library's own copy of what it uploads into vertex and index buffers. This
// Filament draws only points, lines and triangle lists, so strips and fans are
// drawn from triangle (or line) lists made from the copied indices; picking tests
// the triangles made from the copied positions.
#include <cstdint>
#include <vector>

#include <math/vec3.h>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace filament {
class VertexBuffer;
class IndexBuffer;
}  // namespace filament

namespace corvane::rendering {

// Primitive types of the API (the numbering of the renderer's primitive types).
enum class ApiPrimitive : int32_t {
  points = 0,
  lines = 1,
  lineLoop = 2,
  lineStrip = 3,
  triangles = 4,
  triangleStrip = 5,
  triangleFan = 6,
};

// Layout of the position attribute of a vertex buffer, noted when it is built.
struct PositionLayout {
  int32_t bufferIndex = -1;  // -1: no float position attribute
  uint32_t byteOffset = 0;
  uint32_t byteStride = 0;
  uint32_t components = 3;  // 3 (float3) or 4 (float4)
};

CORVANE_API void noteVertexBuffer(const filament::VertexBuffer* buffer, uint32_t vertexCount,
                                  PositionLayout layout);
CORVANE_API void noteVertexUpload(const filament::VertexBuffer* buffer, uint8_t bufferIndex,
                                  const void* data, size_t size, uint32_t byteOffset);
CORVANE_API void forgetVertexBuffer(const filament::VertexBuffer* buffer);
CORVANE_API std::vector<filament::math::float3> vertexPositions(const filament::VertexBuffer* buffer);

CORVANE_API void noteIndexBuffer(const filament::IndexBuffer* buffer, uint32_t indexCount,
                                 bool wide);
// Records the upload into the copy; re-fills every list derived from the buffer.
CORVANE_API void noteIndexUpload(TEngine& engine, const filament::IndexBuffer* buffer,
                                 const void* data, size_t size, uint32_t byteOffset);
// Forgets the copy and destroys the lists derived from it.
CORVANE_API void forgetIndexBuffer(TEngine& engine, const filament::IndexBuffer* buffer);
CORVANE_API std::vector<uint32_t> indexCopy(const filament::IndexBuffer* buffer);

// Indices `offset` .. `offset + count` of `indices` drawn as `type`, as the list
// this Filament can draw (triangles for strips and fans, lines for line strips and
// loops); other types are returned unchanged.
CORVANE_API std::vector<uint32_t> toList(ApiPrimitive type, const std::vector<uint32_t>& indices,
                                         size_t offset, size_t count);

struct DrawableGeometry {
  filament::IndexBuffer* indexBuffer = nullptr;
  uint8_t filamentType = 4;  // the primitive type passed to Filament
  size_t offset = 0;
  size_t count = 0;
};

// What to hand Filament for a primitive of the API type over `count` indices from
// `offset`: the buffer itself for the types Filament draws, else a list made (once,
// and refreshed on uploads) from the library's copy.
CORVANE_API DrawableGeometry drawableGeometry(TEngine& engine, int32_t type,
                                              filament::IndexBuffer* indexBuffer, size_t offset,
                                              size_t count);

// Triangles of the primitive for picking, in the buffer's local space; empty when
// the primitive draws no triangles or its data was never uploaded.
CORVANE_API void recordPickTriangles(EntityId entity, int32_t type,
                                     const filament::VertexBuffer* vertexBuffer,
                                     const filament::IndexBuffer* indexBuffer, size_t offset,
                                     size_t count);

}  // namespace corvane::rendering
