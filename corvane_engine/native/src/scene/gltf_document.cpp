/*
 * Copies accessor data of a parsed glTF model into plain arrays, and flattens strips, fans and the
 * node tree into lists. A reader first checks that the accessor's type suits it, then has spanOf
 * prove that the elements lie inside their buffer, and only after that sizes its output and copies
 * element by element, stepping by the stride. The output holds usable data only when the reader
 * answers true. The two append functions add to what their output already holds, and nothing is
 * kept between calls.
 */
#include "scene/gltf_document.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <tiny_gltf.h>

namespace corvane::gltf {
namespace {

// The bytes of an accessor's elements, checked: start, stride and count within
// the buffer view and the view within its buffer.
struct ElementSpan {
  const uint8_t* first = nullptr;
  size_t stride = 0;
  size_t count = 0;
};

// Follows the indices from accessor to buffer view to buffer, checking each before it is used, and
// fills out only on success. The span points into the model's own bytes, so it is valid only while
// that buffer is left unchanged.
bool spanOf(const tinygltf::Model& model, int index, size_t elementSize, ElementSpan& out) {
  if (index < 0 || size_t(index) >= model.accessors.size()) return false;
  const tinygltf::Accessor& accessor = model.accessors[size_t(index)];
  if (accessor.sparse.isSparse) return false;
  if (accessor.bufferView < 0 || size_t(accessor.bufferView) >= model.bufferViews.size()) {
    return false;
  }
  const tinygltf::BufferView& view = model.bufferViews[size_t(accessor.bufferView)];
  if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) return false;
  const std::vector<unsigned char>& data = model.buffers[size_t(view.buffer)].data;
  // A byteStride of 0 means tightly packed elements, so three floats step by 12 bytes. An explicit
  // stride smaller than the element would make neighbours overlap and is refused.
  const size_t stride = view.byteStride ? view.byteStride : elementSize;
  if (stride < elementSize) return false;
  // The length is compared with what remains after the offset, because adding the two could wrap
  // around for huge values and pass.
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
    return false;
  }
  // Zero elements are valid and must be answered before count - 1 is computed, which would wrap.
  // The start is null then, so readers may not touch it.
  if (accessor.count == 0) {
    out = ElementSpan{nullptr, stride, 0};
    return true;
  }
  // The last element needs only its own size, not a whole stride: two 12-byte elements at stride
  // 32 end at byte 44. This sum may wrap for absurd counts, but the offset and count tests below
  // reject those before the sum is relied on.
  const size_t last = accessor.byteOffset + (accessor.count - 1) * stride + elementSize;
  if (accessor.byteOffset > view.byteLength || (accessor.count - 1) > view.byteLength / stride ||
      last > view.byteLength) {
    return false;
  }
  out = ElementSpan{data.data() + view.byteOffset + accessor.byteOffset, stride, accessor.count};
  return true;
}

}  // namespace

// Accepts only three-component floats, so the fixed size of 12 bytes passed to spanOf matches both
// the source element and float3.
bool readFloat3(const tinygltf::Model& model, int accessor,
                std::vector<filament::math::float3>& out) {
  out.clear();
  if (accessor < 0 || size_t(accessor) >= model.accessors.size()) return false;
  const tinygltf::Accessor& a = model.accessors[size_t(accessor)];
  if (a.type != TINYGLTF_TYPE_VEC3 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    return false;
  }
  ElementSpan span;
  if (!spanOf(model, accessor, 12, span)) return false;
  out.resize(span.count);
  // memcpy is used because file data need not be aligned for float access.
  for (size_t i = 0; i < span.count; ++i) std::memcpy(&out[i], span.first + i * span.stride, 12);
  return true;
}

// Flattens the elements: component c of element i lands at i * components + c. The element size
// comes from the declared types, for example 4 unsigned shorts make 8 bytes.
bool readFloats(const tinygltf::Model& model, int accessor, std::vector<float>& out,
                int& components) {
  out.clear();
  components = 0;
  if (accessor < 0 || size_t(accessor) >= model.accessors.size()) return false;
  const tinygltf::Accessor& a = model.accessors[size_t(accessor)];
  const int count = tinygltf::GetNumComponentsInType(uint32_t(a.type));
  const int size = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
  if (count <= 0 || size <= 0) return false;
  ElementSpan span;
  if (!spanOf(model, accessor, size_t(count) * size_t(size), span)) return false;
  components = count;
  out.resize(span.count * size_t(count));
  for (size_t i = 0; i < span.count; ++i) {
    const uint8_t* element = span.first + i * span.stride;
    for (int c = 0; c < count; ++c) {
      const uint8_t* p = element + size_t(c) * size_t(size);
      float v = 0.0f;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          v = a.normalized ? float(*p) / 255.0f : float(*p);
          break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          const auto b = int8_t(*p);
          // Signed values have one more step below zero than above: -128 / 127 is about -1.008, so
          // the result is clamped to -1. The 16-bit case does the same with -32768.
          v = a.normalized ? std::max(float(b) / 127.0f, -1.0f) : float(b);
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          uint16_t u;
          std::memcpy(&u, p, 2);
          v = a.normalized ? float(u) / 65535.0f : float(u);
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          int16_t u;
          std::memcpy(&u, p, 2);
          v = a.normalized ? std::max(float(u) / 32767.0f, -1.0f) : float(u);
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          uint32_t u;
          std::memcpy(&u, p, 4);
          // The normalized flag is not looked at for 32-bit integers. Values above 2^24 may be
          // rounded, since a float cannot hold them all exactly.
          v = float(u);
          break;
        }
        default: return false;
      }
      out[i * size_t(count) + size_t(c)] = v;
    }
  }
  return true;
}

// Widens each index to 32 bits. The values are not compared with any vertex count here, so a
// caller that looks up vertices with them has to check that itself.
bool readIndices(const tinygltf::Model& model, int accessor, std::vector<uint32_t>& out) {
  out.clear();
  if (accessor < 0 || size_t(accessor) >= model.accessors.size()) return false;
  const tinygltf::Accessor& a = model.accessors[size_t(accessor)];
  if (a.type != TINYGLTF_TYPE_SCALAR) return false;
  size_t size = 0;
  switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: size = 1; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: size = 2; break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: size = 4; break;
    default: return false;
  }
  ElementSpan span;
  if (!spanOf(model, accessor, size, span)) return false;
  out.resize(span.count);
  for (size_t i = 0; i < span.count; ++i) {
    const uint8_t* p = span.first + i * span.stride;
    if (size == 1) {
      out[i] = *p;
    } else if (size == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      out[i] = v;
    } else {
      std::memcpy(&out[i], p, 4);
    }
  }
  return true;
}

void appendStripAsTriangles(const std::vector<uint32_t>& s, uint32_t base,
                            std::vector<uint32_t>& out) {
  if (s.size() < 3) return;
  // n indices give n - 2 triangles, hence 3n - 6 new entries. The early return for fewer than
  // three keeps this from wrapping below zero.
  out.reserve(out.size() + 3 * s.size() - 6);
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    // Each step along a strip reverses the winding, so odd triangles swap their first two corners
    // to face the same way. Strip 0 1 2 3 gives (0, 1, 2) and (2, 1, 3).
    if (i % 2 == 0) {
      out.insert(out.end(), {base + s[i], base + s[i + 1], base + s[i + 2]});
    } else {
      out.insert(out.end(), {base + s[i + 1], base + s[i], base + s[i + 2]});
    }
  }
}

void appendFanAsTriangles(const std::vector<uint32_t>& s, uint32_t base,
                          std::vector<uint32_t>& out) {
  if (s.size() < 3) return;
  out.reserve(out.size() + 3 * s.size() - 6);
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    // All triangles share the first index: fan 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
    out.insert(out.end(), {base + s[0], base + s[i + 1], base + s[i + 2]});
  }
}

// Position i in the result is matched with entity i of a loader instance, so changing the
// traversal order would tie nodes to the wrong entities.
std::vector<int> nodesInEntityOrder(const tinygltf::Model& model) {
  std::vector<int> order;
  if (model.scenes.empty()) return order;
  const size_t sceneIndex =
      model.defaultScene >= 0 && size_t(model.defaultScene) < model.scenes.size()
          ? size_t(model.defaultScene)
          : 0;
  std::vector<bool> visited(model.nodes.size(), false);  // a cyclic file must not loop
  std::function<void(int)> visit = [&](int node) {
    // A node reached a second time is skipped, so it is listed once, at its first place. Child and
    // root indices outside the node array are skipped as well.
    if (node < 0 || size_t(node) >= model.nodes.size() || visited[size_t(node)]) return;
    visited[size_t(node)] = true;
    order.push_back(node);
    for (int child : model.nodes[size_t(node)].children) visit(child);
  };
  for (int root : model.scenes[sceneIndex].nodes) visit(root);
  return order;
}

}  // namespace corvane::gltf
