// De-indexed copies of a glTF asset's triangle primitives: every triangle gets
// three vertices of its own, so each primitive can carry smooth and flat tangent
// frames and flat shading is switched by rebinding one buffer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <filament/BufferObject.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/VertexBuffer.h>
#include <geometry/SurfaceOrientation.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/FilamentInstance.h>
#include <math/vec2.h>
#include <math/vec3.h>
#include <math/vec4.h>
#include <tiny_gltf.h>
#include <utils/NameComponentManager.h>

#include "rendering/log.h"
#include "scene/gltf_document.h"
#include "scene/gltf_scene_asset.h"

namespace corvane {
namespace {

using filament::BufferObject;
using filament::IndexBuffer;
using filament::RenderableManager;
using filament::VertexAttribute;
using filament::VertexBuffer;
using filament::math::float2;
using filament::math::float3;
using filament::math::float4;
using filament::math::short4;
using filament::math::uint3;

// A document node that carries a mesh, reduced to what matching a renderable needs: both names it
// may go by and the index of its mesh in the document.
struct MeshNode {
  std::string nodeName;
  std::string meshName;
  int mesh;
};

// One accessor read as floats; empty when the primitive does not have it.
struct Attribute {
  // Elements lie packed one after another, so with 3 components element 2 occupies values 6 to 8.
  // Zero components stands for an absent attribute and makes count() 0. at() does no range check,
  // so callers test the element against count() and the component against components first.
  std::vector<float> values;
  int components = 0;
  size_t count() const { return components ? values.size() / size_t(components) : 0; }
  float at(size_t element, int component) const {
    return values[element * size_t(components) + size_t(component)];
  }
};

// A negative accessor or a failed read returns a fresh empty Attribute instead of the one handed
// to readFloats, so nothing half filled reaches the caller.
Attribute readAttribute(const tinygltf::Model& model, int accessor) {
  Attribute a;
  if (accessor < 0 || !gltf::readFloats(model, accessor, a.values, a.components)) return {};
  return a;
}

// The accessor of POSITION, NORMAL and TANGENT (the last listed of each) and of
// the first TEXCOORD, JOINTS and WEIGHTS set listed.
struct Picked {
  int position = -1, normal = -1, tangent = -1, uv = -1, joints = -1, weights = -1;
};

// The attributes are a map ordered by name, so with TEXCOORD_0 and TEXCOORD_1 both present the
// p.uv < 0 test keeps TEXCOORD_0. The rfind calls with position 0 are prefix tests.
Picked pickAttributes(const tinygltf::Primitive& primitive) {
  Picked p;
  for (const auto& [name, accessor] : primitive.attributes) {
    if (name == "POSITION") p.position = accessor;
    else if (name == "NORMAL") p.normal = accessor;
    else if (name == "TANGENT") p.tangent = accessor;
    else if (name.rfind("TEXCOORD_", 0) == 0 && p.uv < 0) p.uv = accessor;
    else if (name.rfind("JOINTS_", 0) == 0 && p.joints < 0) p.joints = accessor;
    else if (name.rfind("WEIGHTS_", 0) == 0 && p.weights < 0) p.weights = accessor;
  }
  return p;
}

// Makes a buffer object of exactly the size of the values and fills it. The engine reads the data
// later, on its own thread, so it gets a heap copy that the callback frees once consumed; passing
// the vector's own memory would leave it reading storage the caller has already released.
template <class T>
BufferObject* upload(filament::Engine& engine, const std::vector<T>& values) {
  const size_t bytes = values.size() * sizeof(T);
  BufferObject* buffer = BufferObject::Builder().size(uint32_t(bytes)).build(engine);
  void* copy = std::malloc(bytes);
  std::memcpy(copy, values.data(), bytes);
  buffer->setBuffer(engine, BufferObject::BufferDescriptor(
                                copy, bytes, [](void* p, size_t, void*) { std::free(p); }));
  return buffer;
}

// Takes ownership of the orientation and deletes it after reading. The count has to match the
// vertex count given to its builder. A null orientation, which a failed build gives, leaves the
// value-initialised entries, so the result still has one entry per vertex.
std::vector<short4> quats(filament::geometry::SurfaceOrientation* orientation, size_t count) {
  std::vector<short4> out(count);
  if (orientation) {
    orientation->getQuats(out.data(), count);
    delete orientation;
  }
  return out;
}

}  // namespace

// Runs in two passes: the first loader instance gets new buffers, primitive by primitive, and the
// others are then pointed at the same buffers by position. The per-primitive lists grow in step,
// so one index addresses the same primitive in all of them, with null or 0 where the loader's
// geometry stays.
void GltfSceneAsset::rebuildVertexBuffers() {
  const tinygltf::Model* document = sourceDocument();
  // A document that could not be parsed ends here as well. The rebuilt flag stays false on this
  // path.
  if (sourceDataReleased_ || !document) {
    rendering::logLine("rebuildVertexBuffers: source data already released");
    return;
  }
  if (vertexBuffersRebuilt_) {
    rendering::logLine("rebuildVertexBuffers: already called");
    return;
  }
  filament::Engine& engine = *engine_;
  auto& renderables = engine.getRenderableManager();

  // Kept in document order, which both the name search and the fallback below depend on. Later
  // code holds pointers into this vector, so it must not grow after this loop.
  std::vector<MeshNode> meshNodes;
  for (const tinygltf::Node& node : document->nodes) {
    if (node.mesh < 0 || size_t(node.mesh) >= document->meshes.size()) continue;
    meshNodes.push_back({node.name, document->meshes[size_t(node.mesh)].name, node.mesh});
  }
  // Next mesh node to hand to a renderable that no name matches. Only such renderables advance it.
  size_t fallback = 0;

  // Holds the place of a primitive that is not rebuilt. Leaving out one of the five pushes would
  // shift every later index in that list.
  auto appendEmpty = [&] {
    vertexBuffers_.push_back(nullptr);
    indexBuffers_.push_back(nullptr);
    indexCounts_.push_back(0);
    smoothTangentBuffers_.push_back(nullptr);
    flatTangentBuffers_.push_back(nullptr);
  };

  // Rebuilds one primitive into the lists; false when it is not rebuilt.
  auto rebuildPrimitive = [&](const tinygltf::Primitive& primitive, RenderableManager::Instance ri,
                              size_t k) -> bool {
    // Each return of false comes before anything is created or pushed, so the caller can answer it
    // with appendEmpty and the lists still gain exactly one entry per primitive.
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) return false;
    const Picked picked = pickAttributes(primitive);
    if (picked.position < 0) return false;
    const Attribute position = readAttribute(*document, picked.position);
    if (position.components < 3 || position.count() == 0) return false;
    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
      if (!gltf::readIndices(*document, primitive.indices, indices)) return false;
    } else {
      // Without indices the vertices are taken in order, as if the file had listed 0, 1, 2 and so
      // on.
      indices.resize(position.count());
      for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    }
    // Whole triangles only; the corner arithmetic below relies on a count divisible by 3.
    if (indices.size() < 3 || indices.size() % 3 != 0) return false;
    // A corner past the positions has no place; such a primitive is left as loaded.
    for (uint32_t s : indices) {
      if (s >= position.count()) return false;
    }
    const Attribute normal = readAttribute(*document, picked.normal);
    const Attribute tangent = readAttribute(*document, picked.tangent);
    const Attribute uv = readAttribute(*document, picked.uv);
    const Attribute joints = readAttribute(*document, picked.joints);
    const Attribute weights = readAttribute(*document, picked.weights);
    const bool skinned = picked.joints >= 0 && picked.weights >= 0;
    const bool hasTangents = picked.tangent >= 0 && tangent.components >= 3;

    const size_t triangles = indices.size() / 3;
    // Shared corners are duplicated. Indices 0 1 2 2 1 3 are 2 triangles and give v = 6; for t = 1
    // and i = 2 the new vertex is at = 5 and copies source vertex s = 3.
    const size_t v = 3 * triangles;
    std::vector<float3> positions(v), normals(v), faceNormals(v);
    std::vector<float4> tangents(v, float4(0.0f)), barycentric(v), colors(v, float4(1.0f));
    std::vector<float2> uvs(v, float2(0.0f));
    std::vector<uint8_t> boneIndices;
    std::vector<float4> boneWeights;
    if (skinned) {
      // Four joint slots per vertex, flat in one byte array, so slot j of vertex at is at * 4 + j.
      // Slots the file does not fill stay 0.
      boneIndices.assign(v * 4, 0);
      boneWeights.assign(v, float4(0.0f));
    }
    for (size_t t = 0; t < triangles; ++t) {
      for (size_t i = 0; i < 3; ++i) {
        const size_t at = 3 * t + i;
        const uint32_t s = indices[at];
        positions[at] = float3(position.at(s, 0), position.at(s, 1), position.at(s, 2));
        // The indices were checked against the positions only, so the other attributes are each
        // checked against their own count. A corner without a normal gets +Y, which keeps the
        // frame computation supplied with a unit vector.
        normals[at] = normal.components >= 3 && s < normal.count()
                          ? float3(normal.at(s, 0), normal.at(s, 1), normal.at(s, 2))
                          : float3(0, 1, 0);
        if (uv.components >= 2 && s < uv.count()) uvs[at] = float2(uv.at(s, 0), uv.at(s, 1));
        if (hasTangents && s < tangent.count()) {
          tangents[at] = float4(tangent.at(s, 0), tangent.at(s, 1), tangent.at(s, 2),
                                tangent.components >= 4 ? tangent.at(s, 3) : 1.0f);
        }
        // The corners of each triangle get (1,0,0), (0,1,0) and (0,0,1), so the interpolated value
        // tells a shader how near a fragment is to each edge. This needs unshared vertices, since
        // a shared one could be a different corner in each triangle.
        barycentric[at] = float4(i == 0, i == 1, i == 2, 0);
        if (skinned) {
          for (int j = 0; j < 4; ++j) {
            if (joints.components > j && s < joints.count()) {
              boneIndices[at * 4 + size_t(j)] = uint8_t(int(joints.at(s, j)));
            }
            if (weights.components > j && s < weights.count()) boneWeights[at][j] = weights.at(s, j);
          }
        }
      }
      const float3 p0 = positions[3 * t], p1 = positions[3 * t + 1], p2 = positions[3 * t + 2];
      // The cross product follows the winding, and its length is twice the area. Corners (0,0,0),
      // (2,0,0) and (0,2,0) give (0,0,4), length 4, so n is (0,0,1).
      float3 n = cross(p1 - p0, p2 - p0);
      const float len = length(n);
      // A triangle without area has no face normal; it takes its corners' normal.
      n = len > 0.0f ? n / len : normals[3 * t];
      faceNormals[3 * t] = faceNormals[3 * t + 1] = faceNormals[3 * t + 2] = n;
    }
    // The vertices are already laid out triangle by triangle, so triangle t is simply 3t, 3t+1,
    // 3t+2; t = 1 gives 3, 4, 5.
    std::vector<uint3> triangleList(triangles);
    for (size_t t = 0; t < triangles; ++t) {
      triangleList[t] = uint3(uint32_t(3 * t), uint32_t(3 * t + 1), uint32_t(3 * t + 2));
    }

    using filament::geometry::SurfaceOrientation;
    SurfaceOrientation::Builder smoothBuilder;
    smoothBuilder.vertexCount(v).normals(normals.data()).positions(positions.data());
    // Tangents from the file are used as they are; otherwise they are derived from the UVs, which
    // also needs the triangle list.
    if (hasTangents) {
      smoothBuilder.tangents(tangents.data());
    } else {
      smoothBuilder.uvs(uvs.data()).triangleCount(triangles).triangles(triangleList.data());
    }
    const std::vector<short4> smooth = quats(smoothBuilder.build(), v);
    // The flat frame derives its tangents from the UVs even when the file has tangents, because
    // those belong to the smooth normals and not to the face normal.
    SurfaceOrientation::Builder flatBuilder;
    flatBuilder.vertexCount(v)
        .normals(faceNormals.data())
        .positions(positions.data())
        .uvs(uvs.data())
        .triangleCount(triangles)
        .triangles(triangleList.data());
    const std::vector<short4> flat = quats(flatBuilder.build(), v);

    VertexBuffer::Builder builder;
    builder.vertexCount(uint32_t(v))
        .bufferCount(skinned ? 7 : 5)
        .enableBufferObjects(true)
        .attribute(VertexAttribute::POSITION, 0, VertexBuffer::AttributeType::FLOAT3, 0, 12)
        .attribute(VertexAttribute::TANGENTS, 1, VertexBuffer::AttributeType::SHORT4, 0, 8)
        .normalized(VertexAttribute::TANGENTS)
        .attribute(VertexAttribute::UV0, 2, VertexBuffer::AttributeType::FLOAT2, 0, 8)
        .attribute(VertexAttribute::CUSTOM0, 3, VertexBuffer::AttributeType::FLOAT4, 0, 16)
        .attribute(VertexAttribute::COLOR, 4, VertexBuffer::AttributeType::FLOAT4, 0, 16);
    if (skinned) {
      builder.attribute(VertexAttribute::BONE_INDICES, 5, VertexBuffer::AttributeType::UBYTE4, 0, 4)
          .attribute(VertexAttribute::BONE_WEIGHTS, 6, VertexBuffer::AttributeType::FLOAT4, 0, 16);
    }
    VertexBuffer* vertexBuffer = builder.build(engine);
    BufferObject* positionBuffer = upload(engine, positions);
    BufferObject* smoothBuffer = upload(engine, smooth);
    BufferObject* flatBuffer = upload(engine, flat);
    BufferObject* uvBuffer = upload(engine, uvs);
    BufferObject* barycentricBuffer = upload(engine, barycentric);
    BufferObject* colorBuffer = upload(engine, colors);
    vertexBuffer->setBufferObjectAt(engine, 0, positionBuffer);
    // The smooth frames are bound first; the flat buffer is uploaded but only stored in its list
    // here.
    vertexBuffer->setBufferObjectAt(engine, 1, smoothBuffer);
    vertexBuffer->setBufferObjectAt(engine, 2, uvBuffer);
    vertexBuffer->setBufferObjectAt(engine, 3, barycentricBuffer);
    vertexBuffer->setBufferObjectAt(engine, 4, colorBuffer);
    // The two tangent buffers are left out of this list, as they are held in the per-primitive
    // lists below.
    rebuiltBufferObjects_.insert(rebuiltBufferObjects_.end(),
                                 {positionBuffer, uvBuffer, barycentricBuffer, colorBuffer});
    if (skinned) {
      BufferObject* jointBuffer = upload(engine, boneIndices);
      BufferObject* weightBuffer = upload(engine, boneWeights);
      vertexBuffer->setBufferObjectAt(engine, 5, jointBuffer);
      vertexBuffer->setBufferObjectAt(engine, 6, weightBuffer);
      rebuiltBufferObjects_.insert(rebuiltBufferObjects_.end(), {jointBuffer, weightBuffer});
    }
    smoothTangentBuffers_.push_back(smoothBuffer);
    flatTangentBuffers_.push_back(flatBuffer);

    // The geometry call needs an index buffer even though each vertex is used once, so it just
    // counts up. 32-bit indices allow for more than 65535 vertices after the duplication.
    std::vector<uint32_t> sequence(v);
    for (uint32_t i = 0; i < sequence.size(); ++i) sequence[i] = i;
    IndexBuffer* indexBuffer = IndexBuffer::Builder()
                                   .indexCount(uint32_t(v))
                                   .bufferType(IndexBuffer::IndexType::UINT)
                                   .build(engine);
    void* copy = std::malloc(v * sizeof(uint32_t));
    std::memcpy(copy, sequence.data(), v * sizeof(uint32_t));
    indexBuffer->setBuffer(engine, IndexBuffer::BufferDescriptor(
                                       copy, v * sizeof(uint32_t),
                                       [](void* p, size_t, void*) { std::free(p); }));

    renderables.setGeometryAt(ri, k, RenderableManager::PrimitiveType::TRIANGLES, vertexBuffer,
                              indexBuffer, 0, v);
    vertexBuffers_.push_back(vertexBuffer);
    indexBuffers_.push_back(indexBuffer);
    indexCounts_.push_back(v);
    return true;
  };

  // The first loader instance is rebuilt; further instances share its buffers.
  gltfio::FilamentInstance* const* loaderInstances = filamentAsset_->getAssetInstances();
  const size_t instanceCount = filamentAsset_->getAssetInstanceCount();
  if (!loaderInstances || instanceCount == 0) {
    // With no instance there is nothing to rebuild, yet the flag is set, so a later call stops at
    // the check above with the lists still empty.
    vertexBuffersRebuilt_ = true;
    return;
  }
  gltfio::FilamentInstance* first = loaderInstances[0];
  for (size_t e = 0; e < first->getEntityCount(); ++e) {
    const utils::Entity entity = first->getEntities()[e];
    auto ri = renderables.getInstance(entity);
    if (!ri) continue;
    // Recorded before the renderable's entries are appended, so it is the index of its first
    // primitive. Renderables with 2 and then 3 primitives get offsets 0 and 2, and the lists end
    // with 5 entries.
    primitiveOffsets_[utils::Entity::smuggle(entity)] = int32_t(vertexBuffers_.size());

    const MeshNode* found = nullptr;
    const char* name = nullptr;
    if (names_) {
      if (auto ni = names_->getInstance(entity)) name = names_->getName(ni);
    }
    if (name && *name) {
      for (const MeshNode& candidate : meshNodes) {
        // The first node in document order wins, by node name or mesh name. A match does not use
        // the node up, so several renderables may resolve to the same one.
        if (candidate.nodeName == name || candidate.meshName == name) {
          found = &candidate;
          break;
        }
      }
    }
    // Unmatched renderables are paired by order: the first takes mesh node 0, the next takes 1,
    // until the nodes run out.
    if (!found && fallback < meshNodes.size()) found = &meshNodes[fallback++];

    const size_t primitiveCount = renderables.getPrimitiveCount(ri);
    if (!found) {
      for (size_t k = 0; k < primitiveCount; ++k) appendEmpty();
      continue;
    }
    // One entry per primitive of the renderable keeps the per-primitive lists in
    // step with the walks over instances; primitives the mesh does not describe
    // stay as loaded.
    const auto& primitives = document->meshes[size_t(found->mesh)].primitives;
    for (size_t k = 0; k < primitiveCount; ++k) {
      // The range test comes first, so a renderable with more primitives than the mesh never reads
      // past the mesh's list.
      if (k >= primitives.size() || !rebuildPrimitive(primitives[k], ri, k)) appendEmpty();
    }
  }

  for (size_t i = 1; i < instanceCount; ++i) {
    gltfio::FilamentInstance* instance = loaderInstances[i];
    // p runs through the lists across all renderables of this instance and restarts for the next
    // one. It relies on every instance listing its renderables and primitives in the order of the
    // first.
    size_t p = 0;
    for (size_t e = 0; e < instance->getEntityCount(); ++e) {
      auto ri = renderables.getInstance(instance->getEntities()[e]);
      if (!ri) continue;
      // p advances for null entries too. With entries 0 and 2 rebuilt and 1 null, the third
      // primitive still gets buffer 2 and the second keeps the loader's geometry.
      for (size_t j = 0; j < renderables.getPrimitiveCount(ri) && p < vertexBuffers_.size(); ++j, ++p) {
        if (vertexBuffers_[p]) {
          renderables.setGeometryAt(ri, j, RenderableManager::PrimitiveType::TRIANGLES,
                                    vertexBuffers_[p], indexBuffers_[p], 0, indexCounts_[p]);
        }
      }
    }
  }
  vertexBuffersRebuilt_ = true;
}

}  // namespace corvane
