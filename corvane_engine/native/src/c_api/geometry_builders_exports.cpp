// VertexBufferBuilder_*, VertexBuffer_*, IndexBufferBuilder_*, IndexBuffer_*,
// RenderableBuilder_*, SurfaceOrientationBuilder_* and SurfaceOrientation_* exports.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <filament/Engine.h>
#include <geometry/SurfaceOrientation.h>
#include <math/quat.h>
#include <math/vec4.h>
#include <utils/Entity.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_registry.h"

using namespace corvane;
using namespace corvane::c_api;
using corvane::rendering::IndexBufferBuilder;
using corvane::rendering::RenderableBuilder;
using corvane::rendering::VertexBufferBuilder;


namespace {

// Wraps Filament's vertex buffer, index buffer, renderable and surface orientation builders in
// chainable C functions. Vertex and index builders forward settings to Filament at once and keep a
// few of them, which are noted for the finished buffer; uploads are noted too, and buildRenderable
// later records pick triangles from the buffers. Renderable settings are merely stored until
// buildRenderable turns them into a Filament builder, so their order rarely matters. Uploads are
// copied before Filament takes them over. The RenderThread variants queue a closure that calls the
// plain function, so the objects they are given must outlive that closure.
bool validAttribute(int32_t attribute) {
  return (attribute >= 0 && attribute <= 6) || (attribute >= 8 && attribute <= 15);
}

}  // namespace

namespace corvane::rendering {

// Replays the stored settings into a fresh Filament builder and attaches the result to the entity.
// Returns 0 on success and -1 when Filament refuses. The stored builder is not changed. Settings
// such as fog, channel, light channels and instances are not read here, which is why their setters
// log a warning.
int32_t buildRenderable(const RenderableBuilder& b, TEngine& engine, EntityId entity) {
  filament::RenderableManager::Builder builder(b.primitives.size());
  // Filament expects a bounding box unless culling and shadows are off, so callers that leave the
  // box out have to turn those off.
  if (b.hasBox) builder.boundingBox(b.box);
  // The full 0xff select replaces all eight layer bits, because RenderableBuilder_layerMask has
  // already merged the caller's partial selections into the stored value.
  builder.culling(b.culling)
      .castShadows(b.castShadows)
      .receiveShadows(b.receiveShadows)
      .screenSpaceContactShadows(b.screenSpaceContactShadows)
      .priority(b.priority)
      .layerMask(0xff, b.layerMask);
  // The builder is given pointers into b's own vectors, which stay alive through the build call
  // below. An empty list means no skinning of that kind.
  if (!b.bones.empty()) builder.skinning(b.bones.size(), b.bones.data());
  if (!b.boneMatrices.empty()) builder.skinning(b.boneMatrices.size(), b.boneMatrices.data());
  for (size_t i = 0; i < b.primitives.size(); ++i) {
    const RenderablePrimitive& p = b.primitives[i];
    if (p.hasGeometry) {
      // The type, index buffer, offset and count handed to Filament all come from this result
      // rather than from the caller's values; the vertex buffer alone is passed through unchanged.
      const DrawableGeometry g = drawableGeometry(engine, p.type, p.indices, p.offset, p.count);
      builder.geometry(i, static_cast<filament::RenderableManager::PrimitiveType>(g.filamentType),
                       p.vertices, g.indexBuffer, g.offset, g.count);
    }
    // A primitive without a material is left to Filament's default one.
    if (p.material) builder.material(i, p.material);
    if (p.hasBlendOrder) builder.blendOrder(i, p.blendOrder);
  }
  const auto result = builder.build(engine, utils::Entity::import(entity));
  if (result != filament::RenderableManager::Builder::Success) return -1;
  // Runs after the success check, so a failed build records no pick geometry. The caller's own
  // type, indices and range are recorded, not the converted ones used for drawing. Primitives
  // without geometry are skipped: if primitive 0 has none and primitive 1 has some, primitive 1 is
  // the one recorded.
  for (const RenderablePrimitive& p : b.primitives) {
    if (p.hasGeometry) {
      recordPickTriangles(entity, p.type, p.vertices, p.indices, p.offset, p.count);
      break;  // picking keeps one triangle list per entity: the first primitive's
    }
  }
  return 0;
}

}  // namespace corvane::rendering

// ---- vertex buffers ----

CORVANE_EXPORT TVertexBufferBuilder* VertexBufferBuilder_create() {
  return guarded<TVertexBufferBuilder*>(nullptr, [] { return new VertexBufferBuilder(); });
}

CORVANE_EXPORT TVertexBufferBuilder* VertexBufferBuilder_vertexCount(TVertexBufferBuilder* b,
                                                                     uint32_t count) {
  guardedVoid([&] {
    // Given to Filament and also kept beside it, because VertexBufferBuilder_build passes the
    // count on to noteVertexBuffer.
    b->builder.vertexCount(count);
    b->vertexCount = count;
  });
  return b;
}

CORVANE_EXPORT TVertexBufferBuilder* VertexBufferBuilder_bufferCount(TVertexBufferBuilder* b,
                                                                     uint8_t count) {
  guardedVoid([&] { b->builder.bufferCount(count); });
  return b;
}

CORVANE_EXPORT TVertexBufferBuilder* VertexBufferBuilder_attribute(TVertexBufferBuilder* b,
                                                                   int32_t attribute,
                                                                   uint8_t bufferIndex, int32_t type,
                                                                   uint32_t byteOffset,
                                                                   uint8_t byteStride) {
  guardedVoid([&] {
    // Accepts 0 to 6 and 8 to 15; 7, negatives and 16 upwards are refused before the cast to
    // Filament's enum. A refused call logs, leaves the builder as it was and still returns it, so
    // a call chain carries on.
    if (!validAttribute(attribute)) {
      rendering::logLine("Error: Invalid TVertexAttribute value");
      return;
    }
    if (type < 0 || type > 25) {
      rendering::logLine("Error: Invalid TVertexAttributeType value");
      return;
    }
    b->builder.attribute(static_cast<filament::VertexAttribute>(attribute), bufferIndex,
                         static_cast<filament::VertexBuffer::AttributeType>(type), byteOffset,
                         byteStride);
    // Remembers where positions lie, for noteVertexBuffer at build time. Type 20 is kept with 3
    // components and type 21 with 4. Positions in another format still reach Filament but leave
    // the remembered layout untouched. The stride is kept exactly as passed, 0 included.
    if (attribute == 0 && (type == 20 || type == 21)) {  // float3 or float4 positions
      b->position = rendering::PositionLayout{bufferIndex, byteOffset, byteStride,
                                              type == 20 ? 3u : 4u};
    }
  });
  return b;
}

CORVANE_EXPORT TVertexBufferBuilder* VertexBufferBuilder_normalized(TVertexBufferBuilder* b,
                                                                    int32_t attribute,
                                                                    bool normalize) {
  guardedVoid([&] {
    // Same attribute range as VertexBufferBuilder_attribute; a bad value changes nothing.
    if (!validAttribute(attribute)) {
      rendering::logLine("Error: Invalid TVertexAttribute value");
      return;
    }
    b->builder.normalized(static_cast<filament::VertexAttribute>(attribute), normalize);
  });
  return b;
}

CORVANE_EXPORT TVertexBuffer* VertexBufferBuilder_build(TVertexBufferBuilder* b, TEngine* engine) {
  return guarded<TVertexBuffer*>(nullptr, [&] {
    TVertexBuffer* buffer = b->builder.build(*engine);
    // Noted under the new buffer's address, and just for a successful build, since a null buffer
    // has nothing to describe. VertexBuffer_destroy removes the note.
    if (buffer) rendering::noteVertexBuffer(buffer, b->vertexCount, b->position);
    return buffer;
  });
}

// Frees the builder alone. A buffer built from it belongs to the engine and is released through
// VertexBuffer_destroy.
CORVANE_EXPORT void VertexBufferBuilder_destroy(TVertexBufferBuilder* b) { delete b; }

CORVANE_EXPORT void VertexBuffer_setBufferAt(TEngine* engine, TVertexBuffer* buffer,
                                             uint8_t bufferIndex, const void* data, size_t size,
                                             uint32_t byteOffset) {
  guardedVoid([&] {
    // Asks for at least one byte because malloc(0) may return null, which would be mistaken for
    // running out of memory. The copy lets the caller reuse its memory once this returns, although
    // Filament reads the data later.
    void* copy = std::malloc(size ? size : 1);
    if (!copy) {
      rendering::logLine("Error: Failed to allocate memory for vertex buffer data");
      return;
    }
    // Skipped for an empty upload, where data may be null: memcpy requires valid pointers even for
    // zero bytes.
    if (size) std::memcpy(copy, data, size);
    // Has to come before setBufferAt. That call hands the copy to Filament, which may free it at
    // any moment afterwards, so the bytes can be read here but not later.
    rendering::noteVertexUpload(buffer, bufferIndex, copy, size, byteOffset);
    // Ownership of the copy moves into the descriptor; its callback frees the memory when Filament
    // has finished with it, so nothing here may free it.
    buffer->setBufferAt(*engine, bufferIndex,
                        filament::VertexBuffer::BufferDescriptor(
                            copy, size, [](void* p, size_t, void*) { std::free(p); }),
                        byteOffset);
  });
}

CORVANE_EXPORT uint32_t VertexBuffer_getVertexCount(TVertexBuffer* buffer) {
  return guarded<uint32_t>(0, [&] { return uint32_t(buffer->getVertexCount()); });
}

CORVANE_EXPORT void VertexBuffer_destroy(TEngine* engine, TVertexBuffer* buffer) {
  guardedVoid([&] {
    // The note goes first, while the pointer still names a live buffer. A note left behind could
    // be taken for that of a later buffer allocated at the same address.
    rendering::forgetVertexBuffer(buffer);
    engine->destroy(buffer);
  });
}

// ---- index buffers ----

CORVANE_EXPORT TIndexBufferBuilder* IndexBufferBuilder_create() {
  return guarded<TIndexBufferBuilder*>(nullptr, [] { return new IndexBufferBuilder(); });
}

CORVANE_EXPORT TIndexBufferBuilder* IndexBufferBuilder_indexCount(TIndexBufferBuilder* b,
                                                                  uint32_t count) {
  guardedVoid([&] {
    // Kept on both sides for the same reason as the vertex count: noteIndexBuffer needs it after
    // the build.
    b->builder.indexCount(count);
    b->indexCount = count;
  });
  return b;
}

CORVANE_EXPORT TIndexBufferBuilder* IndexBufferBuilder_bufferType(TIndexBufferBuilder* b,
                                                                  int32_t type) {
  guardedVoid([&] {
    // Refused before the conditional below, which would otherwise treat any value except 1 as
    // 16-bit.
    if (type != 0 && type != 1) {
      rendering::logLine("Error: Invalid TIndexType value");
      return;
    }
    // Filament numbers 32-bit indices 0 and 16-bit indices 1; the API the other way round.
    b->builder.bufferType(type == 1 ? filament::IndexBuffer::IndexType::UINT
                                    : filament::IndexBuffer::IndexType::USHORT);
    // Must agree with the type given to Filament above: API type 1 means UINT and wide true, type
    // 0 means USHORT and wide false. The flag tells noteIndexBuffer how large an index is.
    b->wide = type == 1;
  });
  return b;
}

CORVANE_EXPORT TIndexBuffer* IndexBufferBuilder_build(TIndexBufferBuilder* b, TEngine* engine) {
  return guarded<TIndexBuffer*>(nullptr, [&] {
    TIndexBuffer* buffer = b->builder.build(*engine);
    // Index count and width are noted once the buffer exists; a failed build leaves no note and
    // returns null.
    if (buffer) rendering::noteIndexBuffer(buffer, b->indexCount, b->wide);
    return buffer;
  });
}

CORVANE_EXPORT void IndexBufferBuilder_destroy(TIndexBufferBuilder* b) { delete b; }

CORVANE_EXPORT void IndexBuffer_setBuffer(TEngine* engine, TIndexBuffer* buffer, const void* data,
                                          size_t size, uint32_t byteOffset) {
  guardedVoid([&] {
    // One byte at least, as in VertexBuffer_setBufferAt, so that an empty upload does not look
    // like a failed allocation.
    void* copy = std::malloc(size ? size : 1);
    if (!copy) {
      rendering::logLine("Error: Failed to allocate memory for index buffer data");
      return;
    }
    if (size) std::memcpy(copy, data, size);
    // Reads the copy while it is still owned here; after setBuffer it may be freed at any time.
    // Unlike the vertex counterpart this also takes the engine.
    rendering::noteIndexUpload(*engine, buffer, copy, size, byteOffset);
    buffer->setBuffer(*engine,
                      filament::IndexBuffer::BufferDescriptor(
                          copy, size, [](void* p, size_t, void*) { std::free(p); }),
                      byteOffset);
  });
}

CORVANE_EXPORT uint32_t IndexBuffer_getIndexCount(TIndexBuffer* buffer) {
  return guarded<uint32_t>(0, [&] { return uint32_t(buffer->getIndexCount()); });
}

CORVANE_EXPORT void IndexBuffer_destroy(TEngine* engine, TIndexBuffer* buffer) {
  guardedVoid([&] {
    // Called before the engine destroys the buffer, so both arguments are still valid during the
    // clean-up.
    rendering::forgetIndexBuffer(*engine, buffer);
    engine->destroy(buffer);
  });
}

// ---- renderables ----

CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_create(size_t primitiveCount) {
  return guarded<TRenderableBuilder*>(nullptr,
                                      [&] { return new RenderableBuilder(primitiveCount); });
}

namespace {
// Shared by the setters that address one primitive. A null builder is passed back unchanged. With
// two primitives, indices 0 and 1 reach fn, while index 2 returns the builder without any log
// line.
template <class Fn>
TRenderableBuilder* withPrimitive(TRenderableBuilder* b, size_t index, Fn fn) {
  // An index beyond the primitive count is ignored rather than written past the list.
  if (b && index < b->primitives.size()) fn(b->primitives[index]);
  return b;
}
}  // namespace

CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_geometry(TRenderableBuilder* b, size_t index,
                                                              int32_t primitiveType,
                                                              TVertexBuffer* vertices,
                                                              TIndexBuffer* indices, size_t offset,
                                                              size_t count) {
  // Stores the buffer pointers and the range unchecked. The buffers are first used in
  // buildRenderable, so they have to be alive until then. A second call for the same index
  // replaces the first.
  return withPrimitive(b, index, [&](rendering::RenderablePrimitive& p) {
    p.hasGeometry = true;
    p.type = primitiveType;
    p.vertices = vertices;
    p.indices = indices;
    p.offset = offset;
    p.count = count;
  });
}

CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_material(TRenderableBuilder* b, size_t index,
                                                              TMaterialInstance* material) {
  // Passing null withdraws an earlier material, since buildRenderable skips a null one.
  return withPrimitive(b, index, [&](rendering::RenderablePrimitive& p) { p.material = material; });
}

CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_boundingBox(TRenderableBuilder* b,
                                                                 const Aabb3* box) {
  // A null box keeps whatever was set before. The box is a centre plus half extents, not two
  // corners: a span from 0 to 2 on x is centerX 1 and halfExtentX 1.
  if (!box) return b;
  b->hasBox = true;
  b->box = filament::Box{{box->centerX, box->centerY, box->centerZ},
                         {box->halfExtentX, box->halfExtentY, box->halfExtentZ}};
  return b;
}

CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_culling(TRenderableBuilder* b, bool on) {
  b->culling = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_castShadows(TRenderableBuilder* b, bool on) {
  b->castShadows = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_receiveShadows(TRenderableBuilder* b, bool on) {
  b->receiveShadows = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_screenSpaceContactShadows(TRenderableBuilder* b,
                                                                               bool on) {
  b->screenSpaceContactShadows = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_fog(TRenderableBuilder* b, bool on) {
  CORVANE_LOG_ONCE("WARNING - per-renderable fog is not supported by this Filament; it is stored only");
  // Remembered in the builder, but buildRenderable does not pass it on.
  b->fog = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_enableSkinningBuffers(TRenderableBuilder* b,
                                                                           bool on) {
  CORVANE_LOG_ONCE("WARNING - skinning buffers are not supported by this Filament; it is stored only");
  b->skinningBuffers = on;
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_priority(TRenderableBuilder* b,
                                                              uint8_t priority) {
  // Filament's priorities run from 0 to 7; anything larger is pulled down, so 200 becomes 7.
  b->priority = std::min<uint8_t>(priority, 7);
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_channel(TRenderableBuilder* b, uint8_t channel) {
  CORVANE_LOG_ONCE("WARNING - render channels are not supported by this Filament; they are stored only");
  b->channel = std::min<uint8_t>(channel, 7);
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_layerMask(TRenderableBuilder* b, uint8_t select,
                                                               uint8_t values) {
  // Bits in select are taken from values and the others keep their state. With a mask of 0x01,
  // select 0x06 and values 0x02, the result is 0x02 | 0x01 = 0x03. The operators work on int,
  // hence the cast back to a byte.
  b->layerMask = uint8_t((values & select) | (b->layerMask & ~select));
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_lightChannel(TRenderableBuilder* b,
                                                                  uint32_t channel, bool enable) {
  // The mask is one byte, so channels 0 to 7 have a bit and larger numbers are ignored. Enabling
  // channel 3 sets 0x08; disabling it clears that bit and leaves the rest.
  if (channel < 8) {
    CORVANE_LOG_ONCE("WARNING - light channels are not supported by this Filament; they are stored only");
    b->lightChannels = enable ? uint8_t(b->lightChannels | (1u << channel))
                              : uint8_t(b->lightChannels & ~(1u << channel));
  }
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_instances(TRenderableBuilder* b, size_t count) {
  CORVANE_LOG_ONCE("WARNING - renderable instancing is not supported by this Filament; one instance is drawn");
  // The stored count stays between 1 and 32767: 0 becomes 1 and 40000 becomes 32767.
  b->instances = std::clamp<size_t>(count, 1, 32767);
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_blendOrder(TRenderableBuilder* b, size_t index,
                                                                uint16_t order) {
  return withPrimitive(b, index, [&](rendering::RenderablePrimitive& p) {
    // A separate flag is needed because 0 is itself a valid blend order; buildRenderable forwards
    // the order when the flag is set.
    p.hasBlendOrder = true;
    p.blendOrder = order;
  });
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_globalBlendOrderEnabled(TRenderableBuilder* b,
                                                                             size_t index,
                                                                             bool enabled) {
  return withPrimitive(b, index, [&](rendering::RenderablePrimitive& p) {
    CORVANE_LOG_ONCE("WARNING - global blend order is not supported by this Filament; it is stored only");
    p.globalBlendOrder = enabled;
  });
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_skinningFromBone(
    TRenderableBuilder* b, size_t boneCount, const float* bones) {
  // Eight floats a bone: the layout of the engine's bone record.
  static_assert(sizeof(filament::RenderableManager::Bone) == 8 * sizeof(float));
  // Views the floats as bone records without converting them, so the caller has to supply 8 *
  // boneCount floats in exactly the field order of Filament's Bone.
  const auto* records = reinterpret_cast<const filament::RenderableManager::Bone*>(bones);
  // Copies the records, so the caller's array is free after the call. A count of 0 empties the
  // list and the build then skips this form of skinning. The copy allocates, hence the guard.
  guardedVoid([&] { b->bones.assign(records, records + boneCount); });
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_skinningFromMat4(TRenderableBuilder* b,
                                                                      size_t boneCount,
                                                                      const float* matrices) {
  guardedVoid([&] {
    // Sized first because the loops below write by index. Matrices from an earlier call are
    // overwritten or dropped.
    b->boneMatrices.resize(boneCount);
    // Matrices are read column by column, 16 floats each. For bone 1, column 3, row 0 the index is
    // 16 + 12 + 0 = 28, the x translation of the second matrix.
    for (size_t i = 0; i < boneCount; ++i)
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) b->boneMatrices[i][c][r] = matrices[16 * i + 4 * c + r];
  });
  return b;
}
CORVANE_EXPORT TRenderableBuilder* RenderableBuilder_boneIndicesAndWeights(
    TRenderableBuilder* b, size_t primitiveIndex, const float* pairs, size_t count,
    size_t bonesPerVertex) {
  return withPrimitive(b, primitiveIndex, [&](rendering::RenderablePrimitive& p) {
    CORVANE_LOG_ONCE(
        "WARNING - bone indices and weights outside vertex buffers are not supported by this "
        "Filament; they are stored only");
    // Each of the count entries is two floats, so a count of 4 copies 8 floats. The copy replaces
    // any earlier list for this primitive.
    p.boneIndicesAndWeights.assign(pairs, pairs + 2 * count);
    p.bonesPerVertex = bonesPerVertex;
  });
}
CORVANE_EXPORT int32_t RenderableBuilder_build(TRenderableBuilder* b, TEngine* engine,
                                               EntityId entity) {
  // The guard's fallback is the same -1 that buildRenderable returns on refusal, so the caller has
  // a single failure value to test. The builder is not consumed and still needs
  // RenderableBuilder_destroy.
  return guarded<int32_t>(-1, [&] { return rendering::buildRenderable(*b, *engine, entity); });
}
CORVANE_EXPORT void RenderableBuilder_destroy(TRenderableBuilder* b) { delete b; }

// ---- surface orientation ----

CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_create() {
  // The handle is the orientation builder object itself, so the setters below act on it directly.
  return guarded<TSurfaceOrientationBuilder*>(nullptr, [] { return new TSurfaceOrientationBuilder(); });
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_vertexCount(
    TSurfaceOrientationBuilder* b, size_t count) {
  b->vertexCount(count);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_normals(
    TSurfaceOrientationBuilder* b, const float* normals, size_t stride) {
  // Filament keeps the pointer rather than the data, so the array must stay valid until
  // SurfaceOrientationBuilder_build has run; the same goes for the other arrays given to this
  // builder. The stride is in bytes.
  b->normals(reinterpret_cast<const filament::math::float3*>(normals), stride);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_tangents(
    TSurfaceOrientationBuilder* b, const float* tangents, size_t stride) {
  // Tangents have four floats, the fourth giving the handedness of the bitangent; normals and
  // positions have three.
  b->tangents(reinterpret_cast<const filament::math::float4*>(tangents), stride);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_uvs(
    TSurfaceOrientationBuilder* b, const float* uvs, size_t stride) {
  b->uvs(reinterpret_cast<const filament::math::float2*>(uvs), stride);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_positions(
    TSurfaceOrientationBuilder* b, const float* positions, size_t stride) {
  b->positions(reinterpret_cast<const filament::math::float3*>(positions), stride);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangleCount(
    TSurfaceOrientationBuilder* b, size_t count) {
  b->triangleCount(count);
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangles_uint(
    TSurfaceOrientationBuilder* b, const uint32_t* triangles) {
  // One triangle is three consecutive indices, so a triangle count of 2 makes the build read 6 of
  // them.
  b->triangles(reinterpret_cast<const filament::math::uint3*>(triangles));
  return b;
}
CORVANE_EXPORT TSurfaceOrientationBuilder* SurfaceOrientationBuilder_triangles_ushort(
    TSurfaceOrientationBuilder* b, const uint16_t* triangles) {
  b->triangles(reinterpret_cast<const filament::math::ushort3*>(triangles));
  return b;
}
CORVANE_EXPORT TSurfaceOrientation* SurfaceOrientationBuilder_build(TSurfaceOrientationBuilder* b) {
  // The result holds its own computed quaternions, so the input arrays may go once this returns.
  // The caller owns it and releases it with SurfaceOrientation_destroy.
  return guarded<TSurfaceOrientation*>(nullptr, [&] { return b->build(); });
}
CORVANE_EXPORT void SurfaceOrientationBuilder_destroy(TSurfaceOrientationBuilder* b) { delete b; }

CORVANE_EXPORT size_t SurfaceOrientation_getVertexCount(TSurfaceOrientation* s) {
  return guarded<size_t>(0, [&] { return s->getVertexCount(); });
}

namespace {
// Q selects Filament's output format and the tight spacing used for a stride of 0: 16 bytes for
// quatf, 8 for quath and short4. No count is reported back, so callers compare with
// SurfaceOrientation_getVertexCount.
template <class Q>
void readQuats(TSurfaceOrientation* s, void* out, size_t quatCount, size_t stride) {
  guardedVoid([&] {
    // Limits the request to what exists: asking for 100 from 24 vertices writes 24 and leaves the
    // rest of the output untouched.
    const size_t n = std::min(quatCount, s->getVertexCount());
    s->getQuats(static_cast<Q*>(out), n, stride ? stride : sizeof(Q));
  });
}
}  // namespace

CORVANE_EXPORT void SurfaceOrientation_getQuats_float4(TSurfaceOrientation* s, void* out,
                                                       size_t quatCount, size_t stride) {
  readQuats<filament::math::quatf>(s, out, quatCount, stride);
}
CORVANE_EXPORT void SurfaceOrientation_getQuats_half4(TSurfaceOrientation* s, void* out,
                                                      size_t quatCount, size_t stride) {
  readQuats<filament::math::quath>(s, out, quatCount, stride);
}
CORVANE_EXPORT void SurfaceOrientation_getQuats_short4(TSurfaceOrientation* s, void* out,
                                                       size_t quatCount, size_t stride) {
  // The components come out as signed normalized 16-bit integers, not floats.
  readQuats<filament::math::short4>(s, out, quatCount, stride);
}
CORVANE_EXPORT void SurfaceOrientation_destroy(TSurfaceOrientation* s) { delete s; }

// ---- twins ----

CORVANE_EXPORT void VertexBufferBuilder_buildRenderThread(TVertexBufferBuilder* b, TEngine* engine,
                                                          void (*callback)(TVertexBuffer*)) {
  guardedVoid([&] {
    // The closure holds the bare builder pointer, so the builder must not be destroyed or changed
    // before the callback has delivered the buffer.
    queueResultTwin<TVertexBuffer*>(b, callback, true,
                                    [=] { return VertexBufferBuilder_build(b, engine); });
  });
}

CORVANE_EXPORT void IndexBufferBuilder_buildRenderThread(TIndexBufferBuilder* b, TEngine* engine,
                                                         void (*callback)(TIndexBuffer*)) {
  guardedVoid([&] {
    queueResultTwin<TIndexBuffer*>(b, callback, true,
                                   [=] { return IndexBufferBuilder_build(b, engine); });
  });
}

CORVANE_EXPORT void VertexBuffer_setBufferAtRenderThread(TEngine* engine, TVertexBuffer* buffer,
                                                         uint8_t bufferIndex, const void* data,
                                                         size_t size, uint32_t byteOffset,
                                                         uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // The bytes are copied now, so the caller's memory is free when this returns.
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                       static_cast<const uint8_t*>(data) + size);
    // The shared pointer keeps the copied bytes alive as long as the closure exists and makes
    // copying the closure cheap. VertexBuffer_setBufferAt then makes a second copy for Filament to
    // own, so the vector can go as soon as the closure is done.
    queueIdTwin(engine, requestId, callback, [=] {
      VertexBuffer_setBufferAt(engine, buffer, bufferIndex, copy->data(), copy->size(), byteOffset);
    });
  });
}

CORVANE_EXPORT void IndexBuffer_setBufferRenderThread(TEngine* engine, TIndexBuffer* buffer,
                                                      const void* data, size_t size,
                                                      uint32_t byteOffset, uint32_t requestId,
                                                      IdCallback callback) {
  guardedVoid([&] {
    // Copied on the calling side for the same reason as vertex data; the closure must not touch
    // the caller's pointer. An empty upload gives an empty vector, which IndexBuffer_setBuffer
    // accepts.
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                       static_cast<const uint8_t*>(data) + size);
    queueIdTwin(engine, requestId, callback, [=] {
      IndexBuffer_setBuffer(engine, buffer, copy->data(), copy->size(), byteOffset);
    });
  });
}

CORVANE_EXPORT void VertexBuffer_destroyRenderThread(TEngine* engine, TVertexBuffer* buffer,
                                                     uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // The buffer is still alive when this returns; it goes when the closure runs, so the caller
    // should treat the pointer as given up from here on.
    queueIdTwin(engine, requestId, callback, [=] { VertexBuffer_destroy(engine, buffer); });
  });
}

CORVANE_EXPORT void IndexBuffer_destroyRenderThread(TEngine* engine, TIndexBuffer* buffer,
                                                    uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    queueIdTwin(engine, requestId, callback, [=] { IndexBuffer_destroy(engine, buffer); });
  });
}

CORVANE_EXPORT void RenderableBuilder_buildRenderThread(TRenderableBuilder* b, TEngine* engine,
                                                        EntityId entity, void (*callback)(int32_t)) {
  guardedVoid([&] {
    // Settings are read when the closure runs, not when it is queued, so the builder and the
    // buffers and materials stored in it have to stay valid and unchanged until the callback
    // reports 0 or -1.
    queueResultTwin<int32_t>(b, callback, false,
                             [=] { return RenderableBuilder_build(b, engine, entity); });
  });
}
