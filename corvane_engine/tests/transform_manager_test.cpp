// Transform components, hierarchy, local and world transforms, re-parenting with
// preserved scale and the unit-cube fit.
#include <cmath>

#include "engine_test_support.h"
#include <gltfio/AssetLoader.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>

#include "c_api/api_types.h"
#include "scene/gltf_document.h"
#include "scene/scene_asset.h"

namespace {

using namespace corvane::testing;
using ::testing::HasSubstr;

// Storage is col[column][row]; on the diagonal both indices are equal.
double4x4 transformManagerIdentity() {
  double4x4 m{};
  for (int i = 0; i < 4; ++i) m.col[i][i] = 1.0;
  return m;
}

// Builds the matrix column by column: the first three columns are the images of the x, y and z
// axes, the fourth is the translation. The turn replaces the x and y columns instead of
// multiplying matrices, so with scale 2 the x axis maps to (0, 2, 0) and the y axis to (-2, 0, 0).
// The scale is uniform and also applies to z.
double4x4 trs(double tx, double ty, double tz, double scale, bool turnAboutZ = false) {
  double4x4 m{};
  if (turnAboutZ) {  // 90 degrees: x -> y, y -> -x
    m.col[0][1] = scale;
    m.col[1][0] = -scale;
  } else {
    m.col[0][0] = scale;
    m.col[1][1] = scale;
  }
  m.col[2][2] = scale;
  m.col[3][0] = tx;
  m.col[3][1] = ty;
  m.col[3][2] = tz;
  m.col[3][3] = 1.0;
  return m;
}

void expectMatrixNear(const double4x4& actual, const double4x4& expected, double tolerance = 1e-6) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual.col[c][r], expected.col[c][r], tolerance) << "column " << c << " row " << r;
}

// Adds the engine's transform manager to the engine fixture. Changes to entities and components
// mostly go through onRenderThread, while many of the reads are made directly from the test thread
// once that work has returned.
class TransformManagerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Without an engine there is no manager to fetch, so tm stays null.
    if (!engine) return;
    tm = onRenderThread([this] { return Engine_getTransformManager(engine); });
  }

  // Gives a new entity with its component already attached, so it has an identity local transform
  // and no parent.
  EntityId entityWithTransform() {
    return onRenderThread([this] {
      EntityId e = EntityManager_createEntity(entityManager);
      TransformManager_createComponent(tm, e);
      return e;
    });
  }

  // Fetched from the engine and not destroyed by the fixture.
  TTransformManager* tm = nullptr;
};

TEST_F(TransformManagerTest, ComponentsAreCreatedOnceAndRemovedOnce) {
  // Counts are compared with this starting value, not with zero, so components that already exist
  // don't disturb the test.
  const size_t before = TransformManager_getComponentCount(tm);
  const EntityId e = onRenderThread([this] { return EntityManager_createEntity(entityManager); });
  EXPECT_FALSE(TransformManager_hasComponent(tm, e));
  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    TransformManager_createComponent(tm, e);
    // The repeat must be refused with a log line and leave the count at one more than before.
    TransformManager_createComponent(tm, e);
    return 0;
  });
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Entity already has transform component"));
  EXPECT_TRUE(TransformManager_hasComponent(tm, e));
  EXPECT_EQ(TransformManager_getComponentCount(tm), before + 1);
  EXPECT_FALSE(TransformManager_empty(tm));
  expectMatrixNear(TransformManager_getLocalTransform(tm, e), transformManagerIdentity(), 0.0);
  // Entity 0 stands for no parent throughout these functions.
  EXPECT_EQ(TransformManager_getParent(tm, e), 0);

  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    TransformManager_removeComponent(tm, e);
    // The second removal finds nothing to remove; it logs and must not lower the count again.
    TransformManager_removeComponent(tm, e);
    return 0;
  });
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Entity does not have transform component"));
  EXPECT_FALSE(TransformManager_hasComponent(tm, e));
  EXPECT_EQ(TransformManager_getComponentCount(tm), before);
}

TEST_F(TransformManagerTest, TransformsAreStoredInSinglePrecision) {
  const EntityId e = entityWithTransform();
  double4x4 m = trs(0.1, 1.0 / 3.0, 1e-9, 1.0);
  onRenderThread([&] {
    TransformManager_setTransform(tm, e, m);
    return 0;
  });
  const double4x4 back = TransformManager_getLocalTransform(tm, e);
  // 0.1 is rounded to the nearest float, about 0.1000000015, and widened back. The check after
  // this one proves that the double was not kept somewhere.
  EXPECT_EQ(back.col[3][0], double(float(0.1)));
  EXPECT_NE(back.col[3][0], 0.1);
  EXPECT_EQ(back.col[3][1], double(float(1.0 / 3.0)));
  EXPECT_EQ(back.col[3][2], double(float(1e-9)));
}

TEST_F(TransformManagerTest, AnEntityWithoutComponentReadsAsZerosAndIgnoresWrites) {
  const EntityId bare = onRenderThread([this] { return EntityManager_createEntity(entityManager); });
  ::testing::internal::CaptureStdout();
  const double4x4 local = TransformManager_getLocalTransform(tm, bare);
  const double4x4 world = TransformManager_getWorldTransform(tm, bare);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // The answer for a missing component is all zeros, the bottom right element included, so it
  // can't be mistaken for the identity of a fresh component.
  expectMatrixNear(local, double4x4{}, 0.0);
  expectMatrixNear(world, double4x4{}, 0.0);
  EXPECT_THAT(log, HasSubstr("Failed to find transform instance"));
  // A write must not create the component as a side effect.
  onRenderThread([&] {
    TransformManager_setTransform(tm, bare, trs(1, 2, 3, 1));
    return 0;
  });
  EXPECT_FALSE(TransformManager_hasComponent(tm, bare));
  EXPECT_EQ(TransformManager_getChildCount(tm, bare), 0u);
  EXPECT_EQ(TransformManager_getAncestor(tm, bare), 0);
}

TEST_F(TransformManagerTest, HierarchyAnswersParentsAncestorsAndChildren) {
  const EntityId root = entityWithTransform();
  const EntityId a = entityWithTransform(), b = entityWithTransform(), c = entityWithTransform();
  const EntityId grandchild = entityWithTransform();
  // The tree is root over a, b and c, with grandchild below a. Root scales by 2 and moves by 1
  // along x, so both its scale and its translation show in the world transform of a.
  onRenderThread([&] {
    for (EntityId child : {a, b, c}) TransformManager_setParent(tm, child, root, false);
    TransformManager_setParent(tm, grandchild, a, false);
    TransformManager_setTransform(tm, root, trs(1, 0, 0, 2));
    TransformManager_setTransform(tm, a, trs(0, 1, 0, 1));
    return 0;
  });
  EXPECT_EQ(TransformManager_getParent(tm, a), root);
  // The ancestor is the topmost entity of the chain, not the direct parent: grandchild answers
  // root and not a. An entity that is itself the top answers 0.
  EXPECT_EQ(TransformManager_getAncestor(tm, root), 0);
  EXPECT_EQ(TransformManager_getAncestor(tm, a), root);
  EXPECT_EQ(TransformManager_getAncestor(tm, grandchild), root);
  EXPECT_EQ(TransformManager_getChildCount(tm, root), 3u);

  EntityId one[3] = {0, 0, 0};
  // The count caps how many ids are written: with 1, the first slot is filled and the second keeps
  // its 0.
  TransformManager_getChildren(tm, root, one, 1);
  EXPECT_NE(one[0], 0);
  EXPECT_EQ(one[1], 0);
  EntityId all[3] = {0, 0, 0};
  // Without a limit the array must have room for each child, here exactly three. The ids are
  // sorted before comparing because the test does not depend on sibling order.
  TransformManager_getChildren(tm, root, all, -1);  // no limit
  std::vector<EntityId> children(all, all + 3);
  std::sort(children.begin(), children.end());
  std::vector<EntityId> expected = {a, b, c};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(children, expected);

  // World = parent world x local: (1,0,0) + 2 * (0,1,0).
  const double4x4 world = TransformManager_getWorldTransform(tm, a);
  EXPECT_NEAR(world.col[3][0], 1.0, 1e-6);
  EXPECT_NEAR(world.col[3][1], 2.0, 1e-6);
  // The parent's scale of 2 reaches the child's axes as well as its position.
  EXPECT_NEAR(world.col[0][0], 2.0, 1e-6);

  onRenderThread([&] {
    TransformManager_setParent(tm, a, 0, false);
    TransformManager_setParent(tm, root, 0, false);  // had no parent: still fine
    return 0;
  });
  // Detaching a takes its subtree along, so grandchild now has a as its topmost ancestor and root
  // is left with b and c.
  EXPECT_EQ(TransformManager_getParent(tm, a), 0);
  EXPECT_EQ(TransformManager_getAncestor(tm, grandchild), a);
  EXPECT_EQ(TransformManager_getChildCount(tm, root), 2u);
}

TEST_F(TransformManagerTest, ReparentingWithInvalidEntitiesLogsWhere) {
  const EntityId valid = entityWithTransform();
  const EntityId bare = onRenderThread([this] { return EntityManager_createEntity(entityManager); });
  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    // The three calls cover a child without a component, a parent without one, and entity 0 as the
    // child. Each is refused with its own message, which names both entities and the side at
    // fault.
    TransformManager_setParent(tm, bare, valid, false);
    TransformManager_setParent(tm, valid, bare, false);
    TransformManager_setParent(tm, 0, valid, true);
    return 0;
  });
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("Error: transform_manager_exports.cpp:"));
  EXPECT_THAT(log, HasSubstr("Cannot parent transform for child entity " + std::to_string(bare) +
                             " to parent " + std::to_string(valid) + ", child instance is not valid"));
  EXPECT_THAT(log, HasSubstr("Cannot parent transform for child entity " + std::to_string(valid) +
                             " to parent " + std::to_string(bare) + ", parent instance is not valid"));
  EXPECT_THAT(log, HasSubstr("child entity 0 to parent"));
  // After the refusals the valid entity, which was the child in the second call, still has no
  // parent.
  EXPECT_EQ(TransformManager_getParent(tm, valid), 0);
}

TEST_F(TransformManagerTest, PreservedScalingDividesOnlyTheChildsScaleByTheParents) {
  const EntityId parent = entityWithTransform();
  const EntityId child = entityWithTransform();
  onRenderThread([&] {
    TransformManager_setTransform(tm, parent, trs(10, 0, 0, 2));
    TransformManager_setTransform(tm, child, trs(3, 4, 5, 1, true));
    TransformManager_setParent(tm, child, parent, true);
    return 0;
  });
  EXPECT_EQ(TransformManager_getParent(tm, child), parent);
  // Child scale 1 over parent scale 2 gives 0.5, so the child keeps its world size. The turn
  // survives, and the translation stays (3, 4, 5) in the parent's space. The child's world
  // position therefore does change, to (10 + 2 * 3, 2 * 4, 2 * 5) = (16, 8, 10).
  expectMatrixNear(TransformManager_getLocalTransform(tm, child), trs(3, 4, 5, 0.5, true));

  // Without preserving, the local transform is untouched.
  const EntityId other = entityWithTransform();
  onRenderThread([&] {
    TransformManager_setTransform(tm, other, trs(1, 1, 1, 1));
    TransformManager_setParent(tm, other, parent, false);
    return 0;
  });
  expectMatrixNear(TransformManager_getLocalTransform(tm, other), trs(1, 1, 1, 1));
}

TEST_F(TransformManagerTest, PreservedScalingUnderAFlattenedParentStaysFinite) {
  const EntityId parent = entityWithTransform();
  const EntityId child = entityWithTransform();
  double4x4 flat = trs(0, 0, 0, 2);
  // Dividing the child's scale by this zero would put an infinity or a NaN into its local matrix.
  flat.col[1][1] = 0.0;  // no extent along y
  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    TransformManager_setTransform(tm, parent, flat);
    TransformManager_setTransform(tm, child, trs(1, 2, 3, 1));
    TransformManager_setParent(tm, child, parent, true);
    return 0;
  });
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("has no scale on axis"));
  const double4x4 local = TransformManager_getLocalTransform(tm, child);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(local.col[c][r])) << c << "," << r;
  // The translation is kept on the flattened axis too, and the child is still attached to its
  // parent despite the logged message.
  EXPECT_NEAR(local.col[3][1], 2.0, 1e-6);
  EXPECT_EQ(TransformManager_getParent(tm, child), parent);
}

TEST_F(TransformManagerTest, UnitCubeFitScalesTheLargestHalfExtentToOne) {
  const EntityId e = entityWithTransform();
  ASSERT_TRUE(onRenderThread([&] {
    // The box has centre (1, 2, 3) and half extents (2, 4, 1). The largest, 4, gives scale 1/4,
    // and the translation is the negated centre times that scale: (-0.25, -0.5, -0.75). The fitted
    // half extents are then (0.5, 1, 0.25) around the origin.
    return TransformManager_transformToUnitCube(tm, e, Aabb3{1, 2, 3, 2, 4, 1});
  }));
  double4x4 expected = trs(-0.25, -0.5, -0.75, 0.25);
  expectMatrixNear(TransformManager_getLocalTransform(tm, e), expected);
}

TEST_F(TransformManagerTest, UnitCubeFitRefusesBoxesWithoutExtent) {
  const EntityId e = entityWithTransform();
  onRenderThread([&] {
    // Starting from a transform other than identity makes it visible if a refused fit resets or
    // overwrites it.
    TransformManager_setTransform(tm, e, trs(7, 0, 0, 1));
    return 0;
  });
  const float nan = std::nanf("");
  // Zero, negative and NaN half extents are followed by a NaN centre with good extents. NaN needs
  // its own cases because ordinary comparisons with it are false, so a test such as extent <= 0
  // would let it through.
  const Aabb3 boxes[] = {{1, 2, 3, 0, 0, 0}, {0, 0, 0, -1, -2, -3}, {0, 0, 0, nan, nan, nan},
                         {nan, 0, 0, 1, 1, 1}};
  for (const Aabb3& box : boxes) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(onRenderThread([&] { return TransformManager_transformToUnitCube(tm, e, box); }));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Cannot fit a box without extent"));
    expectMatrixNear(TransformManager_getLocalTransform(tm, e), trs(7, 0, 0, 1), 0.0);
  }
  const EntityId bare = onRenderThread([this] { return EntityManager_createEntity(entityManager); });
  ::testing::internal::CaptureStdout();
  // The box is a good one here, so the missing component is the only reason to refuse.
  EXPECT_FALSE(TransformManager_transformToUnitCube(tm, bare, Aabb3{0, 0, 0, 1, 1, 1}));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Failed to find valid transform for instance"));
}

TEST_F(TransformManagerTest, TransactionsDeferWorldTransformsUntilCommitted) {
  const EntityId parent = entityWithTransform();
  const EntityId child = entityWithTransform();
  const double world = onRenderThread([&] {
    TransformManager_setParent(tm, child, parent, false);
    TransformManager_openLocalTransformTransaction(tm);
    TransformManager_setTransform(tm, parent, trs(5, 0, 0, 1));
    TransformManager_commitLocalTransformTransaction(tm);
    // The read comes after the commit, when the parent's new position must have reached the child:
    // 5 from the parent plus 0 from the child's identity transform. Inside an open transaction
    // world transforms can't be relied on.
    return TransformManager_getWorldTransform(tm, child).col[3][0];
  });
  EXPECT_NEAR(world, 5.0, 1e-6);
}

TEST_F(TransformManagerTest, TheSetTransformTwinAppliesOnTheRenderThreadAndCallsBack) {
  const EntityId e = entityWithTransform();
  // The callback is a lambda without captures, so it finds the local Completions through this
  // static pointer. The wait below keeps that local alive until the callback has run.
  static Completions* sink;
  Completions done;
  sink = &done;
  TransformManager_setTransformRenderThread(tm, e, trs(4, 5, 6, 1), 42,
                                            [](int32_t id) { sink->add(id); });
  // Waiting comes first: it guarantees a value to index, and it means that the transform read
  // afterwards is the one already applied on the render thread.
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 42);
  EXPECT_NEAR(TransformManager_getLocalTransform(tm, e).col[3][2], 6.0, 1e-6);
}

}  // namespace
