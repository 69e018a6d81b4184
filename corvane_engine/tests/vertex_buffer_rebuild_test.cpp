// What the rebuilt glTF geometry holds: the attributes of the de-indexed buffers,
// the barycentric corners the wireframe material draws from, smooth and flat
// tangent frames under a light, and primitives whose indices reach past their
// positions left alone.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <filament/IndexBuffer.h>
#include <filament/LightManager.h>
#include <filament/RenderableManager.h>
#include <filament/Scene.h>
#include <filament/VertexBuffer.h>
#include <nlohmann/json.hpp>
#include <utils/Entity.h>

#include "gltf_test_support.h"

namespace {

using namespace corvane;
using namespace corvane::testing;
using filament::VertexAttribute;
using nlohmann::json;

constexpr int kVertexBufferRebuildFloat = 5126;
constexpr int kVertexBufferRebuildUnsignedByte = 5121;
constexpr int kVertexBufferRebuildUnsignedShort = 5123;

// A glTF document with one embedded buffer, written piece by piece.
struct Document {
  json root = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", json::array()}}}},
               {"nodes", json::array()}, {"meshes", json::array()},
               {"bufferViews", json::array()}, {"accessors", json::array()}};
  std::vector<uint8_t> bin;

  template <class T>
  int accessor(const std::vector<T>& values, int componentType, const char* type, size_t count,
               json min = nullptr, json max = nullptr) {
    while (bin.size() % 4) bin.push_back(0);
    const size_t offset = bin.size();
    const size_t bytes = values.size() * sizeof(T);
    bin.resize(offset + bytes);
    std::memcpy(bin.data() + offset, values.data(), bytes);
    root["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
    json a = {{"bufferView", root["bufferViews"].size() - 1},
              {"componentType", componentType},
              {"count", count},
              {"type", type}};
    if (!min.is_null()) a["min"] = min;
    if (!max.is_null()) a["max"] = max;
    root["accessors"].push_back(a);
    return int(root["accessors"].size() - 1);
  }
  int positions(const std::vector<float>& xyz) {
    json lo = {1e9, 1e9, 1e9}, hi = {-1e9, -1e9, -1e9};
    for (size_t i = 0; i < xyz.size(); ++i) {
      lo[i % 3] = std::min(lo[i % 3].get<double>(), double(xyz[i]));
      hi[i % 3] = std::max(hi[i % 3].get<double>(), double(xyz[i]));
    }
    return accessor(xyz, kVertexBufferRebuildFloat, "VEC3", xyz.size() / 3, lo, hi);
  }
  int indices(const std::vector<uint16_t>& values) {
    return accessor(values, kVertexBufferRebuildUnsignedShort, "SCALAR", values.size());
  }
  // A node with a mesh of the given primitives, listed in the default scene.
  void meshNode(const std::string& node, const std::string& mesh, const json& primitives) {
    root["meshes"].push_back({{"name", mesh}, {"primitives", primitives}});
    root["nodes"].push_back({{"name", node}, {"mesh", root["meshes"].size() - 1}});
    root["scenes"][0]["nodes"].push_back(root["nodes"].size() - 1);
  }
  // A white, fully rough, non-metallic lit material; its index.
  int litMaterial() {
    root["materials"].push_back(
        {{"pbrMetallicRoughness",
          {{"baseColorFactor", {1, 1, 1, 1}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}});
    return int(root["materials"].size() - 1);
  }
  std::vector<uint8_t> bytes() const {
    json out = root;
    out["buffers"] = {{{"byteLength", bin.size()}, {"uri", dataUri(bin, "application/octet-stream")}}};
    const std::string text = out.dump();
    return {text.begin(), text.end()};
  }
};

uint32_t maskOf(std::initializer_list<VertexAttribute> attributes) {
  uint32_t mask = 0;
  for (VertexAttribute a : attributes) mask |= 1u << uint32_t(a);
  return mask;
}

const uint32_t kRebuiltAttributes =
    maskOf({VertexAttribute::POSITION, VertexAttribute::TANGENTS, VertexAttribute::UV0,
            VertexAttribute::CUSTOM0, VertexAttribute::COLOR});
const uint32_t kSkinnedAttributes =
    kRebuiltAttributes | maskOf({VertexAttribute::BONE_INDICES, VertexAttribute::BONE_WEIGHTS});

class VertexBufferRebuildTest : public GltfEngineFixture {
 protected:
  TSceneAsset* loadRebuilt(const std::vector<uint8_t>& bytes) {
    return onRenderThread([&]() -> TSceneAsset* {
      TFilamentAsset* asset = GltfAssetLoader_load(engine, loader, bytes.data(), bytes.size(), 1);
      if (!asset) return nullptr;
      TGltfResourceLoader* resources = GltfResourceLoader_create(engine);
      const bool loaded = GltfResourceLoader_loadResources(resources, asset);
      GltfResourceLoader_destroy(engine, resources);
      if (!loaded) {
        loader->destroyAsset(asset);
        return nullptr;
      }
      TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, asset, true);
      assets.push_back(wrapped);
      return wrapped;
    });
  }

  // Attributes of primitive k of the named entity's renderable.
  uint32_t attributesOf(TSceneAsset* asset, const char* entityName, size_t k = 0) {
    const EntityId entity = asset->findEntityByName(entityName);
    return onRenderThread([&] {
      auto& rm = engine->getRenderableManager();
      return rm.getEnabledAttributesAt(rm.getInstance(utils::Entity::import(entity)), k).getValue();
    });
  }

  size_t vertexCountAt(TSceneAsset* asset, int32_t index) {
    auto* vb = static_cast<filament::VertexBuffer*>(SceneAsset_getVertexBuffer(asset, index));
    return vb ? vb->getVertexCount() : 0;
  }

  // A directional light shining straight at the model from the camera's side.
  void addFrontLight() {
    onRenderThread([&] {
      light_ = utils::Entity::import(EntityManager_createEntity(entityManager));
      filament::LightManager::Builder(filament::LightManager::Type::DIRECTIONAL)
          .direction({0, 0, -1})
          .intensity(80000.0f)
          .castShadows(false)
          .build(*engine, light_);
      scene->addEntity(light_);
      return 0;
    });
  }

  void setFlat(TSceneAsset* asset, bool flat) {
    onRenderThread([&] {
      SceneAsset_setFlatShading(asset, flat);
      return 0;
    });
  }

  static int red(const std::vector<uint8_t>& pixels, int x, int y) { return pixelAt(pixels, x, y)[0]; }

  utils::Entity light_;
};

// ---- buffer layout ----

// One triangle whose primitive lists attributes the rebuild drops or keeps.
std::vector<uint8_t> triangleWith(bool joints, bool weights) {
  Document d;
  const json attributes = [&] {
    json a = {{"POSITION", d.positions({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0})},
              {"TEXCOORD_0", d.accessor(std::vector<float>{0, 0, 1, 0, 0.5f, 1}, kVertexBufferRebuildFloat, "VEC2", 3)},
              {"TEXCOORD_1", d.accessor(std::vector<float>{0, 0, 1, 0, 0.5f, 1}, kVertexBufferRebuildFloat, "VEC2", 3)}};
    if (joints) {
      a["JOINTS_0"] = d.accessor(std::vector<uint8_t>(12, 0), kVertexBufferRebuildUnsignedByte, "VEC4", 3);
    }
    if (weights) {
      a["WEIGHTS_0"] =
          d.accessor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, kVertexBufferRebuildFloat, "VEC4", 3);
    }
    return a;
  }();
  d.meshNode("Triangle", "TriangleMesh", {{{"attributes", attributes}, {"mode", 4}}});
  return d.bytes();
}

struct LayoutCase {
  const char* name;
  bool fixtureCube;  // else one triangle
  bool joints, weights;
  const char* entity;
  size_t vertices;
  uint32_t attributes;
};

class RebuiltLayout : public VertexBufferRebuildTest,
                      public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RebuiltLayout, EveryCornerHasItsOwnVertexWithTheRebuiltAttributes) {
  const LayoutCase& c = GetParam();
  TSceneAsset* asset =
      loadRebuilt(c.fixtureCube ? makeFixtureGlb() : triangleWith(c.joints, c.weights));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(vertexCountAt(asset, 0), c.vertices);
  auto* indices = static_cast<filament::IndexBuffer*>(SceneAsset_getIndexBuffer(asset, 0));
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices->getIndexCount(), c.vertices);
  // Second texture sets and bone data without weights are not carried over.
  EXPECT_EQ(attributesOf(asset, c.entity), c.attributes)
      << std::hex << attributesOf(asset, c.entity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuiltLayout,
    ::testing::Values(
        LayoutCase{"SkinnedCube", true, true, true, kFixtureMeshNodeName, kFixtureIndexCount,
                   kSkinnedAttributes},
        LayoutCase{"Plain", false, false, false, "Triangle", 3, kRebuiltAttributes},
        LayoutCase{"JointsWithoutWeights", false, true, false, "Triangle", 3, kRebuiltAttributes},
        LayoutCase{"JointsAndWeights", false, true, true, "Triangle", 3, kSkinnedAttributes}),
    [](const auto& info) { return info.param.name; });

// The cube drawn with the wireframe material: its face triangles are filled, the
// sides and the diagonal of the front face are edges. Only corners that carry
// (1,0,0), (0,1,0) and (0,0,1) give that picture.
TEST_F(VertexBufferRebuildTest, CornersCarryBarycentricCoordinatesTheWireframeDrawsFrom) {
  TSceneAsset* asset = loadRebuilt(makeFixtureGlb());
  ASSERT_NE(asset, nullptr);
  const EntityId cube = asset->findEntityByName(kFixtureMeshNodeName);
  onRenderThread([&] {
    TMaterialInstance* mi = Material_createInstance(Material_createWireframeMaterial(engine));
    MaterialInstance_setParameterFloat4(mi, "edgeColor", 0, 1, 0, 1);
    MaterialInstance_setParameterFloat4(mi, "faceColor", 1, 0, 0, 1);
    MaterialInstance_setParameterFloat(mi, "edgeWidth", 1.5);
    auto& rm = engine->getRenderableManager();
    rm.setMaterialInstanceAt(rm.getInstance(utils::Entity::import(cube)), 0, mi);
    return 0;
  });
  const auto p = renderFromFront(asset);
  // The front face spans pixels 16 to 48 both ways; its diagonal runs from corner to
  // corner through the centre. The spots below lie the same way whichever row the
  // read-back starts with.
  for (auto [x, y] : {std::pair{44, 32}, std::pair{20, 32}}) {
    const auto c = pixelAt(p, x, y);
    EXPECT_GT(c[0], 80) << "inside a triangle at " << x << "," << y;
    EXPECT_LT(c[1], c[0] / 4) << "inside a triangle at " << x << "," << y;
  }
  for (auto [x, y] : {std::pair{32, 32}, std::pair{16, 32}, std::pair{32, 47}, std::pair{32, 16}}) {
    const auto c = pixelAt(p, x, y);
    EXPECT_GT(c[1], 60) << "edge at " << x << "," << y;
    EXPECT_LT(c[0], c[1] / 2) << "edge at " << x << "," << y;
  }
}

// ---- smooth and flat tangent frames ----

// A roof seen from the front: two faces meeting in a ridge along y at x = 0, z = 0.5,
// sloping down to z = 0 at x = -0.8 and 0.8. The source normals bend from the ridge
// (0, 0, 1) to (-+1, 0, 0) at the eaves, so smooth shading darkens towards the
// eaves; each face's own normal is (-+0.53, 0, 0.85).
std::vector<uint8_t> roof(bool withNormals) {
  Document d;
  const std::vector<float> positions = {-0.8f, -0.8f, 0, -0.8f, 0.8f, 0, 0, -0.8f, 0.5f,
                                        0,     0.8f,  0.5f, 0.8f, -0.8f, 0, 0.8f, 0.8f, 0};
  const std::vector<float> normals = {-1, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0};
  json attributes = {{"POSITION", d.positions(positions)}};
  if (withNormals) attributes["NORMAL"] = d.accessor(normals, kVertexBufferRebuildFloat, "VEC3", 6);
  const int indices = d.indices({0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3});
  const int material = d.litMaterial();
  d.meshNode("Roof", "RoofMesh",
             {{{"attributes", attributes}, {"indices", indices}, {"material", material}, {"mode", 4}}});
  return d.bytes();
}

// Pixel columns on the left slope, from near the eave to near the ridge, on row 32.
constexpr int kEave = 12, kMiddle = 20, kRidge = 29;
// The same spots mirrored on the right slope.
constexpr int mirrored(int x) { return 63 - x; }

TEST_F(VertexBufferRebuildTest, SmoothFramesFollowTheSourceNormalsAndFlatFramesTheFaces) {
  TSceneAsset* asset = loadRebuilt(roof(true));
  ASSERT_NE(asset, nullptr);
  ASSERT_EQ(vertexCountAt(asset, 0), 12u);
  addFrontLight();

  const auto smooth = renderFromFront(asset);
  const int eave = red(smooth, kEave, 32), middle = red(smooth, kMiddle, 32),
            ridge = red(smooth, kRidge, 32);
  EXPECT_GT(eave, 10) << "the slope is lit";
  EXPECT_GT(middle, eave + 5);
  EXPECT_GT(ridge, middle + 5) << eave << " " << middle << " " << ridge;
  EXPECT_NEAR(red(smooth, mirrored(kEave), 32), eave, 3);

  setFlat(asset, true);
  const auto flat = renderFromFront(asset);
  const int face = red(flat, kMiddle, 32);
  for (int x : {kEave, kRidge, mirrored(kEave), mirrored(kMiddle), mirrored(kRidge)}) {
    EXPECT_NEAR(red(flat, x, 32), face, 2) << "one shade across both faces, column " << x;
  }
  // The face normal lies between the eave's and the ridge's source normals.
  EXPECT_GT(face, eave + 3);
  EXPECT_LT(face, ridge - 3);

  setFlat(asset, false);
  EXPECT_EQ(renderFromFront(asset), smooth);
}

// Without source normals the smooth frames stand on (0, 1, 0), edge-on to a light
// from the front, while the flat frames still face it.
TEST_F(VertexBufferRebuildTest, WithoutNormalsOnlyTheFlatFramesFaceTheLight) {
  TSceneAsset* asset = loadRebuilt(roof(false));
  ASSERT_NE(asset, nullptr);
  addFrontLight();
  const auto smooth = renderFromFront(asset);
  setFlat(asset, true);
  const auto flat = renderFromFront(asset);
  for (int x : {kEave, kRidge, mirrored(kMiddle)}) {
    EXPECT_GT(red(flat, x, 32), 40) << "column " << x;
    EXPECT_LT(red(smooth, x, 32), red(flat, x, 32) / 4) << "column " << x;
  }
}

// ---- invalid input ----

// A mesh whose first primitive names a corner past its three positions, then a
// valid triangle: the first keeps its loaded geometry and an empty entry, the
// second is rebuilt at the next position.
// Indices past the vertex count would have the loader read beyond its buffers:
// such a document is refused before anything is built from it.
TEST_F(VertexBufferRebuildTest, IndicesPastThePositionsRefuseTheDocument) {
  Document d;
  const int positions = d.positions({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0});
  const int pastTheEnd = d.indices({0, 1, 5});
  const int valid = d.indices({0, 1, 2});
  d.meshNode("Broken", "BrokenMesh",
             {{{"attributes", {{"POSITION", positions}}}, {"indices", pastTheEnd}, {"mode", 4}},
              {{"attributes", {{"POSITION", positions}}}, {"indices", valid}, {"mode", 4}}});
  EXPECT_EQ(loadRebuilt(d.bytes()), nullptr);
}

// ---- finding each entity's mesh ----

// Two meshes whose document order differs from the order the loader makes their
// entities in: names, not positions, decide which mesh an entity is rebuilt from.
TEST_F(VertexBufferRebuildTest, EntitiesFindTheirMeshByName) {
  Document d;
  const int one = d.positions({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0});
  const int two = d.positions({-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
  const int quad = d.indices({0, 1, 2, 0, 2, 3});
  d.meshNode("Single", "SingleMesh", {{{"attributes", {{"POSITION", one}}}, {"mode", 4}}});
  d.meshNode("Double", "DoubleMesh",
             {{{"attributes", {{"POSITION", two}}}, {"indices", quad}, {"mode", 4}}});
  d.root["scenes"][0]["nodes"] = {1, 0};
  TSceneAsset* asset = loadRebuilt(d.bytes());
  ASSERT_NE(asset, nullptr);
  const int32_t doubleAt =
      SceneAsset_getPrimitiveOffsetForEntity(asset, asset->findEntityByName("Double"));
  const int32_t singleAt =
      SceneAsset_getPrimitiveOffsetForEntity(asset, asset->findEntityByName("Single"));
  // The loader makes the entities in scene order, so "Double" comes first although
  // its node is second in the document.
  ASSERT_EQ(doubleAt, 0);
  ASSERT_EQ(singleAt, 1);
  EXPECT_EQ(vertexCountAt(asset, doubleAt), 6u);
  EXPECT_EQ(vertexCountAt(asset, singleAt), 3u);
}

}  // namespace
