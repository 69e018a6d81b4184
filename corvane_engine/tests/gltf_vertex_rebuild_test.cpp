// Rebuilt glTF geometry: de-indexed triangle primitives that still draw the model,
// one list entry per renderable primitive, and flat shading switches.
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/VertexBuffer.h>
#include <nlohmann/json.hpp>

#include "gltf_test_support.h"
#include "scene/gltf_scene_asset.h"

namespace {

using namespace corvane;
using namespace corvane::testing;
using ::testing::HasSubstr;

// Loads glTF models with their vertex buffers rebuilt and checks both the lists of rebuilt buffers
// and the picture drawn from them. loadRebuilt takes the same path as the base fixture's load,
// except that it turns rebuilding on when the asset is wrapped and takes no outside resources. The
// tests then query the wrapped asset through the C getters and render it with renderFromFront.
// Engine calls that load or change an asset run through onRenderThread, while the getters are
// called directly from the test.
class GltfVertexRebuildTest : public GltfEngineFixture {
 protected:
  // Returns null when parsing or resource loading fails. There is no parameter for resources, so
  // the model must carry its buffers and images inside itself.
  TSceneAsset* loadRebuilt(const std::vector<uint8_t>& bytes, uint32_t instances = 1) {
    return onRenderThread([&]() -> TSceneAsset* {
      TFilamentAsset* asset = GltfAssetLoader_load(engine, loader, bytes.data(), bytes.size(), instances);
      if (!asset) return nullptr;
      TGltfResourceLoader* resources = GltfResourceLoader_create(engine);
      const bool loaded = GltfResourceLoader_loadResources(resources, asset);
      // Destroyed before the result is examined, so that the success and failure paths both
      // release it.
      GltfResourceLoader_destroy(engine, resources);
      if (!loaded) {
        // No scene asset owns it yet and TearDown walks only `assets`, so it has to be released
        // here.
        loader->destroyAsset(asset);
        return nullptr;
      }
      TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, asset, true);
      // Hands the asset to TearDown, which destroys it before the loader that made it.
      assets.push_back(wrapped);
      return wrapped;
    });
  }
};

TEST_F(GltfVertexRebuildTest, TheCubeBecomesThirtySixCornersAndStillDrawsItsTexture) {
  TSceneAsset* asset = loadRebuilt(makeFixtureGlb());
  ASSERT_NE(asset, nullptr);
  auto* vertices = static_cast<filament::VertexBuffer*>(SceneAsset_getVertexBuffer(asset, 0));
  auto* indices = static_cast<filament::IndexBuffer*>(SceneAsset_getIndexBuffer(asset, 0));
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  // After de-indexing every triangle corner has its own vertex, so the vertex count equals the
  // index count: 12 triangles of 3 corners give 36.
  EXPECT_EQ(vertices->getVertexCount(), kFixtureIndexCount);
  EXPECT_EQ(indices->getIndexCount(), kFixtureIndexCount);
  // The cube is one primitive, so index 0 is the only valid one. Indices past the end or below
  // zero give null.
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 1), nullptr);
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, -1), nullptr);
  const EntityId cube = asset->findEntityByName(kFixtureMeshNodeName);
  EXPECT_EQ(SceneAsset_getPrimitiveOffsetForEntity(asset, cube), 0);
  // A bone has no primitives in the lists, and -1 tells that apart from offset 0, which is a real
  // position.
  EXPECT_EQ(SceneAsset_getPrimitiveOffsetForEntity(asset, asset->findEntityByName("Bone0")), -1);
  // Instances share the buffers; the getters answer only on the owner.
  EXPECT_EQ(SceneAsset_getVertexBuffer(SceneAsset_getInstance(asset, 0), 0), nullptr);
  // The 64 pixels span 2 units, so the sampled columns 24 and 40 lie near x = -0.23 and 0.27, one
  // on each half of the face. Column 4 lies near -0.86, beside the cube.
  expectFrontFace(renderFromFront(asset));
}

// Drawing after each switch shows that the geometry and texture survive it in both directions.
// Setting true twice covers a repeated request for the state already in force.
TEST_F(GltfVertexRebuildTest, FlatShadingSwitchesBackAndForthAndKeepsTheModelDrawn) {
  TSceneAsset* asset = loadRebuilt(makeFixtureGlb());
  ASSERT_NE(asset, nullptr);
  auto* gltf = static_cast<GltfSceneAsset*>(asset);
  onRenderThread([&] {
    SceneAsset_setFlatShading(asset, true);
    SceneAsset_setFlatShading(asset, true);
    return 0;
  });
  EXPECT_TRUE(gltf->flatShading());
  expectFrontFace(renderFromFront(asset));
  onRenderThread([&] {
    SceneAsset_setFlatShading(asset, false);
    return 0;
  });
  EXPECT_FALSE(gltf->flatShading());
  expectFrontFace(renderFromFront(asset));
}

// Two instances come from loading and the third is created after the rebuild, so it must pick up
// the rebuilt buffers rather than the loaded ones. Rendering `third` alone proves that.
TEST_F(GltfVertexRebuildTest, InstancesMadeLaterDrawFromTheRebuiltBuffers) {
  TSceneAsset* asset = loadRebuilt(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  TSceneAsset* third = onRenderThread([&] { return SceneAsset_createInstance(asset, nullptr, 0); });
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(SceneAsset_getInstanceCount(asset), 3u);
  expectFrontFace(renderFromFront(third));
}

// A mesh whose primitives are a line, a triangle list of four indices and one
// triangle without indices: only the last is rebuilt, and the lists keep one
// entry for each.
std::vector<uint8_t> mixedPrimitives() {
  using nlohmann::json;
  // Four points: the first three form the triangle, and the fourth is reached only through index
  // 3.
  const float positions[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0};
  const uint16_t indices[4] = {0, 1, 2, 3};
  std::vector<uint8_t> bin(sizeof(positions) + sizeof(indices));
  std::memcpy(bin.data(), positions, sizeof(positions));
  std::memcpy(bin.data() + sizeof(positions), indices, sizeof(indices));
  // Accessors 0 and 3 view the same positions as 4 or 3 points, and accessors 1 and 2 view the
  // same indices as 4 or 2 entries. Mode 1 is lines and mode 4 is triangles. The JSON library
  // makes an object of a braced list whose items are all pairs starting with a string, and an
  // array otherwise, so the extra braces around single elements matter.
  const json document = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"name", "Mixed"}, {"mesh", 0}}}},
      {"meshes",
       {{{"name", "MixedMesh"},
         {"primitives",
          {{{"attributes", {{"POSITION", 0}}}, {"indices", 2}, {"mode", 1}},
           {{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"mode", 4}},
           {{"attributes", {{"POSITION", 3}}}, {"mode", 4}}}}}}},
      {"buffers", {{{"byteLength", bin.size()}, {"uri", dataUri(bin, "application/octet-stream")}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", sizeof(positions)}},
        {{"buffer", 0}, {"byteOffset", sizeof(positions)}, {"byteLength", sizeof(indices)}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
         {"min", {-0.5, -0.5, 0}}, {"max", {0.5, 0.5, 0}}},
        {{"bufferView", 1}, {"componentType", 5123}, {"count", 4}, {"type", "SCALAR"}},
        {{"bufferView", 1}, {"componentType", 5123}, {"count", 2}, {"type", "SCALAR"}},
        {{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
         {"min", {-0.5, -0.5, 0}}, {"max", {0.5, 0.5, 0}}}}},
  };
  // The result is plain JSON text, not a binary container. The buffer travels inside it as a data
  // URI, so loadRebuilt needs no added resource.
  const std::string text = document.dump();
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(GltfVertexRebuildTest, PrimitivesThatAreNotWholeTrianglesKeepAnEmptyEntry) {
  TSceneAsset* asset = loadRebuilt(mixedPrimitives());
  ASSERT_NE(asset, nullptr);
  const EntityId mixed = asset->findEntityByName("Mixed");
  // All three primitives must survive loading, or the list positions checked below would not
  // correspond to them.
  ASSERT_EQ(onRenderThread([&] {
              auto& rm = engine->getRenderableManager();
              return rm.getPrimitiveCount(rm.getInstance(utils::Entity::import(mixed)));
            }),
            3u);
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 0), nullptr);
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 1), nullptr);
  auto* triangle = static_cast<filament::VertexBuffer*>(SceneAsset_getVertexBuffer(asset, 2));
  ASSERT_NE(triangle, nullptr);
  EXPECT_EQ(triangle->getVertexCount(), 3u);
  // Index 3 is null because the list ends there, unlike 0 and 1, which are empty entries.
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 3), nullptr);
  // The offset counts entries, not rebuilt buffers, so it is 0 even though entry 0 is empty.
  EXPECT_EQ(SceneAsset_getPrimitiveOffsetForEntity(asset, mixed), 0);
}

// The base fixture's load wraps the asset with rebuilding off. The flag is still stored, but there
// are no rebuilt buffers to return and the model must draw as before.
TEST_F(GltfVertexRebuildTest, WithoutRebuildingFlatShadingOnlySetsTheFlag) {
  TSceneAsset* plain = load(makeFixtureGlb(), 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(static_cast<GltfSceneAsset*>(plain)->vertexBuffersRebuilt());
  EXPECT_EQ(SceneAsset_getVertexBuffer(plain, 0), nullptr);
  onRenderThread([&] {
    SceneAsset_setFlatShading(plain, true);
    return 0;
  });
  EXPECT_TRUE(static_cast<GltfSceneAsset*>(plain)->flatShading());
  expectFrontFace(renderFromFront(plain));
}

}  // namespace
