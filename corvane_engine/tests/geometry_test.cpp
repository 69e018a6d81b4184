/*
 * Exercises the geometry exports from raw vertex and index data up to pixels read back from a
 * 64x64 target. The fixture makes a quad and its materials through onRenderThread, which hands the
 * lambda's result back to the test thread; scene assets and renderables are then built from them.
 * Other tests check builder settings, strip and fan conversion, orientation quaternions and the
 * lifetime of asset instances. Destroying an owning asset also releases its buffers, so a test
 * frees them itself only when no asset took them. Lambdas that return a value use EXPECT, because
 * the bare return in ASSERT would not compile there.
 */
#include <array>
#include <cstring>

#include <filament/Engine.h>
#include <filament/RenderableManager.h>
#include <filament/Texture.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"
#include "rendering/geometry_store.h"
#include "scene/scene_registry.h"

using namespace corvane;
using namespace corvane::testing;
using corvane::rendering::ApiPrimitive;

namespace {

// These must match the numeric values of Filament's element and primitive type enumerations, since
// the exports take plain integers.
constexpr int32_t kFloat3 = 20;
constexpr int32_t kTriangles = 4;
constexpr int32_t kTriangleStrip = 5;

// A unit quad in the z = -1 plane, x and y in [-0.5, 0.5], as a triangle strip.
const float kQuad[] = {-0.5f, -0.5f, -1.0f, 0.5f, -0.5f, -1.0f, -0.5f, 0.5f, -1.0f, 0.5f, 0.5f, -1.0f};
const uint16_t kStrip[] = {0, 1, 2, 3};
// Lists the same two triangles the strip stands for. The second starts 2, 1 rather than 1, 2 so
// that both wind the same way.
const uint16_t kTriangleList[] = {0, 1, 2, 2, 1, 3};

// Adds quad, material and readback helpers to the engine fixture. The engine, scene, view, camera
// and renderer used below are inherited.
class GeometryTest : public EngineFixture {
 protected:
  struct Buffers {
    TVertexBuffer* vertices = nullptr;
    TIndexBuffer* indices = nullptr;
  };

  // Uploads the same four vertices whatever the topology; only the indices vary. The caller
  // receives both buffers and must destroy them or give them to an asset.
  Buffers makeQuad(const uint16_t* indices, uint32_t count) {
    return onRenderThread([&] {
      TVertexBufferBuilder* vb = VertexBufferBuilder_create();
      VertexBufferBuilder_vertexCount(vb, 4);
      VertexBufferBuilder_bufferCount(vb, 1);
      // Attribute 0 is the position, read from buffer 0 at offset 0. The stride of 12 is three
      // 4-byte floats.
      VertexBufferBuilder_attribute(vb, 0, 0, kFloat3, 0, 12);
      Buffers b;
      b.vertices = VertexBufferBuilder_build(vb, engine);
      VertexBufferBuilder_destroy(vb);
      TIndexBufferBuilder* ib = IndexBufferBuilder_create();
      IndexBufferBuilder_indexCount(ib, count);
      IndexBufferBuilder_bufferType(ib, 0);
      b.indices = IndexBufferBuilder_build(ib, engine);
      IndexBufferBuilder_destroy(ib);
      VertexBuffer_setBufferAt(engine, b.vertices, 0, kQuad, sizeof(kQuad), 0);
      // The upload size is in bytes, so the index count is multiplied by the 2 bytes of a
      // uint16_t.
      IndexBuffer_setBuffer(engine, b.indices, indices, count * sizeof(uint16_t), 0);
      return b;
    });
  }

  // Sets no parameters, so the render case that uses it checks the material's default output,
  // which is white.
  TMaterialInstance* silhouetteInstance() {
    return onRenderThread([&] {
      material = Material_createSilhouetteMaterial(engine);
      return Material_createInstance(material);
    });
  }

  TMaterialInstance* gizmoInstance(double r, double g, double b) {
    return onRenderThread([&] {
      // Kept in the fixture so that a test can create further instances of the same material.
      material = Material_createGizmoMaterial(engine);
      TMaterialInstance* mi = Material_createInstance(material);
      MaterialInstance_setParameterFloat4(mi, "baseColorFactor", r, g, b, 1.0);
      return mi;
    });
  }

  std::vector<uint8_t> render() {
    onRenderThread([this] {
      // The target is made on the first call and reused by later calls in the same test.
      if (!target) {
        target = makeColorDepthTarget(64, &color, &depth);
      }
      // Post-processing would tone-map the output, and the exact colour comparisons would no
      // longer hold.
      View_setPostProcessing(view, false);
      View_setRenderTarget(view, target);
      Renderer_setClearOptions(renderer, 0.0, 0.0, 0.0, 1.0, 0, true, true);
      // An orthographic view of x and y from -1 to 1 spans 64 pixels, so the quad's -0.5 to 0.5
      // covers pixels 16 to 47. Its plane at z = -1 lies between the near and far distances of 0.1
      // and 10.
      Camera_setProjection(camera, 1, -1.0, 1.0, -1.0, 1.0, 0.1, 10.0);
      return 0;
    });
    std::vector<uint8_t> pixels = renderAndReadPixels(target);
    return pixels;
  }

  // Rows are 64 pixels of 4 bytes each, so pixel (2, 2) starts at (2 * 64 + 2) * 4 = 520. There is
  // no range check; x and y must be within 0 to 63.
  static std::array<int, 4> pixel(const std::vector<uint8_t>& p, int x, int y) {
    const size_t at = (size_t(y) * 64 + size_t(x)) * 4;
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
  }

  TMaterial* material = nullptr;
  TTexture* color = nullptr;
  TTexture* depth = nullptr;
  TRenderTarget* target = nullptr;
};

// Allows a difference of 1 per channel, since a colour such as 0.5 falls between two 8-bit values.
void expectNear(std::array<int, 4> actual, std::array<int, 4> expected, const char* where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << where << " channel " << c;
}

// One row of the parameterised render test. The index data is borrowed, so it must outlive the
// test run, as the file-level arrays do.
struct RenderCase {
  const char* name;
  const uint16_t* indices;
  uint32_t count;
  int32_t primitive;
  bool silhouette = false;
};

class GeometryAssetRender : public GeometryTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(GeometryAssetRender, UnlitQuadRendersItsExactColourOverTheClearColour) {
  const RenderCase& c = GetParam();
  const Buffers b = makeQuad(c.indices, c.count);
  TMaterialInstance* mi = c.silhouette ? silhouetteInstance() : gizmoInstance(1.0, 0.5, 0.25);
  // The channel values are the colour factors times 255: 0.5 gives 127.5, rounded to 128, and 0.25
  // gives 63.75, rounded to 64.
  const std::array<int, 4> expected = c.silhouette ? std::array<int, 4>{255, 255, 255, 255}
                                                   : std::array<int, 4>{255, 128, 64, 255};
  TSceneAsset* asset = onRenderThread([&] {
    TMaterialInstance* list[] = {mi};
    // The box is a centre followed by half extents. It has to enclose the quad, or frustum culling
    // could drop it; the small z extent gives the flat shape some depth.
    TSceneAsset* a = SceneAsset_createFromBuffers(engine, b.vertices, b.indices, list, 1,
                                                  c.primitive, Aabb3{0, 0, -1, 0.5f, 0.5f, 0.01f});
    SceneAsset_addToScene(a, scene);
    return a;
  });
  ASSERT_NE(asset, nullptr);
  const auto pixels = render();
  // The quad covers the middle half of the 64x64 view; the corners keep the clear colour.
  expectNear(pixel(pixels, 32, 32), expected, "centre");
  // Both points lie four pixels inside the quad's edges, at 16 and 47. One falls in each triangle,
  // so a missing second triangle would show.
  expectNear(pixel(pixels, 20, 20), expected, "inside lower left");
  expectNear(pixel(pixels, 43, 43), expected, "inside upper right");
  expectNear(pixel(pixels, 2, 2), {0, 0, 0, 255}, "corner");
  expectNear(pixel(pixels, 61, 61), {0, 0, 0, 255}, "corner");
  // The asset leaves the scene before it is destroyed, so the scene does not keep an entity that
  // is gone.
  onRenderThread([&] {
    SceneAsset_removeFromScene(asset, scene);
    SceneAsset_destroy(asset);
    return 0;
  });
}

// The lambda turns each case name into the test's suffix, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Primitives, GeometryAssetRender,
                         ::testing::Values(RenderCase{"triangles", kTriangleList, 6, kTriangles},
                                           RenderCase{"strip", kStrip, 4, kTriangleStrip},
                                           RenderCase{"silhouette", kTriangleList, 6, kTriangles, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the conversion without an engine. The arguments after the indices are the offset and the
// count.
TEST(PrimitiveLists, StripsAndFansBecomeListsWithTheirWinding) {
  const std::vector<uint32_t> in = {10, 11, 12, 13, 14};
  // Every second strip triangle has its first two indices swapped: 11, 12, 13 becomes 12, 11, 13.
  // Without the swap it would face the other way.
  EXPECT_EQ(rendering::toList(ApiPrimitive::triangleStrip, in, 0, 5),
            (std::vector<uint32_t>{10, 11, 12, 12, 11, 13, 12, 13, 14}));
  // Each fan triangle repeats the first index, 10, and then takes the next neighbouring pair.
  EXPECT_EQ(rendering::toList(ApiPrimitive::triangleFan, in, 0, 5),
            (std::vector<uint32_t>{10, 11, 12, 10, 12, 13, 10, 13, 14}));
  EXPECT_EQ(rendering::toList(ApiPrimitive::lineStrip, in, 1, 3),
            (std::vector<uint32_t>{11, 12, 12, 13}));
  EXPECT_EQ(rendering::toList(ApiPrimitive::triangles, in, 1, 3), (std::vector<uint32_t>{11, 12, 13}));
  // A count past the end is cut to the indices there are; an offset past the end gives nothing.
  EXPECT_EQ(rendering::toList(ApiPrimitive::triangleStrip, in, 2, 100),
            (std::vector<uint32_t>{12, 13, 14}));
  EXPECT_TRUE(rendering::toList(ApiPrimitive::triangleStrip, in, 9, 3).empty());
  // Two indices cannot form a triangle, so the result is empty.
  EXPECT_TRUE(rendering::toList(ApiPrimitive::triangleStrip, in, 0, 2).empty());
}

// Uses reversed indices so that the new upload can be told apart from the one makeQuad already
// did.
TEST_F(GeometryTest, StripUploadedThroughTheTwinIsConvertedFromTheCopyMadeAtTheCall) {
  Buffers b = makeQuad(kStrip, 4);
  uint16_t source[] = {3, 2, 1, 0};
  Completions done;
  // The callback lambda cannot capture, so it reaches the local completion list through this
  // static pointer. It must be set before the upload is queued.
  static Completions* sink;
  sink = &done;
  IndexBuffer_setBufferRenderThread(engine, b.indices, source, sizeof(source), 0, 9,
                                    [](int32_t id) { sink->add(id); });
  std::memset(source, 0, sizeof(source));  // overwritten at once: the upload must not see it
  // Waiting comes first because the index copy is replaced on the render thread; reading it
  // earlier could return the old 0, 1, 2, 3.
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 9);
  EXPECT_EQ(onRenderThread([&] { return rendering::indexCopy(b.indices); }),
            (std::vector<uint32_t>{3, 2, 1, 0}));
  // No asset was created from these buffers, so the test destroys them itself.
  onRenderThread([&] {
    IndexBuffer_destroy(engine, b.indices);
    VertexBuffer_destroy(engine, b.vertices);
    return 0;
  });
}

// Needs no render thread, because these setters change only the builder's own fields. Output is
// captured across all four bad calls, so their order is checked as well.
TEST_F(GeometryTest, EnumerationGuardsPrintTheirMessageAndLeaveTheBuilderAlone) {
  TVertexBufferBuilder* vb = VertexBufferBuilder_create();
  ::testing::internal::CaptureStdout();
  // 7 is a gap in Filament's vertex attribute enumeration, so a plain upper-bound check would let
  // it through.
  EXPECT_EQ(VertexBufferBuilder_attribute(vb, 7, 0, kFloat3, 0, 12), vb);
  // The attribute is valid here and only the type is wrong, one past Filament's last element type.
  // The position slot must still be left alone.
  VertexBufferBuilder_attribute(vb, 0, 0, 26, 0, 12);
  VertexBufferBuilder_normalized(vb, 16, true);
  TIndexBufferBuilder* ib = IndexBufferBuilder_create();
  IndexBufferBuilder_bufferType(ib, 2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Error: Invalid TVertexAttribute value\n"
            "Error: Invalid TVertexAttributeType value\n"
            "Error: Invalid TVertexAttribute value\n"
            "Error: Invalid TIndexType value\n");
  // A buffer index of -1 marks an attribute that was never set.
  EXPECT_EQ(vb->position.bufferIndex, -1);
  EXPECT_FALSE(ib->wide);
  IndexBufferBuilder_bufferType(ib, 1);
  EXPECT_TRUE(ib->wide);
  VertexBufferBuilder_destroy(vb);
  IndexBufferBuilder_destroy(ib);
  // The destroy exports accept null and do nothing.
  VertexBufferBuilder_destroy(nullptr);
  IndexBufferBuilder_destroy(nullptr);
  RenderableBuilder_destroy(nullptr);
}

TEST(RenderableBuilderSettings, ClampsAndMasks) {
  TRenderableBuilder* b = RenderableBuilder_create(2);
  EXPECT_EQ(RenderableBuilder_instances(b, 0), b);
  EXPECT_EQ(b->instances, 1u);
  RenderableBuilder_instances(b, 40000);
  EXPECT_EQ(b->instances, 32767u);
  RenderableBuilder_channel(b, 9);
  EXPECT_EQ(b->channel, 7);
  // The default mask is read rather than assumed, so the checks below compare against whatever the
  // builder starts with.
  const uint8_t lightsBefore = b->lightChannels;
  RenderableBuilder_lightChannel(b, 8, true);
  EXPECT_EQ(b->lightChannels, lightsBefore);
  RenderableBuilder_lightChannel(b, 3, true);
  EXPECT_EQ(b->lightChannels, lightsBefore | 0x8);
  // The first call sets the layer mask to 0xF0. The second selects just the low four bits and sets
  // 0x05 there, giving 0xF5 with the high bits kept.
  RenderableBuilder_layerMask(b, 0xFF, 0xF0);
  RenderableBuilder_layerMask(b, 0x0F, 0x05);
  EXPECT_EQ(b->layerMask, 0xF5);
  RenderableBuilder_blendOrder(b, 2, 9);  // index equal to the primitive count
  EXPECT_FALSE(b->primitives[0].hasBlendOrder);
  EXPECT_FALSE(b->primitives[1].hasBlendOrder);
  // Index 1 is the last valid one for two primitives, so the value is stored.
  RenderableBuilder_blendOrder(b, 1, 9);
  EXPECT_TRUE(b->primitives[1].hasBlendOrder);
  EXPECT_EQ(b->primitives[1].blendOrder, 9);
  // Index 5 is out of range and ignored; the next call shows that a valid index changes its own
  // primitive and not its neighbour.
  RenderableBuilder_globalBlendOrderEnabled(b, 5, true);
  RenderableBuilder_globalBlendOrderEnabled(b, 0, true);
  EXPECT_TRUE(b->primitives[0].globalBlendOrder);
  EXPECT_FALSE(b->primitives[1].globalBlendOrder);
  // Geometry and material beyond the count are ignored rather than written past the list.
  RenderableBuilder_geometry(b, 7, kTriangles, nullptr, nullptr, 0, 3);
  RenderableBuilder_material(b, 7, nullptr);
  EXPECT_FALSE(b->primitives[0].hasGeometry || b->primitives[1].hasGeometry);
  RenderableBuilder_destroy(b);
}

// Follows a strip through the builder to both results of a build: the Filament component and the
// triangles kept for picking.
TEST_F(GeometryTest, RenderableBuilderBuildsAComponentAndRecordsItsTriangles) {
  Buffers b = makeQuad(kStrip, 4);
  TMaterialInstance* mi = gizmoInstance(1, 1, 1);
  const int32_t result = onRenderThread([&] {
    const EntityId entity = EntityManager_createEntity(entityManager);
    TRenderableBuilder* rb = RenderableBuilder_create(1);
    RenderableBuilder_geometry(rb, 0, kTriangleStrip, b.vertices, b.indices, 0, 4);
    RenderableBuilder_material(rb, 0, mi);
    const Aabb3 box{0, 0, -1, 0.5f, 0.5f, 0.1f};
    RenderableBuilder_boundingBox(rb, &box);
    const int32_t r = RenderableBuilder_build(rb, engine, entity);
    // The builder goes before the checks, which shows that the component and the picking data do
    // not depend on it.
    RenderableBuilder_destroy(rb);
    auto& rm = engine->getRenderableManager();
    auto ri = rm.getInstance(utils::Entity::import(entity));
    EXPECT_TRUE(ri);
    EXPECT_EQ(rm.getPrimitiveCount(ri), 1u);
    corvane::scene::PickGeometry geometry;
    EXPECT_TRUE(corvane::scene::pickGeometry(entity, geometry));
    // The strip 0, 1, 2, 3 is recorded as a triangle list. Positions are stored once per vertex,
    // hence 4 and not 6.
    EXPECT_EQ(geometry.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(geometry.positions.size(), 4u);
    return r;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(GeometryTest, SurfaceOrientationWritesAtMostTheVertexCount) {
  const float normals[] = {0, 0, 1, 0, 1, 0};
  TSurfaceOrientationBuilder* b = SurfaceOrientationBuilder_create();
  SurfaceOrientationBuilder_vertexCount(b, 2);
  // A stride of 0 means the normals are tightly packed, three floats apiece.
  SurfaceOrientationBuilder_normals(b, normals, 0);
  TSurfaceOrientation* s = SurfaceOrientationBuilder_build(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SurfaceOrientation_getVertexCount(s), 2u);
  // There is room for four quaternions but the orientation has two. The marker value 42 reveals
  // any write into floats 8 to 15.
  std::array<float, 16> quats;
  quats.fill(42.0f);
  SurfaceOrientation_getQuats_float4(s, quats.data(), 4, 0);
  for (size_t i = 8; i < 16; ++i) EXPECT_EQ(quats[i], 42.0f);
  // Each written quaternion is a unit quaternion.
  for (int q = 0; q < 2; ++q) {
    float n = 0;
    for (int c = 0; c < 4; ++c) n += quats[size_t(q * 4 + c)] * quats[size_t(q * 4 + c)];
    EXPECT_NEAR(n, 1.0f, 1e-4f);
  }
  std::array<int16_t, 12> shorts;
  shorts.fill(7);
  // 12 bytes are six shorts, so the quaternions start at shorts 0 and 6, and shorts 4 and 5 are a
  // gap that must keep its marker. A third would start at 12, past the array, so the cut to two
  // vertices matters.
  SurfaceOrientation_getQuats_short4(s, shorts.data(), 3, 12);  // stride of 12 bytes
  EXPECT_EQ(shorts[4], 7);
  EXPECT_EQ(shorts[5], 7);
  SurfaceOrientation_destroy(s);
  SurfaceOrientationBuilder_destroy(b);
}

// Follows one original asset and three instances through creation, lookup and both kinds of
// destruction, in a single render-thread call.
TEST_F(GeometryTest, GeometryAssetInstancesShareBuffersAndMaterials) {
  const Buffers b = makeQuad(kTriangleList, 6);
  TMaterialInstance* first = gizmoInstance(1, 0, 0);
  TMaterialInstance* second = onRenderThread([&] { return Material_createInstance(material); });
  onRenderThread([&] {
    TMaterialInstance* list[] = {first, second};
    TSceneAsset* asset = SceneAsset_createFromBuffers(engine, b.vertices, b.indices, list, 2,
                                                      kTriangles, Aabb3{0, 1, 0, 1, 1, 1});
    EXPECT_EQ(SceneAsset_getType(asset), 1);
    EXPECT_FALSE(asset->isInstance());
    EXPECT_EQ(SceneAsset_getChildEntityCount(asset), 0);
    // 77 is a marker: a geometry asset has neither children nor bones, so neither query may write
    // to it, even for skin index 3.
    EntityId untouched = 77;
    SceneAsset_getChildEntities(asset, &untouched);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(SceneAsset_getBoneCount(asset, 0), 0);
    SceneAsset_getBones(asset, 3, &untouched);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(SceneAsset_getVertexBuffer(asset, 0), b.vertices);
    EXPECT_EQ(SceneAsset_getIndexBuffer(asset, 0), b.indices);

    // The null list makes this instance take both of the owner's materials, while the next one
    // replaces them with a list of its own.
    TSceneAsset* a = SceneAsset_createInstance(asset, nullptr, 0);
    TMaterialInstance* own[] = {second};
    TSceneAsset* c = SceneAsset_createInstance(asset, own, 1);
    TSceneAsset* d = SceneAsset_createInstance(asset, nullptr, 0);
    EXPECT_EQ(SceneAsset_getInstanceCount(asset), 3u);
    EXPECT_EQ(a->getMaterialInstanceCount(), 2u);
    EXPECT_EQ(a->getMaterialInstances()[0], first);
    EXPECT_EQ(c->getMaterialInstanceCount(), 1u);
    EXPECT_EQ(c->getMaterialInstances()[0], second);
    EXPECT_TRUE(c->isInstance());
    EXPECT_EQ(c->getInstanceOwner(), asset);
    EXPECT_NE(SceneAsset_getEntity(a), SceneAsset_getEntity(asset));
    EXPECT_EQ(asset->getInstanceByEntity(SceneAsset_getEntity(c)), c);
    // Three instances exist, so 3 is the first index past the end.
    EXPECT_EQ(SceneAsset_getInstance(asset, 3), nullptr);
    EXPECT_EQ(SceneAsset_getInstance(asset, -1), nullptr);

    // An instance reports the box given to its owner, with the centre at y = 1 and half extents of
    // 1.
    const Aabb3 box = SceneAsset_getBoundingBox(c);
    EXPECT_FLOAT_EQ(box.centerY, 1.0f);
    EXPECT_FLOAT_EQ(box.halfExtentX, 1.0f);
    EXPECT_FLOAT_EQ(SceneAsset_getBoundingBox(asset).halfExtentZ, 1.0f);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(SceneAsset_createInstance(c, nullptr, 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot create an instance from another instance. Ensure you are calling "
              "createInstance with the original asset.\n");
    EXPECT_EQ(SceneAsset_getInstanceCount(asset), 3u);

    // Destroying an instance deletes it and its entity; later instances move down.
    const EntityId gone = SceneAsset_getEntity(a);
    SceneAsset_destroy(a);
    EXPECT_EQ(SceneAsset_getInstanceCount(asset), 2u);
    EXPECT_EQ(SceneAsset_getInstance(asset, 0), c);
    EXPECT_EQ(SceneAsset_getInstance(asset, 1), d);
    EXPECT_FALSE(engine->getEntityManager().isAlive(utils::Entity::import(gone)));
    EXPECT_EQ(VertexBuffer_getVertexCount(b.vertices), 4u);  // the shared buffers stay

    // The last instance is still alive here, so its entity shows whether destroying the owner also
    // destroys its instances.
    const EntityId dEntity = SceneAsset_getEntity(d);
    SceneAsset_destroy(asset);
    EXPECT_FALSE(engine->getEntityManager().isAlive(utils::Entity::import(dEntity)));
    EXPECT_TRUE(rendering::indexCopy(b.indices).empty());  // the owner took its buffers along
    return 0;
  });
}

}  // namespace
