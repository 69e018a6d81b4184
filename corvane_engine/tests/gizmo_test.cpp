// The translation and rotation gizmos: their models, axes, colours as drawn,
// picking through the view and highlighting of the picked handle.
#include <array>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/RenderableManager.h>
#include <filament/Texture.h>
#include <filament/TransformManager.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/FilamentInstance.h>
#include <math/mat4.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "gltf_test_support.h"
#include "rendering/material_state.h"
#include "rendering/render_thread.h"
#include "scene/gizmo_asset.h"
#include "scene/gizmo_rotation.h"
#include "scene/gltf_scene_asset.h"


namespace {

using namespace corvane;
using namespace corvane::testing;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;

constexpr int kSize = 64;
// The orthographic camera sees x and y in [-1.2, 1.2]: 26.67 pixels per unit,
// with the origin between pixels 31 and 32.
constexpr double kHalfView = 1.2;

// The pixel showing world point (x, y) of the plane z = 0.
std::array<int, 2> pixelOf(double x, double y) {
  // World x = 0.5 gives 32 + 13.33 = 45.33 and so pixel 45, while -0.03 gives 31.2 and so pixel
  // 31. Callers must keep to points inside the view: x = 1.3 would give 66, beyond the 64 columns.
  const double perUnit = kSize / (2 * kHalfView);
  return {int(std::floor(kSize / 2.0 + x * perUnit)), int(std::floor(kSize / 2.0 + y * perUnit))};
}

// One answer as the pick callback received it. In the tests below the result is 0, 1 or 2 for the
// x, y or z axis and 4 where no handle is hit; -1 is made up by pickAt when no answer came.
struct Pick {
  int32_t result;
  float x, y, depth;
};

class GizmoTest : public GltfEngineFixture {
 protected:
  void SetUp() override {
    GltfEngineFixture::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the engine is used.
    if (IsSkipped() || HasFatalFailure()) return;
    picks().clear();
    // onRenderThread hands the lambda's result back to the caller, so the work is done when it
    // returns. Lambdas with nothing to report return 0.
    onRenderThread([this] {
      resourceLoader = GltfResourceLoader_create(engine);
      material = Material_createGizmoMaterial(engine);
      target = makeColorDepthTarget(kSize, &color, &depth);
      View_setRenderTarget(view, target);
      // Post-processing, dithering and anti-aliasing would all change the colours written. With
      // them off, the tests can compare pixels within a few levels of 255.
      View_setPostProcessing(view, false);
      View_setDitheringEnabled(view, false);
      View_setAntiAliasing(view, false, false, false);
      // Opaque black as the clear colour makes a handle's channel read as its opacity: half
      // transparent comes out near 128, opaque near 255.
      Renderer_setClearOptions(renderer, 0.0, 0.0, 0.0, 1.0, 0, true, true);
      Camera_setProjection(camera, 1, -kHalfView, kHalfView, -kHalfView, kHalfView, 0.1, 10.0);
      Camera_lookAt(camera, {0, 0, 5}, {0, 0, 0}, {0, 1, 0});
      return 0;
    });
    // Checked after the render thread call because a fatal assertion needs a function that returns
    // void, and the lambda returns a value.
    ASSERT_NE(material, nullptr);
  }

  void TearDown() override {
    // The engine is null when the base SetUp stopped early. The members below are tested one by
    // one for the same reason, and the base TearDown runs in either case.
    if (engine) {
      onRenderThread([this] {
        // Gizmos go first, since they were made from the material and the resource loader released
        // further down.
        for (TGizmo* g : gizmos) {
          SceneAsset_removeFromScene(g, scene);
          SceneAsset_destroy(g);
        }
        gizmos.clear();
        // The view lets go of the target before the target is destroyed, and the target goes
        // before the textures attached to it.
        View_setRenderTarget(view, nullptr);
        if (target) RenderTarget_destroy(engine, target);
        if (color) engine->destroy(color);
        if (depth) engine->destroy(depth);
        if (material) Engine_destroyMaterial(engine, material);
        if (resourceLoader) GltfResourceLoader_destroy(engine, resourceLoader);
        return 0;
      });
    }
    GltfEngineFixture::TearDown();
  }

  // Creates a gizmo on the render thread, puts it in the scene unless told otherwise, and records
  // it so that TearDown destroys it. A refused type comes back as null and is neither added nor
  // recorded.
  TGizmo* make(int32_t type, bool addToScene = true) {
    TGizmo* g = onRenderThread([&] {
      TGizmo* made = Gizmo_create(engine, loader, resourceLoader, names, view, material, type);
      if (made && addToScene) SceneAsset_addToScene(made, scene);
      return made;
    });
    if (g) gizmos.push_back(g);
    return g;
  }

  // A test that destroys a gizmo itself must call this, or TearDown would destroy the same pointer
  // again.
  void forget(TGizmo* g) { std::erase(gizmos, g); }

  std::vector<uint8_t> render() {
    std::vector<uint8_t> pixels = renderAndReadPixels(target, kSize, kSize);
    return pixels;
  }

  // Pixel (x, y) counted from the bottom left, as the viewport counts.
  static std::array<int, 4> pixel(const std::vector<uint8_t>& p, int x, int y) {
    // The rows in the buffer run from the top down, so y is flipped: pixel (45, 36) lies in row
    // 27, at byte (27 * 64 + 45) * 4 = 7092.
    const size_t at = (size_t(kSize - 1 - y) * kSize + size_t(x)) * 4;
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
  }

  // The pick callback is a plain function without a context argument, so the answers go to one
  // static list. It outlives each test, which is why SetUp clears it.
  static std::vector<Pick>& picks() {
    static std::vector<Pick> list;
    return list;
  }
  static void onPick(int32_t result, float x, float y, float d) { picks().push_back({result, x, y, d}); }

  // Queues a pick and then renders a frame, because the query is answered as part of rendering the
  // view. Exactly one new answer is expected, and the latest one is returned.
  Pick pickAt(TGizmo* g, std::array<int, 2> at) {
    const size_t before = picks().size();
    onRenderThread([&] {
      Gizmo_pick(g, uint32_t(at[0]), uint32_t(at[1]), &onPick);
      return 0;
    });
    render();
    EXPECT_EQ(picks().size(), before + 1);
    return picks().empty() ? Pick{-1, 0, 0, 0} : picks().back();
  }

  // Red, green and blue of the drawn handles at their points.
  struct Drawn {
    int x, y, z;
  };
  // Takes three pixels in the order x, y, z, renders one frame, and returns red at the first,
  // green at the second and blue at the third. A handle's opacity can thus be read as one number.
  Drawn drawnHandles(const std::array<int, 2>* at) {
    const std::vector<uint8_t> frame = render();
    const auto px = pixel(frame, at[0][0], at[0][1]);
    const auto py = pixel(frame, at[1][0], at[1][1]);
    const auto pz = pixel(frame, at[2][0], at[2][1]);
    // Each handle shows its own colour only.
    EXPECT_LE(px[1] + px[2], 4);
    EXPECT_LE(py[0] + py[2], 4);
    EXPECT_LE(pz[0] + pz[1], 4);
    return {px[0], py[1], pz[2]};
  }

  TGltfResourceLoader* resourceLoader = nullptr;
  TMaterial* material = nullptr;
  filament::Texture* color = nullptr;
  filament::Texture* depth = nullptr;
  TRenderTarget* target = nullptr;
  std::vector<TGizmo*> gizmos;
};

// Points on each translation handle's cone, and on no other handle.
const std::array<int, 2> kTranslationCones[3] = {
    pixelOf(0.88, 0.01), pixelOf(0.01, 0.88), pixelOf(-0.03, -0.03)};
// Points on the x and y shafts (less than a pixel wide, but over these pixels'
// centres); z is seen end-on.
const std::array<int, 2> kTranslationShafts[3] = {
    pixelOf(0.5, 0.01), pixelOf(0.01, 0.5), pixelOf(-0.03, -0.03)};

std::string nameIn(TGizmo* g, EntityId e) {
  const char* name = g->sceneAsset()->filamentAsset()->getName(utils::Entity::import(e));
  // An unnamed entity gives an empty string, since building a std::string from a null pointer is
  // undefined. Comparisons with a part name then simply fail.
  return name ? name : "";
}

TEST_F(GizmoTest, TranslationGizmoHasThreeAxesWithHitVolumesAndSixMaterialInstances) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(SceneAsset_getType(g), 6);
  EXPECT_EQ(g->getMaterialInstanceCount(), 6u);
  // The sizes are asserted, not just expected, because the loops below index both lists up to 2.
  ASSERT_EQ(g->axisInstances().size(), 3u);
  ASSERT_EQ(g->hitTestEntities().size(), 3u);
  for (size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NE(g->hitTestEntities()[axis], 0);
    EXPECT_EQ(nameIn(g, g->hitTestEntities()[axis]), "HitTest");
  }
  // The model was loaded with three instances that no axis uses; the axes are the
  // fourth to sixth.
  EXPECT_EQ(g->sceneAsset()->getInstanceCount(), 6u);
  EXPECT_EQ(g->sceneAsset()->filamentAsset()->getAssetInstanceCount(), 6u);
  for (size_t axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(g->axisInstances()[axis], g->sceneAsset()->getInstance(3 + axis));
  }

  // Root, then per axis the instance root and its "Cone", "Cylinder", "HitTest".
  const EntityId root = SceneAsset_getEntity(g);
  EXPECT_EQ(root, g->entities().front());
  // Three axes with one instance root and three parts each make 12. The count has to hold before
  // the buffer of 12 is filled.
  ASSERT_EQ(SceneAsset_getChildEntityCount(g), 12);
  std::vector<EntityId> children(12);
  SceneAsset_getChildEntities(g, children.data());
  EXPECT_EQ(std::count(children.begin(), children.end(), root), 0);
  EXPECT_EQ(children[0], g->axisInstances()[0]->getEntity());
  EXPECT_EQ(nameIn(g, children[1]), "Cone");
  EXPECT_EQ(nameIn(g, children[2]), "Cylinder");
  EXPECT_EQ(nameIn(g, children[3]), "HitTest");

  // The gizmo reports no instances of its own and refuses to make one, although the asset it wraps
  // has six. The name lookup also finds nothing, even for a part name that exists below it.
  EXPECT_EQ(g->getInstanceCount(), 0u);
  EXPECT_EQ(g->createInstance(nullptr, 0), nullptr);
  EXPECT_FALSE(g->isInstance());
  EXPECT_EQ(g->findEntityByName("Cone"), 0);

  // The hit volumes have a material of their own; every visible part shows the axis colour.
  onRenderThread([&] {
    auto& rm = engine->getRenderableManager();
    for (size_t axis = 0; axis < 3; ++axis) {
      auto ri = rm.getInstance(utils::Entity::import(g->hitTestEntities()[axis]));
      TMaterialInstance* hidden = rm.getMaterialInstanceAt(ri, 0);
      // Material instances come in pairs per axis, the visible one first and the hit volume's
      // second. For the y axis these are numbers 2 and 3.
      EXPECT_EQ(hidden, g->getMaterialInstances()[2 * axis + 1]);
      EXPECT_EQ(rendering::materialInstanceState(hidden).transparencyMode, 1);
      for (EntityId e : g->axisInstances()[axis]->entities()) {
        auto child = rm.getInstance(utils::Entity::import(e));
        // Entities without a renderable have no material to compare, and the hit volume was
        // checked above.
        if (!child || e == g->hitTestEntities()[axis]) continue;
        EXPECT_EQ(rm.getMaterialInstanceAt(child, 0), g->getMaterialInstances()[2 * axis]);
      }
    }
    return 0;
  });
}

TEST_F(GizmoTest, RotationGizmoHasATorusAndAHitRingPerAxis) {
  TGizmo* g = make(1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->getMaterialInstanceCount(), 6u);
  // One instance root, a torus and a hit ring per axis make 3 * 3 = 9 children.
  ASSERT_EQ(SceneAsset_getChildEntityCount(g), 9);
  // Entity 0 is the gizmo's root and 1 the x axis's instance root, so 2 is the first part of the x
  // axis.
  EXPECT_EQ(nameIn(g, g->entities()[2]), "Torus");
  EXPECT_EQ(nameIn(g, g->hitTestEntities()[2]), "HitTest");
}

TEST_F(GizmoTest, TheEmptyBoundingBoxComesOutFinite) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  const Aabb3 box = SceneAsset_getBoundingBox(g);
  const float extents[] = {box.halfExtentX, box.halfExtentY, box.halfExtentZ};
  for (float e : extents) {
    EXPECT_TRUE(std::isfinite(e)) << e;
    // This is the lowest finite float. Subtracting FLT_MAX from -FLT_MAX before halving would
    // overflow to minus infinity, which the check above rules out.
    EXPECT_FLOAT_EQ(e, -3.4028235e38f);
  }
  EXPECT_FLOAT_EQ(box.centerX, 0.0f);
}

TEST_F(GizmoTest, UnknownTypesAreRefused) {
  // The numbers just outside the two known types, 0 and 1, must both give null.
  EXPECT_EQ(make(2), nullptr);
  EXPECT_EQ(make(-1), nullptr);
}

TEST_F(GizmoTest, AxesTurnTheModelsZAxisOntoTheirOwn) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  const float3 expected[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  onRenderThread([&] {
    auto& tm = engine->getTransformManager();
    for (size_t axis = 0; axis < 3; ++axis) {
      auto ti = tm.getInstance(utils::Entity::import(g->axisInstances()[axis]->getEntity()));
      // With w = 0 the vector is a direction, so a translation in the transform has no effect. The
      // world transform is used so that any rotation from the parents counts too.
      const float4 z = tm.getWorldTransform(ti) * float4(0, 0, 1, 0);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(z[c], expected[axis][c], 1e-6f) << "axis " << axis;
    }
    return 0;
  });
}

TEST_F(GizmoTest, HandlesRestHalfTransparentAndOnlyTheHighlightedAxisTurnsOpaque) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  // Cones and shafts are both sampled, since an axis has to change as a whole. Half of 255 is
  // 127.5, hence 128 with a margin of 3.
  for (const std::array<int, 2>* points : {kTranslationCones, kTranslationShafts}) {
    const Drawn resting = drawnHandles(points);
    EXPECT_NEAR(resting.x, 128, 3);
    EXPECT_NEAR(resting.y, 128, 3);
    EXPECT_NEAR(resting.z, 128, 3);
  }

  onRenderThread([&] {
    Gizmo_highlight(g, 1);
    return 0;
  });
  for (const std::array<int, 2>* points : {kTranslationCones, kTranslationShafts}) {
    const Drawn highlighted = drawnHandles(points);
    EXPECT_NEAR(highlighted.x, 128, 3);
    EXPECT_GE(highlighted.y, 252);
    EXPECT_NEAR(highlighted.z, 128, 3);
  }

  onRenderThread([&] {
    Gizmo_highlight(g, 0);  // highlighting one axis leaves the others as they are
    // An index beyond the three axes must be ignored; the frame below then still shows x and y
    // highlighted.
    Gizmo_highlight(g, 7);  // no such axis
    return 0;
  });
  const Drawn two = drawnHandles(kTranslationCones);
  EXPECT_GE(two.x, 252);
  EXPECT_GE(two.y, 252);

  onRenderThread([&] {
    // Takes no axis: one call has to reset both handles highlighted so far.
    Gizmo_unhighlight(g);
    return 0;
  });
  const Drawn back = drawnHandles(kTranslationCones);
  EXPECT_NEAR(back.x, 128, 3);
  EXPECT_NEAR(back.y, 128, 3);
  EXPECT_NEAR(back.z, 128, 3);
}

TEST_F(GizmoTest, HitVolumesDrawNothing) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  const std::vector<uint8_t> frame = render();
  // Inside each hit box, off the drawn arrows: the clear colour shows through.
  for (const auto& at : {pixelOf(0.5, 0.17), pixelOf(0.17, 0.5), pixelOf(-0.15, -0.15)}) {
    // For the x axis, y = 0.17 lies within the hit box's half width of 0.28 but beyond the cone's
    // radius of 0.1, so a pixel lit here could only come from the hit volume.
    const auto p = pixel(frame, at[0], at[1]);
    EXPECT_LE(p[0] + p[1] + p[2], 3) << at[0] << "," << at[1];
  }
}

TEST_F(GizmoTest, PickingAHitVolumeReportsItsAxisAndHighlightsIt) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  // Inside the x hit box, well off the drawn arrow and outside the other boxes.
  const auto at = pixelOf(0.5, 0.17);
  const Pick hit = pickAt(g, at);
  EXPECT_EQ(hit.result, 0);
  // The answer carries the centre of the pixel asked for: pixel (45, 36) comes back as (45.5,
  // 36.5).
  EXPECT_FLOAT_EQ(hit.x, float(at[0]) + 0.5f);
  EXPECT_FLOAT_EQ(hit.y, float(at[1]) + 0.5f);
  EXPECT_GT(hit.depth, 0.0f);
  EXPECT_LE(hit.depth, 1.0f);
  // No highlight call was made by the test, so the opaque x cone shows that answering the pick
  // also highlights its axis.
  const Drawn after = drawnHandles(kTranslationCones);
  EXPECT_GE(after.x, 252);
  EXPECT_NEAR(after.y, 128, 3);
  EXPECT_NEAR(after.z, 128, 3);

  EXPECT_EQ(pickAt(g, pixelOf(0.17, 0.5)).result, 1);
  // Only the z box reaches this point. The x and y boxes start at -0.028 along their own axes, and
  // -0.15 lies before that.
  EXPECT_EQ(pickAt(g, pixelOf(-0.15, -0.15)).result, 2);  // z points at the camera
  const Drawn last = drawnHandles(kTranslationCones);
  EXPECT_NEAR(last.x, 128, 3);  // every pick starts by un-highlighting
  EXPECT_GE(last.z, 252);
}

TEST_F(GizmoTest, PickingBackgroundReportsNothingAndUnhighlights) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  onRenderThread([&] {
    // Highlighting z first gives the pick something to undo; without it the last check would pass
    // even if nothing were reset.
    Gizmo_highlight(g, 2);
    return 0;
  });
  EXPECT_EQ(pickAt(g, pixelOf(-1.0, 1.0)).result, 4);
  // Inside the root's placeholder box, which has no geometry to hit.
  EXPECT_EQ(pickAt(g, pixelOf(-0.8, -0.8)).result, 4);
  EXPECT_NEAR(drawnHandles(kTranslationCones).z, 128, 3);
}

TEST_F(GizmoTest, RotationRingsArePickedByAxis) {
  TGizmo* g = make(1);
  ASSERT_NE(g, nullptr);
  // Seen along -z: the x ring is the vertical line, the y ring the horizontal one,
  // the z ring the circle.
  EXPECT_EQ(pickAt(g, pixelOf(0.05, 0.6)).result, 0);
  // The hit rings are 0.2 thick to each side of their plane. Here y = 0.05 lies within the y
  // ring's slab, while x = 0.6 is outside the x ring's.
  EXPECT_EQ(pickAt(g, pixelOf(0.6, 0.05)).result, 1);
  // The distance from the centre is 0.69 * 1.414 = 0.976, close to the drawn circle of radius 1.
  // The next point, at 0.636, falls inside the circle and outside both straight rings.
  EXPECT_EQ(pickAt(g, pixelOf(0.69, 0.69)).result, 2);
  EXPECT_EQ(pickAt(g, pixelOf(0.45, 0.45)).result, 4);
}

TEST_F(GizmoTest, ClassifyingTellsTheRootFromTheAxesAndNothing) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  onRenderThread([&] {
    EXPECT_EQ(g->classify(0), GizmoPickResult::none);
    EXPECT_EQ(g->classify(g->getEntity()), GizmoPickResult::root);
    // An axis is recognised by its instance root as well as by the nodes below it. An entity that
    // belongs to something else, like the camera, counts as none.
    EXPECT_EQ(g->classify(g->axisInstances()[1]->getEntity()), GizmoPickResult::yAxis);
    EXPECT_EQ(g->classify(g->axisInstances()[2]->entities()[0]), GizmoPickResult::zAxis);
    EXPECT_EQ(g->classify(cameraEntity), GizmoPickResult::none);
    return 0;
  });
}

TEST_F(GizmoTest, AGizmoDestroyedBeforeItsPickIsAnsweredGetsNoAnswer) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  onRenderThread([&] {
    // Pixel (40, 36) is about (0.32, 0.17) in the world, inside the x hit box, so a living gizmo
    // would be hit. Picking and destroying in one render thread call leaves no frame between them
    // to answer the query.
    Gizmo_pick(g, 40, 36, &onPick);
    SceneAsset_removeFromScene(g, scene);
    SceneAsset_destroy(g);
    return 0;
  });
  forget(g);
  render();
  EXPECT_TRUE(picks().empty());
}

TEST_F(GizmoTest, DestroyingAGizmoReleasesItsEntitiesAndItsModel) {
  TGizmo* g = make(0);
  ASSERT_NE(g, nullptr);
  const EntityId root = g->getEntity();
  // The ids are copied out beforehand because the instances cannot be asked once the gizmo is
  // destroyed.
  std::vector<EntityId> instanceRoots, nodes;
  for (const auto* instance : g->axisInstances()) {
    instanceRoots.push_back(instance->getEntity());
    nodes.insert(nodes.end(), instance->entities().begin(), instance->entities().end());
  }
  ASSERT_EQ(nodes.size(), 9u);
  onRenderThread([&] {
    SceneAsset_removeFromScene(g, scene);
    SceneAsset_destroy(g);
    return 0;
  });
  forget(g);
  auto& manager = utils::EntityManager::get();
  EXPECT_FALSE(manager.isAlive(utils::Entity::import(root)));
  // The model's entities go with the model, which the gizmo releases.
  for (EntityId e : nodes) EXPECT_FALSE(manager.isAlive(utils::Entity::import(e))) << e;
  onRenderThread([&] {
    for (EntityId e : instanceRoots) {
      // For the instance roots the check is on their components: neither a transform nor a
      // renderable may remain.
      EXPECT_FALSE(engine->getTransformManager().hasComponent(utils::Entity::import(e)));
      EXPECT_FALSE(engine->getRenderableManager().hasComponent(utils::Entity::import(e)));
    }
    return 0;
  });
}

TEST_F(GizmoTest, TheTwinCreatesOnTheRenderThreadAndRecordsItsOwner) {
  // The callback captures nothing, so it can reach the promise only because that is static. A
  // fresh one is assigned at each run, as setting a value twice on the same promise throws.
  static std::promise<TGizmo*> made;
  made = std::promise<TGizmo*>();
  Gizmo_createRenderThread(engine, loader, resourceLoader, names, view, material, 1,
                           [](TGizmo* g) { made.set_value(g); });
  auto future = made.get_future();
  // The wait is bounded so that a callback that does not come fails the test instead of hanging
  // it. The value may be set before the future is taken, since the promise's shared state keeps
  // it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  TGizmo* g = future.get();
  ASSERT_NE(g, nullptr);
  // This gizmo did not come from make, so it is recorded by hand for TearDown.
  gizmos.push_back(g);
  EXPECT_EQ(rendering::threadForObject(g), thread);
}

TEST(GizmoModels, HandlesHaveTheSizesTheyAreDrawnWith) {
  // The expected corners of a mesh's bounding box, in the model's own space, where the handle
  // points along z before an axis turns it.
  struct Part {
    int32_t type;
    const char* mesh;
    float3 lo, hi;
  };
  const Part parts[] = {
      {0, "Cone", {-0.1f, -0.1f, 0.836f}, {0.1f, 0.1f, 1.0f}},
      {0, "Cylinder", {-0.025f, -0.025f, 0.01f}, {0.025f, 0.025f, 0.83f}},
      {0, "HitTest", {-0.28f, -0.28f, -0.028f}, {0.28f, 0.28f, 1.05f}},
      {1, "Torus", {-1.01f, -1.01f, -0.01f}, {1.01f, 1.01f, 0.01f}},
      {1, "HitTest", {-1.2f, -1.2f, -0.2f}, {1.2f, 1.2f, 0.2f}},
  };
  for (const Part& part : parts) {
    const GizmoModel model = gizmoModel(part.type);
    ASSERT_NE(model.data, nullptr);
    TMeshData mesh{};
    ASSERT_EQ(GltfParser_parseBuffer(model.data, model.size, part.mesh, &mesh), 0) << part.mesh;
    // Mode 4 is a triangle list in glTF, so the indices must come in threes.
    EXPECT_EQ(mesh.primitiveType, 4);
    EXPECT_EQ(mesh.indexCount % 3, 0u);
    // The corners start inverted, so the first vertex replaces both. A mesh without vertices would
    // keep them and fail the comparison.
    float3 lo(1e9f), hi(-1e9f);
    // Positions are packed as x, y, z; the i + 2 bound keeps an incomplete last triple from being
    // read.
    for (uint32_t i = 0; i + 2 < mesh.vertexFloatCount; i += 3) {
      const float3 p{mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]};
      lo = min(lo, p);
      hi = max(hi, p);
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(lo[c], part.lo[c], 1e-3f) << part.mesh << " axis " << c;
      EXPECT_NEAR(hi[c], part.hi[c], 1e-3f) << part.mesh << " axis " << c;
    }
    GltfParser_freeMeshData(&mesh);
  }
  EXPECT_EQ(gizmoModel(2).data, nullptr);
}

TEST(GizmoRotation, UnitAxesAndGeneralAxesAgree) {
  const double angles[] = {0.3, -1.2, 2.9};
  const float3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (double angle : angles) {
    for (const float3& axis : axes) {
      // A scaled axis takes the general path and must give the same rotation.
      const mat4f plain = gizmoAxisRotation(angle, axis);
      const mat4f general = gizmoAxisRotation(angle, axis * 2.0f);
      // Filament's own rotation is the independent reference, so an error shared by both paths
      // would still show.
      const mat4f reference = mat4f::rotation(float(angle), axis);
      for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
          EXPECT_NEAR(plain[c][r], reference[c][r], 1e-6f);
          EXPECT_NEAR(general[c][r], reference[c][r], 1e-6f);
        }
      }
    }
  }
  // A zero axis has no direction to turn about and must give exactly the identity, not NaN from
  // dividing by its length.
  const mat4f degenerate = gizmoAxisRotation(1.0, {0, 0, 0});
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_EQ(degenerate[c][r], c == r ? 1.0f : 0.0f);
  }
}

}  // namespace
