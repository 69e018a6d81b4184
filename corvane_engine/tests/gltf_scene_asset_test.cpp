// glTF loading into scene assets: instances, entities, names, skins, bounds,
// rendering, and the refusal of resource URIs that leave the model's folder.
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <math/mat4.h>

#include <chrono>
#include <thread>

#include "gltf_test_support.h"
#include "scene/gltf_scene_asset.h"
#include "scene/gltf_morph_targets.h"
#include "scene/scene_registry.h"

namespace {

using namespace corvane;
using namespace corvane::testing;
using ::testing::HasSubstr;

// Drives glTF models built in memory through loading, instancing, bounds, scenes, rendering and
// teardown, using the exported functions and the scene asset methods side by side. Most tests load
// the fixture model, then compare what the owning asset answers with what its instances answer;
// work on engine state is sent through onRenderThread, which hands the result back to the test
// thread. Log checks bracket the call under test with a stdout capture. Later tests cover the mesh
// parser without an engine, the callback-based loading calls, stepwise resource loading, and an
// asset kind that the glTF-only exports must turn down.
class GltfSceneAssetTest : public GltfEngineFixture {};

TEST_F(GltfSceneAssetTest, InstanceCountFollowsTheRequestedNumberWithAtLeastOne) {
  const std::vector<uint8_t> glb = makeFixtureGlb();
  const struct {
    uint32_t requested;
    size_t expected;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  // A request for 0 instances still gives one, because an asset without an instance would have no
  // entities to show. The owner counts the entities of its instances together: 3 requested gives 3
  // * 4 = 12 children, while each instance reports its own 4.
  for (const auto& c : cases) {
    TSceneAsset* asset = load(glb, c.requested);
    ASSERT_NE(asset, nullptr) << c.requested;
    EXPECT_EQ(SceneAsset_getType(asset), 0);
    EXPECT_EQ(SceneAsset_getInstanceCount(asset), c.expected) << c.requested;
    EXPECT_EQ(SceneAsset_getChildEntityCount(asset), int32_t(c.expected * kFixtureNodeCount));
    for (size_t i = 0; i < c.expected; ++i) {
      TSceneAsset* instance = SceneAsset_getInstance(asset, int32_t(i));
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(SceneAsset_getType(instance), 0);
      EXPECT_EQ(instance->getInstanceOwner(), asset);
      EXPECT_EQ(SceneAsset_getChildEntityCount(instance), int32_t(kFixtureNodeCount));
    }
    // The index equal to the count is the first one out of range, and it answers null instead of
    // the last instance.
    EXPECT_EQ(SceneAsset_getInstance(asset, int32_t(c.expected)), nullptr);
  }
}

TEST_F(GltfSceneAssetTest, InstanceEntitiesAreTheNodesInDocumentOrderWithTheirNames) {
  TSceneAsset* asset = load(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  // The copying call takes no capacity, so the buffer has to be sized from the count first. A
  // smaller one would be written past its end.
  std::vector<EntityId> all(size_t(SceneAsset_getChildEntityCount(asset)));
  SceneAsset_getChildEntities(asset, all.data());
  for (int i = 0; i < 2; ++i) {
    TSceneAsset* instance = SceneAsset_getInstance(asset, i);
    std::vector<EntityId> entities(kFixtureNodeCount);
    SceneAsset_getChildEntities(instance, entities.data());
    for (size_t n = 0; n < kFixtureNodeCount; ++n) {
      EXPECT_EQ(nameOf(entities[n]), kFixtureNodeNames[n]);
      EXPECT_NE(std::find(all.begin(), all.end(), entities[n]), all.end());
      // The node index in the document is also the index into the instance's entity list, so node
      // 3 is "Bone1" in both. Code that maps skin joints or animation channels to entities can
      // rely on this.
      EXPECT_EQ(static_cast<GltfSceneAssetInstance*>(instance)->entityForNode(int(n)), entities[n]);
    }
    // Names are found within the instance; the owner answers with one of its own.
    EXPECT_EQ(instance->findEntityByName("Bone1"), entities[3]);
    // Name lookup is case-sensitive, and 0 is the answer for a name that is not there.
    EXPECT_EQ(instance->findEntityByName("bone1"), 0);
    EXPECT_NE(SceneAsset_getEntity(instance), 0);
    // The instance's own entity leads back from the owner to that same instance, which is how a
    // caller holding only an entity finds the instance.
    EXPECT_EQ(asset->getInstanceByEntity(SceneAsset_getEntity(instance)), instance);
  }
  // Two instances of one model never share their own entity; if they did, placing one would move
  // the other.
  EXPECT_NE(SceneAsset_getInstance(asset, 0)->getEntity(), SceneAsset_getInstance(asset, 1)->getEntity());
  const EntityId cube = asset->findEntityByName("Cube");
  EXPECT_EQ(nameOf(cube), "Cube");
  EXPECT_EQ(asset->findEntityByName("Nothing"), 0);
  // Only the owner gives out the underlying Filament asset. An instance answers null, so code that
  // holds an instance must go through its owner.
  EXPECT_EQ(SceneAsset_getFilamentAsset(SceneAsset_getInstance(asset, 0)), nullptr);
  EXPECT_NE(SceneAsset_getFilamentAsset(asset), nullptr);
  EXPECT_EQ(SceneAsset_getCameraEntityCount(asset), 0);
  EXPECT_EQ(SceneAsset_getCameraEntities(asset), nullptr);
  // -1 says that an instance does not answer this question, which differs from the 0 above, where
  // the owner answers and the model has no cameras.
  EXPECT_EQ(SceneAsset_getLightEntityCount(SceneAsset_getInstance(asset, 0)), -1);
}

TEST_F(GltfSceneAssetTest, SkinJointsAndTheirNamesComeFromEachInstance) {
  TSceneAsset* asset = load(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  TSceneAsset* second = SceneAsset_getInstance(asset, 1);
  // This has to stop the test on a mismatch, because getBones below writes as many entries as
  // there are joints into an array of two.
  ASSERT_EQ(SceneAsset_getBoneCount(second, 0), int32_t(kFixtureJointCount));
  EntityId bones[2] = {0, 0};
  SceneAsset_getBones(second, 0, bones);
  EXPECT_EQ(bones[0], second->findEntityByName("Bone0"));
  EXPECT_EQ(bones[1], second->findEntityByName("Bone1"));
  EXPECT_STREQ(SceneAsset_getBoneName(second, 0, 1), "Bone1");
  // The owner answers for its first instance.
  EXPECT_EQ(SceneAsset_getBoneCount(asset, 0), 2);
  EntityId first[2] = {0, 0};
  SceneAsset_getBones(asset, 0, first);
  EXPECT_EQ(first[0], SceneAsset_getInstance(asset, 0)->findEntityByName("Bone0"));
  // Each instance has its own joint entities. Shared ones would make posing one copy of the model
  // bend the other.
  EXPECT_NE(first[0], bones[0]);

  // The fixture has one skin, so skin index 1 is out of range: the count is 0 and getBones leaves
  // the caller's array alone. The 77 is there to show that nothing was written.
  EXPECT_EQ(SceneAsset_getBoneCount(second, 1), 0);
  EntityId untouched[1] = {77};
  SceneAsset_getBones(second, 1, untouched);
  EXPECT_EQ(untouched[0], 77);

  ::testing::internal::CaptureStdout();
  // Two joints have the indices 0 and 1, so 2 is the first bad one. It gives null and a log line
  // that quotes both the index and the count.
  EXPECT_EQ(SceneAsset_getBoneName(second, 0, 2), nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("Error: gltf_scene_asset.cpp:"));
  EXPECT_THAT(log, HasSubstr("Requested bone index 2 greater than bone count 2"));
}

TEST_F(GltfSceneAssetTest, BoundsOfTheAssetAndOfEachInstanceAreTheCube) {
  TSceneAsset* asset = load(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  // The owner has two instances at the same place, and its box must be no larger than that of one.
  // Corners at -0.5 and 0.5 give centre 0 and half extent 0.5 on each axis.
  for (TSceneAsset* a : {asset, SceneAsset_getInstance(asset, 0), SceneAsset_getInstance(asset, 1)}) {
    const Aabb3 box = SceneAsset_getBoundingBox(a);
    EXPECT_NEAR(box.centerX, 0.0f, 1e-5f);
    EXPECT_NEAR(box.centerY, 0.0f, 1e-5f);
    EXPECT_NEAR(box.centerZ, 0.0f, 1e-5f);
    EXPECT_NEAR(box.halfExtentX, kFixtureHalfExtent, 1e-5f);
    EXPECT_NEAR(box.halfExtentY, kFixtureHalfExtent, 1e-5f);
    EXPECT_NEAR(box.halfExtentZ, kFixtureHalfExtent, 1e-5f);
  }
}

TEST_F(GltfSceneAssetTest, InstanceBoundsFollowNodeTransformsButNotWhereTheInstanceIsPlaced) {
  TSceneAsset* asset = load(makeFixtureGlb(), 1);
  ASSERT_NE(asset, nullptr);
  auto* instance = static_cast<GltfSceneAssetInstance*>(SceneAsset_getInstance(asset, 0));
  // The transforms, the recompute and the read run as one render thread task, and the box comes
  // back by value, so the checks below need no engine access.
  const Aabb3 box = onRenderThread([&] {
    auto& tm = engine->getTransformManager();
    using filament::math::mat4f;
    const utils::Entity cube = utils::Entity::import(instance->findEntityByName("Cube"));
    // The scaling applies first and the translation second. In x the corners -0.5 and 0.5 become
    // -1 and 1, then 1 and 3, which gives the centre 2 and half extent 1 expected below. The other
    // order would put the centre at 4.
    tm.setTransform(tm.getInstance(cube),
                    mat4f::translation(filament::math::float3{2, 0, 0}) * mat4f::scaling(2.0f));
    const utils::Entity root = utils::Entity::import(instance->getEntity());
    // This moves the whole instance up by 5. The expected centre in y is still 0, so the box is
    // relative to the instance's own entity and a caller must add the placement itself.
    tm.setTransform(tm.getInstance(root), mat4f::translation(filament::math::float3{0, 5, 0}));
    // The recompute comes after both transforms are set, so that the box read next reflects them.
    instance->recomputeBoundingBox();
    return SceneAsset_getBoundingBox(instance);
  });
  EXPECT_NEAR(box.centerX, 2.0f, 1e-5f);
  EXPECT_NEAR(box.centerY, 0.0f, 1e-5f);
  EXPECT_NEAR(box.halfExtentX, 1.0f, 1e-5f);
  EXPECT_NEAR(box.halfExtentZ, 1.0f, 1e-5f);
}

TEST_F(GltfSceneAssetTest, DestroyedInstancesAreHandedOutAgainAndNewOnesNeedTheSource) {
  TSceneAsset* asset = load(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  TSceneAsset* second = SceneAsset_getInstance(asset, 1);
  onRenderThread([&] {
    // Destroying an instance of a living asset returns it for reuse and does not free it. That is
    // why the count stays at 2 and the pointer can still be used below.
    SceneAsset_destroy(second);
    return 0;
  });
  EXPECT_EQ(SceneAsset_getInstanceCount(asset), 2u);
  EXPECT_NE(second->getEntity(), 0);  // its entities stay
  // This address is never valid to read, so any use of the material list would most likely crash.
  // A reused instance comes back with no material instances, whatever list was passed with the
  // request.
  TMaterialInstance* ignored = reinterpret_cast<TMaterialInstance*>(0x1);
  EXPECT_EQ(onRenderThread([&] { return SceneAsset_createInstance(asset, &ignored, 1); }), second);
  EXPECT_EQ(second->getMaterialInstanceCount(), 0u);

  // All in use: the loader adds one.
  TSceneAsset* third = onRenderThread([&] { return SceneAsset_createInstance(asset, nullptr, 0); });
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(SceneAsset_getInstanceCount(asset), 3u);
  // The added instance is complete from the start: it has its own skin joints, its four entities
  // and its bounds, just like the ones made during loading.
  EXPECT_EQ(SceneAsset_getBoneCount(third, 0), 2);
  EXPECT_EQ(SceneAsset_getChildEntityCount(third), int32_t(kFixtureNodeCount));
  const Aabb3 box = SceneAsset_getBoundingBox(third);
  EXPECT_NEAR(box.halfExtentY, kFixtureHalfExtent, 1e-5f);

  // Releasing the source is one-way. Existing instances go on working, but the loader can no
  // longer build another from the document.
  onRenderThread([&] {
    SceneAsset_releaseSourceData(asset);
    SceneAsset_releaseSourceData(asset);  // a second call does nothing
    return 0;
  });
  EXPECT_EQ(FilamentAsset_getSourceAsset(SceneAsset_getFilamentAsset(asset)), nullptr);
  // All three instances are in use at this point, so the request cannot be met by reuse and would
  // need the source. It gives null, and the count stays at 3.
  EXPECT_EQ(onRenderThread([&] { return SceneAsset_createInstance(asset, nullptr, 0); }), nullptr);
  EXPECT_EQ(SceneAsset_getInstanceCount(asset), 3u);
  // Skins are still known after the release.
  EXPECT_STREQ(SceneAsset_getBoneName(third, 0, 0), "Bone0");
}

TEST_F(GltfSceneAssetTest, InstanceRefusalsLogAndChangeNothing) {
  TSceneAsset* asset = load(makeFixtureGlb(), 1);
  ASSERT_NE(asset, nullptr);
  TSceneAsset* instance = SceneAsset_getInstance(asset, 0);
  ::testing::internal::CaptureStdout();
  // Both calls get an instance where the first wants the owner. The capture around them picks up
  // the refusal, and the checks below confirm that the owner's data was not touched.
  onRenderThread([&] {
    SceneAsset_releaseSourceData(instance);
    SceneAsset_setFlatShading(instance, true);
    return 0;
  });
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("releaseSourceData must be called on the owning asset, not an instance"));
  // The source is still there, so the call on the instance did not release it on the owner's
  // behalf.
  EXPECT_NE(FilamentAsset_getSourceAsset(SceneAsset_getFilamentAsset(asset)), nullptr);
  // New instances are made by the owner only; an instance asked for another one gives null.
  EXPECT_EQ(SceneAsset_createInstance(instance, nullptr, 0), nullptr);
  // glTF assets hand out no vertex or index buffers here, so a negative index and the otherwise
  // plausible index 0 get the same null. The primitive offset below answers -1 in the same spirit.
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, -1), nullptr);
  EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 0), nullptr);
  EXPECT_EQ(SceneAsset_getIndexBuffer(instance, 0), nullptr);
  EXPECT_EQ(SceneAsset_getPrimitiveOffsetForEntity(asset, asset->findEntityByName("Cube")), -1);
}

TEST_F(GltfSceneAssetTest, AddingToASceneAddsEveryEntityAndRecordsPickTriangles) {
  TSceneAsset* asset = load(makeFixtureGlb(), 2);
  ASSERT_NE(asset, nullptr);
  TSceneAsset* second = SceneAsset_getInstance(asset, 1);
  // Adding one instance brings in its 4 entities. Adding the owner afterwards covers both
  // instances, yet the scene ends at 8 and not 12, because entities already present are not
  // counted twice.
  onRenderThread([&] {
    SceneAsset_addToScene(second, scene);
    return 0;
  });
  EXPECT_EQ(scene::sceneEntities(scene).size(), kFixtureNodeCount);
  onRenderThread([&] {
    SceneAsset_addToScene(asset, scene);
    return 0;
  });
  EXPECT_EQ(scene::sceneEntities(scene).size(), 2 * kFixtureNodeCount);
  // Removal through the owner also takes out the instance that was first added on its own, so the
  // two ways of adding need no matching removals.
  onRenderThread([&] {
    SceneAsset_removeFromScene(asset, scene);
    return 0;
  });
  EXPECT_TRUE(scene::sceneEntities(scene).empty());

  scene::PickGeometry geometry;
  // Pick triangles are found by entity and are still there although the scene has just been
  // emptied. "Bone0" draws nothing, so the same lookup returns false for it.
  ASSERT_TRUE(scene::pickGeometry(second->findEntityByName("Cube"), geometry));
  // There are 24 vertices and not 8, because each of the 6 faces has its own 4 corners. At 2
  // triangles per face, the indices come to 6 * 2 * 3 = 36.
  EXPECT_EQ(geometry.positions.size(), kFixtureVertexCount);
  EXPECT_EQ(geometry.indices.size(), kFixtureIndexCount);
  EXPECT_FALSE(scene::pickGeometry(second->findEntityByName("Bone0"), geometry));
  // Morph target data is looked up by entity as well, and the names keep the order of the targets,
  // so a name's position is the index of its weight.
  EXPECT_EQ(gltf::morphTargetCount(second->findEntityByName("Cube")), kFixtureMorphTargetCount);
  EXPECT_EQ(gltf::morphTargetNames(second->findEntityByName("Cube")),
            (std::vector<std::string>{"Grow", "Lift"}));
}

TEST_F(GltfSceneAssetTest, TheTexturedCubeRendersAndReadingItsMaterialChangesNothing) {
  TSceneAsset* asset = load(makeFixtureGlb(), 1);
  ASSERT_NE(asset, nullptr);
  // The first entity ("Root") draws nothing, so there is no material to answer;
  // asking must not tint the cube's material either (the blue half stays blue).
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(onRenderThread([&] {
              return GltfAssetLoader_getMaterialInstance(renderables,
                                                         SceneAsset_getFilamentAsset(asset));
            }),
            nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("INVALID RENDERABLE"));
  // The picture is taken after the material query, so that a change made by the query would show
  // in it.
  expectFrontFace(renderFromFront(asset));
}

// ---- resources of .gltf files ----

TEST_F(GltfSceneAssetTest, ExternalResourcesLoadFromTheGivenDataAndDataUrisNeedNone) {
  const FixtureGltf external = makeFixtureGltf("cube.bin", "textures/cube.png");
  // A file of that name where a loader without a folder would look holds junk; the
  // given data is what loads.
  {
    FILE* file = std::fopen("cube.bin", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("junk", file);
    std::fclose(file);
  }
  TSceneAsset* a = load(external.json, 1,
                        {{"cube.bin", external.bin}, {"textures/cube.png", external.png}});
  // The junk file is removed before the assertion, so that a failed load does not leave it in the
  // working directory for later runs.
  std::remove("cube.bin");
  ASSERT_NE(a, nullptr);
  TFilamentAsset* filamentAsset = SceneAsset_getFilamentAsset(a);
  // The buffer and the image both appear in the list, which is what a client walks to learn which
  // data it has to supply.
  ASSERT_EQ(FilamentAsset_getResourceUriCount(filamentAsset), 2u);
  EXPECT_EQ(SceneAsset_getBoneCount(a, 0), 2);  // the kept document found the buffer too

  // Escaped characters and sub-folders in the URIs.
  const FixtureGltf escaped = makeFixtureGltf("my%20cube.bin", "tex/my%20cube.png");
  // Data is offered under the URI exactly as the document writes it, with "%20" left in place, and
  // not under the decoded file name.
  EXPECT_NE(load(escaped.json, 1, {{"my%20cube.bin", escaped.bin}, {"tex/my%20cube.png", escaped.png}}),
            nullptr);

  // With both resources embedded as data URIs, the load is given no extra data at all and must
  // still succeed.
  const FixtureGltf inline_ = makeFixtureGltf(kEmbedAsDataUri, kEmbedAsDataUri);
  TSceneAsset* b = load(inline_.json, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SceneAsset_getBoneCount(b, 0), 2);
}

TEST_F(GltfSceneAssetTest, ResourceUrisOutsideTheModelFolderAreRefused) {
  // Each entry leaves the folder in another way: a parent step, an absolute path, a file URI,
  // percent-encoded dots and a web address. The fourth decodes to "sub/../../cube.bin", which goes
  // down one level and up two, so it is only caught if decoding happens before the check.
  const char* escapes[] = {"../cube.bin", "/tmp/cube.bin", "file:///tmp/cube.bin",
                           "sub/%2e%2e/%2e%2e/cube.bin", "http://example.com/cube.bin"};
  for (const char* uri : escapes) {
    // The empty image URI keeps the PNG inside the buffer, so the buffer's URI is the only one
    // that can make this load fail.
    const FixtureGltf gltf = makeFixtureGltf(uri, "");
    ::testing::internal::CaptureStdout();
    // Even with data offered under that URI, the load fails.
    TSceneAsset* asset = load(gltf.json, 1, {{uri, gltf.bin}});
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(asset, nullptr) << uri;
    EXPECT_FALSE(resourcesLoaded) << uri;
    // The message quotes the URI as written in the document, still encoded, so that it can be
    // searched for there.
    EXPECT_THAT(log, HasSubstr(std::string("Refused glTF resource \"") + uri)) << uri;
  }
  // An image URI that escapes fails the load as well.
  const FixtureGltf image = makeFixtureGltf("cube.bin", "../../cube.png");
  ::testing::internal::CaptureStdout();
  // The buffer is inside the folder and has its data, which leaves the image as the one resource
  // at fault. The log has to name it.
  EXPECT_EQ(load(image.json, 1, {{"cube.bin", image.bin}}), nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("../../cube.png"));
}

TEST_F(GltfSceneAssetTest, AResourceWithoutDataIsNotReadFromDisk) {
  // The file exists where the loader would look (relative to the working
  // directory), but only added data counts.
  const FixtureGltf gltf = makeFixtureGltf("corvane_gltf_missing.bin", "");
  {
    FILE* file = std::fopen("corvane_gltf_missing.bin", "wb");
    ASSERT_NE(file, nullptr);
    // The file gets the real buffer bytes. A loader that read it would succeed and so fail this
    // test, whereas junk bytes could not tell reading from not reading.
    std::fwrite(gltf.bin.data(), 1, gltf.bin.size(), file);
    std::fclose(file);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load(gltf.json, 1), nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  std::remove("corvane_gltf_missing.bin");
  EXPECT_FALSE(resourcesLoaded);
  EXPECT_THAT(log, HasSubstr("No data was added for glTF resource \"corvane_gltf_missing.bin\""));
}

TEST_F(GltfSceneAssetTest, BytesThatAreNotGltfGiveNoAsset) {
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'g', 'l', 't', 'f'};
  ::testing::internal::CaptureStdout();
  // The loader is called directly, without the load helper, so the failure comes from reading the
  // document and not from a later resource step.
  EXPECT_EQ(onRenderThread([&] { return GltfAssetLoader_load(engine, loader, junk.data(), junk.size(), 1); }),
            nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Unknown error loading GLB asset."));
}

// ---- the loader-free mesh extraction ----

TEST(GltfParserTest, TheFixtureMeshGivesItsPositionsAndTriangles) {
  const std::vector<uint8_t> glb = makeFixtureGlb();
  TMeshData mesh{};
  ::testing::internal::CaptureStdout();
  // A null mesh name puts no condition on the mesh. The result is 0 on success and -1 on failure,
  // and the arrays in the record must be given back through GltfParser_freeMeshData.
  ASSERT_EQ(GltfParser_parseBuffer(glb.data(), glb.size(), nullptr, &mesh), 0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // This counts floats and not vertices: 24 vertices of 3 coordinates make 72. Dividing by 3 gives
  // the vertex count.
  EXPECT_EQ(mesh.vertexFloatCount, kFixtureVertexCount * 3);
  EXPECT_EQ(mesh.indexCount, kFixtureIndexCount);
  // The record and the final log line agree on 4, while the log line for the primitive as it was
  // read says 5. Callers should go by the record.
  EXPECT_EQ(mesh.primitiveType, 4);
  // Every coordinate of the cube is -0.5 or 0.5. Both are exact in binary floating point, so no
  // tolerance is needed.
  for (uint32_t i = 0; i < mesh.vertexFloatCount; ++i) EXPECT_EQ(std::abs(mesh.vertices[i]), 0.5f);
  EXPECT_THAT(log, HasSubstr("primitive type at primitive index 0 is 5"));
  EXPECT_THAT(log, HasSubstr("Final converted primitive type: 4"));
  // Freeing also clears the pointers and counts, so the record holds no dangling pointers and can
  // be filled again. A null record is accepted too, as the last call shows.
  GltfParser_freeMeshData(&mesh);
  EXPECT_EQ(mesh.vertices, nullptr);
  EXPECT_EQ(mesh.indices, nullptr);
  EXPECT_EQ(mesh.vertexFloatCount, 0u);
  EXPECT_EQ(mesh.indexCount, 0u);
  GltfParser_freeMeshData(nullptr);
}

TEST(GltfParserTest, FailuresReturnMinusOneWithEmptyRecords) {
  const std::vector<uint8_t> glb = makeFixtureGlb();
  // The record starts with a bad pointer and false counts. A failed parse must reset them without
  // freeing the old pointer, since freeing this address would be invalid.
  TMeshData mesh{reinterpret_cast<float*>(0x10), 9, nullptr, 9, 0};
  ::testing::internal::CaptureStdout();
  // No mesh has this name. The parse fails, and the log must not blame missing vertex data, which
  // would point the reader to the wrong cause.
  EXPECT_EQ(GltfParser_parseBuffer(glb.data(), glb.size(), "Elsewhere", &mesh), -1);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::Not(HasSubstr("No vertex data")));
  EXPECT_EQ(mesh.vertices, nullptr);
  EXPECT_EQ(mesh.vertexFloatCount, 0u);

  // The same bytes and the same record work once the name matches, so the earlier failure came
  // from the name alone.
  EXPECT_EQ(GltfParser_parseBuffer(glb.data(), glb.size(), kFixtureMeshName, &mesh), 0);
  GltfParser_freeMeshData(&mesh);

  ::testing::internal::CaptureStdout();
  // Without a record to fill, the parser logs the problem and returns -1 before it could write
  // through the null pointer.
  EXPECT_EQ(GltfParser_parseBuffer(glb.data(), glb.size(), nullptr, nullptr), -1);
  const std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_EQ(GltfParser_parseBuffer(junk.data(), junk.size(), nullptr, &mesh), -1);
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("outMeshData is null"));
  EXPECT_THAT(log, HasSubstr("Failed to parse glTF data: "));
  EXPECT_EQ(mesh.vertices, nullptr);
}

TEST(GltfParserTest, StripsAndFansBecomeTriangleLists) {
  const std::vector<uint32_t> five = {0, 1, 2, 3, 4};
  std::vector<uint32_t> strip, fan, none;
  // The 10 is added to each index, as needed when primitives are joined into one vertex list. Five
  // strip indices give 5 - 2 = 3 triangles, and every second one swaps its first two indices to
  // keep the winding: (1, 2, 3) becomes 12, 11, 13. Without the swap that triangle would face the
  // other way.
  gltf::appendStripAsTriangles(five, 10, strip);
  // Every fan triangle starts at the first index and takes the next neighbouring pair: (0, 1, 2),
  // (0, 2, 3), (0, 3, 4). The winding is the same throughout, so nothing is swapped.
  gltf::appendFanAsTriangles(five, 0, fan);
  // Two indices cannot form a triangle, so the output stays empty.
  gltf::appendStripAsTriangles({0, 1}, 0, none);
  EXPECT_EQ(strip, (std::vector<uint32_t>{10, 11, 12, 12, 11, 13, 12, 13, 14}));
  EXPECT_EQ(fan, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  EXPECT_TRUE(none.empty());
}

}  // namespace

namespace {

using namespace corvane;
using namespace corvane::testing;

// The viewer client's road: every step that has a twin through its twin, each
// waiting for the previous completion.
struct Road {
  // Collects completion numbers in order of arrival. waitFor takes the total number of arrivals so
  // far, not the number of a particular step.
  Completions done;
  TFilamentAsset* asset = nullptr;
  TGltfResourceLoader* resources = nullptr;
  TSceneAsset* sceneAsset = nullptr;
  bool loaded = false;
};
// The callbacks are lambdas without captures, as plain function pointers require, so they reach
// the test's state through this pointer. It must be set before the first call, and the Road must
// outlive the last callback.
Road* road;

TEST_F(GltfSceneAssetTest, TheClientsLoadingRoadRunsThroughTheTwins) {
  Road r;
  road = &r;
  const FixtureGltf gltf = makeFixtureGltf("cube.bin", "cube.png");
  GltfResourceLoader_createRenderThread(engine, [](TGltfResourceLoader* l) {
    // The result is stored before the completion is recorded, so a test that has waited for the
    // completion finds the pointer set.
    road->resources = l;
    road->done.add(1);
  });
  ASSERT_TRUE(r.done.waitFor(1));
  ASSERT_NE(r.resources, nullptr);
  // The document is passed as a raw pointer and size, so its bytes have to stay alive until the
  // callback has run. The wait below sees to that.
  GltfAssetLoader_loadRenderThread(engine, loader, gltf.json.data(), gltf.json.size(), 1,
                                   [](TFilamentAsset* a) {
                                     road->asset = a;
                                     road->done.add(2);
                                   });
  ASSERT_TRUE(r.done.waitFor(2));
  ASSERT_NE(r.asset, nullptr);
  const char* const* uris = FilamentAsset_getResourceUris(r.asset);
  ASSERT_EQ(FilamentAsset_getResourceUriCount(r.asset), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const std::string uri = uris[i];
    // The bytes are chosen by URI and not by position, so the test does not depend on the order in
    // which the asset lists its resources.
    const std::vector<uint8_t>& bytes = uri == "cube.bin" ? gltf.bin : gltf.png;
    GltfResourceLoader_addResourceDataRenderThread(r.resources, uris[i], bytes.data(), bytes.size(),
                                                   10 + i, [](int32_t id) { road->done.add(id); });
  }
  // Posted right behind the two additions without waiting for them. The calls must run in the
  // order they were posted, or the load would start without its data.
  GltfResourceLoader_loadResourcesRenderThread(r.resources, r.asset, [](bool ok) {
    road->loaded = ok;
    road->done.add(3);
  });
  // Five completions are due by now: the resource loader, the asset, two additions and the load.
  // Positions 2 and 3 hold the ids 10 and 11, so the additions finished in order and ahead of the
  // load.
  ASSERT_TRUE(r.done.waitFor(5));
  EXPECT_EQ(r.done.values[2], 10);
  EXPECT_EQ(r.done.values[3], 11);
  EXPECT_TRUE(r.loaded);
  SceneAsset_createFromFilamentAssetRenderThread(engine, loader, names, r.asset, false,
                                                 [](TSceneAsset* a) {
                                                   road->sceneAsset = a;
                                                   road->done.add(4);
                                                 });
  // The resource loader can go once the asset is wrapped; the rendering below works without it.
  // These two calls bring the total to 7.
  GltfResourceLoader_destroyRenderThread(engine, r.resources, 12,
                                         [](int32_t id) { road->done.add(id); });
  ASSERT_TRUE(r.done.waitFor(7));
  ASSERT_NE(r.sceneAsset, nullptr);
  // The wrapped asset is registered to the render thread, although the request to create it came
  // from the test thread.
  EXPECT_EQ(rendering::registeredOwner(r.sceneAsset), thread);
  EXPECT_EQ(SceneAsset_getInstanceCount(r.sceneAsset), 1u);
  expectFrontFace(renderFromFront(r.sceneAsset));
  // This test made its asset without the load helper and destroys it itself. The id 13 arrives as
  // the eighth completion, at index 7.
  SceneAsset_destroyRenderThread(r.sceneAsset, 13, [](int32_t id) { road->done.add(id); });
  ASSERT_TRUE(r.done.waitFor(8));
  EXPECT_EQ(r.done.values[7], 13);
}

TEST_F(GltfSceneAssetTest, ResourcesCanBeLoadedStepByStep) {
  const FixtureGltf gltf = makeFixtureGltf("cube.bin", "cube.png");
  // The return type is spelled out because the body returns both nullptr and a typed pointer,
  // which a lambda cannot deduce as one type.
  TSceneAsset* asset = onRenderThread([&]() -> TSceneAsset* {
    TFilamentAsset* loaded = GltfAssetLoader_load(engine, loader, gltf.json.data(), gltf.json.size(), 1);
    TGltfResourceLoader* resources = GltfResourceLoader_create(engine);
    GltfResourceLoader_addResourceData(resources, "cube.bin", gltf.bin.data(), gltf.bin.size());
    GltfResourceLoader_addResourceData(resources, "cube.png", gltf.png.data(), gltf.png.size());
    // The data has to be added before the load begins, and a refusal at this point ends the task
    // with null.
    if (!GltfResourceLoader_asyncBeginLoad(resources, loaded)) return nullptr;
    // Loading advances only when asyncUpdateLoad is called. The limit of 1000 steps, each with a
    // pause of 2 ms, ends a stuck load after a few seconds, and the progress check after the loop
    // then reports it.
    for (int step = 0; step < 1000 && GltfResourceLoader_asyncGetLoadProgress(resources) < 1.0f; ++step) {
      GltfResourceLoader_asyncUpdateLoad(resources);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(GltfResourceLoader_asyncGetLoadProgress(resources), 1.0f);
    TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, loaded, false);
    GltfResourceLoader_destroy(engine, resources);
    assets.push_back(wrapped);
    return wrapped;
  });
  ASSERT_NE(asset, nullptr);
  expectFrontFace(renderFromFront(asset));
}

TEST_F(GltfSceneAssetTest, AnInstanceKeepsACopyOfTheMaterialListItWasMadeWith) {
  TSceneAsset* asset = load(makeFixtureGlb(), 1);
  ASSERT_NE(asset, nullptr);
  // The cube's own material instance is borrowed, so that the list below holds a pointer that is
  // valid in this engine.
  TMaterialInstance* original = onRenderThread([&] {
    auto& rm = engine->getRenderableManager();
    return rm.getMaterialInstanceAt(
        rm.getInstance(utils::Entity::import(asset->findEntityByName("Cube"))), 0);
  });
  ASSERT_NE(original, nullptr);
  TSceneAsset* instance = onRenderThread([&] {
    // The vector is gone when the lambda returns. If the instance kept the caller's pointer and
    // not a copy, the read below would touch freed memory.
    std::vector<TMaterialInstance*> shortLived = {original};
    return SceneAsset_createInstance(asset, shortLived.data(), 1);
  });
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->getMaterialInstanceCount(), 1u);
  EXPECT_EQ(instance->getMaterialInstances()[0], original);
  // The list belongs to the new instance alone; the owner's stays empty.
  EXPECT_EQ(asset->getMaterialInstanceCount(), 0u);
}

}  // namespace

namespace {

// Another kind of scene asset, for the exports that answer only for glTF ones.
class OtherKind final : public corvane::SceneAsset {
 public:
  // glTF assets answer 0 here, so any other value marks an asset that the glTF-only exports must
  // refuse.
  int32_t getType() const override { return 1; }
  bool isInstance() const override { return false; }
  SceneAsset* getInstanceOwner() const override { return nullptr; }
  void destroyInstance(SceneAsset*) override {}
  SceneAsset* createInstance(TMaterialInstance**, size_t) override { return nullptr; }
  TMaterialInstance* const* getMaterialInstances() const override { return nullptr; }
  size_t getMaterialInstanceCount() const override { return 0; }
  void addToScene(TScene*) override {}
  void removeFromScene(TScene*) override {}
  size_t getInstanceCount() const override { return 0; }
  SceneAsset* getInstanceByEntity(EntityId) const override { return nullptr; }
  SceneAsset* getInstance(size_t) const override { return nullptr; }
  size_t getChildEntityCount() const override { return 0; }
  const EntityId* getChildEntities() const override { return nullptr; }
  // Both corners are set to the origin, so callers read a box of zero size and not uninitialised
  // floats.
  void getBoundingBox(float lo[3], float hi[3]) const override {
    for (int i = 0; i < 3; ++i) lo[i] = hi[i] = 0.0f;
  }
};

TEST(GltfOnlyExportsTest, OtherKindsOfAssetAreRefusedWithTheirMessages) {
  OtherKind other;
  ::testing::internal::CaptureStdout();
  // The exports must look at the kind before they treat the object as a glTF asset. This class is
  // unrelated to that one, so using it as such would be undefined behaviour.
  SceneAsset_releaseSourceData(&other);
  SceneAsset_setFlatShading(&other, true);
  EXPECT_EQ(SceneAsset_getFilamentAsset(&other), nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::HasSubstr("releaseSourceData only supported on glTF assets"));
  EXPECT_THAT(log, ::testing::HasSubstr("setFlatShading only supported on glTF assets"));
  EXPECT_THAT(log, ::testing::HasSubstr("Error - not a gltf asset"));
  EXPECT_EQ(SceneAsset_getCameraEntities(&other), nullptr);
  // Lists answer null and counts answer -1 for a foreign kind, which lets a caller tell "does not
  // apply" from an empty list with the count 0.
  EXPECT_EQ(SceneAsset_getCameraEntityCount(&other), -1);
  EXPECT_EQ(SceneAsset_getLightEntities(&other), nullptr);
  EXPECT_EQ(SceneAsset_getLightEntityCount(&other), -1);
  EXPECT_EQ(SceneAsset_getPrimitiveOffsetForEntity(&other, 1), -1);
  EXPECT_EQ(SceneAsset_getVertexBuffer(&other, 0), nullptr);
}

}  // namespace
