/*
 * Mirrors on the CPU the position and index bytes uploaded to Filament buffers, keyed by buffer
 * pointer, and derives from them what cannot be read back from the GPU. The note functions
 * register a buffer and then record its uploads; drawableGeometry and recordPickTriangles later
 * decode those bytes and expand them through toList. A buffer has to be noted before its first
 * upload, because uploads to an unknown buffer are dropped. One mutex guards both maps. Lists
 * built from an index buffer belong to its entry: later uploads refill them and forgetIndexBuffer
 * destroys them.
 */
#include "rendering/geometry_store.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/VertexBuffer.h>

#include "scene/scene_registry.h"

namespace corvane::rendering {
namespace {

// The bytes grow with the uploads, so they can cover fewer vertices than vertexCount; readers must
// check the size before each read.
struct VertexCopy {
  uint32_t vertexCount = 0;
  PositionLayout layout;
  std::vector<uint8_t> bytes;  // the position attribute's buffer slot
};

// One generated list, keyed by the type, offset and count exactly as the caller asked for them.
// listCount is the size after expansion: a triangle strip over 5 indices gives 3 triangles, so 9.
struct Derived {
  int32_t type = 0;
  size_t offset = 0;
  size_t count = 0;
  filament::IndexBuffer* list = nullptr;
  size_t listCount = 0;
};

// Width is 4 bytes per index when wide is set and 2 otherwise. The entry owns the buffers named in
// derived.
struct IndexCopy {
  uint32_t indexCount = 0;
  bool wide = false;
  std::vector<uint8_t> bytes;
  std::vector<Derived> derived;
};

// The mutex is not recursive, so code holding it may call decode, toList and upload, which take no
// lock, but not the public functions that lock for themselves.
struct Store {
  std::mutex lock;
  std::unordered_map<const filament::VertexBuffer*, VertexCopy> vertices;
  std::unordered_map<const filament::IndexBuffer*, IndexCopy> indices;
};
Store& store() {
  static Store* instance = new Store;  // outlives tasks draining at unload
  return *instance;
}

// The result has indexCount entries however little was uploaded; the rest read as 0. With
// indexCount 6 and 8 bytes of 16-bit data, 4 entries are real and 2 are zero.
std::vector<uint32_t> decode(const IndexCopy& copy) {
  std::vector<uint32_t> out(copy.indexCount, 0);
  const size_t width = copy.wide ? 4 : 2;
  const size_t available = std::min<size_t>(copy.indexCount, copy.bytes.size() / width);
  for (size_t i = 0; i < available; ++i) {
    if (copy.wide) {
      uint32_t v;
      // The bytes sit in a uint8_t vector, so memcpy is used to read them without relying on
      // alignment or breaking aliasing rules.
      std::memcpy(&v, copy.bytes.data() + i * 4, 4);
      out[i] = v;
    } else {
      uint16_t v;
      std::memcpy(&v, copy.bytes.data() + i * 2, 2);
      out[i] = v;
    }
  }
  return out;
}

// Filament reads the data after setBuffer has returned, so the values go into their own heap
// block, which the descriptor's callback frees once Filament is done with it.
void upload(TEngine& engine, filament::IndexBuffer* list, const std::vector<uint32_t>& values) {
  if (values.empty()) return;
  auto* bytes = new uint32_t[values.size()];
  std::copy(values.begin(), values.end(), bytes);
  list->setBuffer(engine, filament::IndexBuffer::BufferDescriptor(
                              bytes, values.size() * sizeof(uint32_t),
                              [](void* p, size_t, void*) { delete[] static_cast<uint32_t*>(p); }));
}

}  // namespace

void noteVertexBuffer(const filament::VertexBuffer* buffer, uint32_t vertexCount,
                      PositionLayout layout) {
  std::lock_guard g(store().lock);
  // Assigning replaces an entry left under the same address, so a new buffer there starts with no
  // bytes.
  store().vertices[buffer] = VertexCopy{vertexCount, layout, {}};
}

void noteVertexUpload(const filament::VertexBuffer* buffer, uint8_t bufferIndex, const void* data,
                      size_t size, uint32_t byteOffset) {
  std::lock_guard g(store().lock);
  auto it = store().vertices.find(buffer);
  // Only the slot holding positions is kept. A layout with bufferIndex -1 matches no uint8_t slot,
  // so such a buffer never stores bytes.
  if (it == store().vertices.end() || it->second.layout.bufferIndex != bufferIndex) return;
  auto& bytes = it->second.bytes;
  // The copy only grows, and gaps are filled with zeros: 24 bytes written first at offset 12 make
  // 36 bytes, the first 12 of them zero.
  if (bytes.size() < byteOffset + size) bytes.resize(byteOffset + size);
  if (size) std::memcpy(bytes.data() + byteOffset, data, size);
}

void forgetVertexBuffer(const filament::VertexBuffer* buffer) {
  std::lock_guard g(store().lock);
  store().vertices.erase(buffer);
}

std::vector<filament::math::float3> vertexPositions(const filament::VertexBuffer* buffer) {
  std::lock_guard g(store().lock);
  std::vector<filament::math::float3> out;
  auto it = store().vertices.find(buffer);
  if (it == store().vertices.end() || it->second.layout.bufferIndex < 0) return out;
  const VertexCopy& copy = it->second;
  // A stride of 0 means tightly packed floats: 12 bytes for 3 components, 16 for 4.
  const size_t stride = copy.layout.byteStride ? copy.layout.byteStride : copy.layout.components * 4;
  for (uint32_t v = 0; v < copy.vertexCount; ++v) {
    const size_t at = copy.layout.byteOffset + v * stride;
    // Only x, y and z are read, even for 4 components. Reading stops at the first vertex not fully
    // covered: with stride 12 and 30 bytes, vertex 2 would end at 36, so two positions come back.
    if (at + 12 > copy.bytes.size()) break;
    filament::math::float3 p;
    std::memcpy(&p, copy.bytes.data() + at, 12);
    out.push_back(p);
  }
  return out;
}

void noteIndexBuffer(const filament::IndexBuffer* buffer, uint32_t indexCount, bool wide) {
  std::lock_guard g(store().lock);
  store().indices[buffer] = IndexCopy{indexCount, wide, {}, {}};
}

void noteIndexUpload(TEngine& engine, const filament::IndexBuffer* buffer, const void* data,
                     size_t size, uint32_t byteOffset) {
  std::lock_guard g(store().lock);
  auto it = store().indices.find(buffer);
  if (it == store().indices.end()) return;
  IndexCopy& copy = it->second;
  if (copy.bytes.size() < byteOffset + size) copy.bytes.resize(byteOffset + size);
  if (size) std::memcpy(copy.bytes.data() + byteOffset, data, size);
  const std::vector<uint32_t> all = decode(copy);
  // The refilled values fit the existing list, because the expanded size depends on type, offset,
  // count and indexCount and not on the index values.
  for (const Derived& d : copy.derived) {
    upload(engine, d.list, toList(static_cast<ApiPrimitive>(d.type), all, d.offset, d.count));
  }
}

void forgetIndexBuffer(TEngine& engine, const filament::IndexBuffer* buffer) {
  std::vector<filament::IndexBuffer*> lists;
  {
    std::lock_guard g(store().lock);
    auto it = store().indices.find(buffer);
    if (it == store().indices.end()) return;
    for (const Derived& d : it->second.derived) lists.push_back(d.list);
    store().indices.erase(it);
  }
  // The entry is erased under the lock before its lists are destroyed, so no lookup can return a
  // list that is already gone. The destruction itself runs without the lock.
  for (filament::IndexBuffer* list : lists) engine.destroy(list);
}

std::vector<uint32_t> indexCopy(const filament::IndexBuffer* buffer) {
  std::lock_guard g(store().lock);
  auto it = store().indices.find(buffer);
  // An unknown buffer gives an empty vector; a noted one gives indexCount entries, zeros included.
  return it == store().indices.end() ? std::vector<uint32_t>{} : decode(it->second);
}

std::vector<uint32_t> toList(ApiPrimitive type, const std::vector<uint32_t>& indices,
                             size_t offset, size_t count) {
  std::vector<uint32_t> out;
  if (offset >= indices.size()) return out;
  // Clamping against the remainder avoids the overflow that offset + count could cause; the check
  // above keeps the subtraction from wrapping.
  count = std::min(count, indices.size() - offset);
  const uint32_t* in = indices.data() + offset;
  switch (type) {
    case ApiPrimitive::triangleStrip:
      // Writing the bound as i + 2 < count keeps counts below 2 from wrapping. Indices 0 1 2 3
      // become 0 1 2 and 2 1 3.
      for (size_t i = 0; i + 2 < count; ++i) {
        // Every second triangle swaps its first two corners to keep the winding.
        if (i % 2 == 0) {
          out.insert(out.end(), {in[i], in[i + 1], in[i + 2]});
        } else {
          out.insert(out.end(), {in[i + 1], in[i], in[i + 2]});
        }
      }
      break;
    case ApiPrimitive::triangleFan:
      // Every triangle shares the first index: 0 1 2 3 becomes 0 1 2 and 0 2 3.
      for (size_t i = 1; i + 1 < count; ++i) out.insert(out.end(), {in[0], in[i], in[i + 1]});
      break;
    case ApiPrimitive::lineStrip:
    case ApiPrimitive::lineLoop:
      for (size_t i = 0; i + 1 < count; ++i) out.insert(out.end(), {in[i], in[i + 1]});
      // The closing segment needs at least three points; with two it would repeat the only segment
      // backwards.
      if (type == ApiPrimitive::lineLoop && count > 2) out.insert(out.end(), {in[count - 1], in[0]});
      break;
    default:
      out.assign(in, in + count);
      break;
  }
  return out;
}

DrawableGeometry drawableGeometry(TEngine& engine, int32_t type, filament::IndexBuffer* indexBuffer,
                                  size_t offset, size_t count) {
  const auto api = static_cast<ApiPrimitive>(type);
  // These types draw straight from the caller's buffer, with offset and count passed on unclamped.
  if (api == ApiPrimitive::points || api == ApiPrimitive::lines || api == ApiPrimitive::triangles) {
    return DrawableGeometry{indexBuffer, uint8_t(type), offset, count};
  }
  const bool lines = api == ApiPrimitive::lineStrip || api == ApiPrimitive::lineLoop;
  const uint8_t filamentType = lines ? 1 : 4;
  std::lock_guard g(store().lock);
  auto it = store().indices.find(indexBuffer);
  // A count of 0 is the answer wherever no list can be made, so the caller gets the original
  // buffer with nothing to draw.
  if (it == store().indices.end()) return DrawableGeometry{indexBuffer, filamentType, offset, 0};
  IndexCopy& copy = it->second;
  for (const Derived& d : copy.derived) {
    // The type is part of the key because a line strip and a line loop over the same range expand
    // differently.
    if (d.type == type && d.offset == offset && d.count == count) {
      return DrawableGeometry{d.list, filamentType, 0, d.listCount};
    }
  }
  const std::vector<uint32_t> list = toList(api, decode(copy), offset, count);
  if (list.empty()) return DrawableGeometry{indexBuffer, filamentType, offset, 0};
  // The list is 32-bit whatever the source width, which matches the values decode returns and
  // upload copies.
  filament::IndexBuffer* derived = filament::IndexBuffer::Builder()
                                       .indexCount(uint32_t(list.size()))
                                       .bufferType(filament::IndexBuffer::IndexType::UINT)
                                       .build(engine);
  if (!derived) return DrawableGeometry{indexBuffer, filamentType, offset, 0};
  upload(engine, derived, list);
  // Recording the list lets later calls reuse it, noteIndexUpload refill it and forgetIndexBuffer
  // destroy it. It holds just the requested range, hence offset 0 in the result.
  copy.derived.push_back(Derived{type, offset, count, derived, list.size()});
  return DrawableGeometry{derived, filamentType, 0, list.size()};
}

void recordPickTriangles(EntityId entity, int32_t type, const filament::VertexBuffer* vertexBuffer,
                         const filament::IndexBuffer* indexBuffer, size_t offset, size_t count) {
  const auto api = static_cast<ApiPrimitive>(type);
  if (api != ApiPrimitive::triangles && api != ApiPrimitive::triangleStrip &&
      api != ApiPrimitive::triangleFan) {
    return;
  }
  // vertexPositions and indexCopy each take the store lock themselves, so it must not be held
  // here.
  std::vector<filament::math::float3> positions = vertexPositions(vertexBuffer);
  std::vector<uint32_t> triangles = toList(api, indexCopy(indexBuffer), offset, count);
  // Without positions or one full triangle nothing is recorded. Indices are not compared with the
  // number of positions here; pickAt skips those out of range.
  if (positions.empty() || triangles.size() < 3) return;
  scene::recordPickGeometry(entity, std::move(positions), std::move(triangles));
}

}  // namespace corvane::rendering
