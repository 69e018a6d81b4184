// The AnimationManager_* exports over the in-memory glTF model: its animation
// played, cross-faded and posed through the real glTF animator, its skin's rest
// pose, its morph targets, the refusals for other asset kinds, and the twins.
#include <cmath>
#include <string>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <math/mat4.h>
#include <math/quat.h>

#include "gltf_test_support.h"
#include "scene/animation_component_managers.h"
#include "scene/animation_manager.h"

using namespace corvane;
using namespace corvane::testing;
using filament::math::float3;
using filament::math::mat4f;
using filament::math::quatf;

namespace {

// Frame times handed to update are nanoseconds counted from this nonzero start, so a test second
// of 0.5 becomes 7,500,000,000. Poses depend only on differences between those times. The helper
// rounds instead of truncating, so a product that lands just below a whole nanosecond is not cut
// down by one.
constexpr uint64_t kAnimationManagerStart = 7'000'000'000ull;
uint64_t animationManagerAt(double seconds) { return kAnimationManagerStart + uint64_t(std::llround(seconds * 1e9)); }
constexpr float kPi = 3.14159265358979f;

// Compares element by element, because sines, cosines and quaternion blends do not come back
// bit-exact. The first index is the column, as in mat4f itself. EXPECT is used so that one failure
// reports each differing element, not just the first.
void animationManagerExpectMatNear(const mat4f& actual, const mat4f& expected, float eps = 1e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], eps) << "column " << c << " row " << r;
}

// Turns the 16 floats written by the C-style exports back into a mat4f. With this layout the
// translation sits in elements 12 to 14.
mat4f fromFloats(const float* m) {
  mat4f out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out[c][r] = m[c * 4 + r];  // column-major, as stored
  }
  return out;
}

// Each test starts with a freshly loaded model, its first instance, a manager, the two skin joints
// and the mesh entity. The tests drive the exports with explicit frame times and then read the
// result back from the engine's TransformManager or from the manager's own components. Manager and
// scene calls are run through onRenderThread, and TearDown undoes the setup in reverse order.
class AnimationManagerTest : public GltfEngineFixture {
 protected:
  void SetUp() override {
    GltfEngineFixture::SetUp();
    // Without an engine nothing below can be created; TearDown makes the same check before it
    // touches the manager.
    if (!engine) return;
    asset = load(makeFixtureGlb());
    ASSERT_NE(asset, nullptr);
    onRenderThread([&] {
      manager = AnimationManager_create(engine);
      instance = SceneAsset_getInstance(asset, 0);
      SceneAsset_getBones(instance, 0, joints);
      // The count is asked for first because the second call fills a caller-owned array, which
      // must already have room for each child.
      std::vector<EntityId> entities(size_t(SceneAsset_getChildEntityCount(instance)));
      SceneAsset_getChildEntities(instance, entities.data());
      for (EntityId e : entities) {
        if (nameOf(e) == kFixtureMeshNodeName) cube = e;
      }
    });
    // These checks stand outside the lambda because a fatal assertion inside it would leave only
    // the lambda, and SetUp would carry on with null pointers. They also rely on onRenderThread
    // returning only after the lambda has run.
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(instance, nullptr);
    // Zero is the field's initial value, so it still being there means no child carried the mesh
    // node's name.
    ASSERT_NE(cube, 0);
  }

  void TearDown() override {
    if (engine && manager) {
      onRenderThread([&] {
        // Components go before the asset they drive.
        AnimationManager_removeGltfAnimationComponent(manager, asset);
        AnimationManager_removeBoneAnimationComponent(manager, asset);
        AnimationManager_removeMorphAnimationComponent(manager, cube);
        AnimationManager_destroy(manager);
      });
    }
    // The base class goes last, since the calls above still need the engine and the loaded asset.
    GltfEngineFixture::TearDown();
  }

  // Reads the transform relative to the parent, not the world transform, so a joint's expected
  // pose can be written without including its parents.
  mat4f local(EntityId e) {
    auto& tm = engine->getTransformManager();
    return tm.getTransform(tm.getInstance(utils::Entity::import(e)));
  }
  // Bone1 rests half a unit up; the animation turns it about z.
  mat4f bone1At(float radians) {
    // With the translation on the left, the joint turns about its own origin and its offset stays
    // (0, 0.5, 0) at any angle. In the other order the offset would swing round with the rotation.
    return mat4f::translation(float3(0, 0.5f, 0)) * mat4f::rotation(radians, float3(0, 0, 1));
  }

  // A geometry asset: one triangle over buffers the asset takes over.
  TSceneAsset* geometryAsset() {
    // The arrays are static because Filament reads buffer data later on its driver thread and does
    // not copy it when setBufferAt or setBuffer is called. Stack arrays could be gone by then.
    static const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const uint16_t indices[3] = {0, 1, 2};
    auto* vb = filament::VertexBuffer::Builder()
                   .vertexCount(3)
                   .bufferCount(1)
                   .attribute(filament::VertexAttribute::POSITION, 0,
                              filament::VertexBuffer::AttributeType::FLOAT3)
                   .build(*engine);
    vb->setBufferAt(*engine, 0, {positions, sizeof(positions)});
    auto* ib = filament::IndexBuffer::Builder()
                   .indexCount(3)
                   .bufferType(filament::IndexBuffer::IndexType::USHORT)
                   .build(*engine);
    ib->setBuffer(*engine, {indices, sizeof(indices)});
    // Read as centre and half extent, the box runs from 0 to 1 in x and y and is flat in z, which
    // just encloses the triangle.
    return SceneAsset_createFromBuffers(engine, vb, ib, nullptr, 0, 4,
                                        Aabb3{0.5f, 0.5f, 0, 0.5f, 0.5f, 0});
  }

  // Looks the component up by the instance's root entity, even in tests that passed the asset to
  // the export, so it also shows that both handles lead to the same component. The result is null
  // while no component exists; call it again after an add or remove instead of keeping the
  // pointer.
  animation::GltfAnimationComponent* gltfComponent() {
    return manager->gltfAnimations().component(utils::Entity::import(SceneAsset_getEntity(instance)));
  }

  TSceneAsset* asset = nullptr;
  // Instance 0 of the asset. Most exports used here take either handle, but getInverseBindMatrix
  // answers only for an instance.
  TSceneAsset* instance = nullptr;
  TAnimationManager* manager = nullptr;
  // In skin order: index 0 is Bone0, with an identity rest pose, and index 1 is Bone1, the joint
  // the animation turns.
  EntityId joints[2] = {};
  EntityId cube = 0;
};

TEST_F(AnimationManagerTest, QueriesReadTheAnimationsAndMorphTargetsOfTheModel) {
  onRenderThread([&] {
    // Asset and instance must give the same answers, so each query runs once with either handle.
    for (TSceneAsset* a : {asset, instance}) {
      EXPECT_EQ(AnimationManager_getGltfAnimationCount(manager, a), 1);
      EXPECT_FLOAT_EQ(AnimationManager_getGltfAnimationDuration(manager, a, 0),
                      kFixtureAnimationDuration);
      char name[64] = {};
      AnimationManager_getGltfAnimationName(manager, a, name, 0);
      EXPECT_STREQ(name, kFixtureAnimationName);
      EXPECT_EQ(AnimationManager_getMorphTargetNameCount(manager, a, cube), 2);
      for (int32_t i = 0; i < 2; ++i) {
        AnimationManager_getMorphTargetName(manager, a, cube, name, i);
        EXPECT_STREQ(name, kFixtureMorphTargetNames[i]);
      }
    }
    // An index the model does not have.
    char name[64] = {};
    // A bad index still writes to the name buffer: the caller gets an error text there, while the
    // duration query signals the same mistake with -1.
    AnimationManager_getGltfAnimationName(manager, asset, name, 1);
    EXPECT_STREQ(name, "FILAMENT_ERROR_NOT_FOUND");
    EXPECT_FLOAT_EQ(AnimationManager_getGltfAnimationDuration(manager, asset, 1), -1.0f);
    // A node without a mesh has no morph targets.
    EXPECT_EQ(AnimationManager_getMorphTargetNameCount(manager, asset, joints[0]), 0);
  });
}

TEST_F(AnimationManagerTest, PlayingPosesTheJointThroughTheAnimatorUntilTheEnd) {
  onRenderThread([&] {
    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, asset, 0, false, false, false, 0.0f,
                                                   0.0f, 1.0f));
    // Play takes no time argument, so the first update after it marks the animation's start. That
    // is why a clock already at 7 s gives angle 0 here.
    AnimationManager_update(manager, animationManagerAt(0));
    animationManagerExpectMatNear(local(joints[1]), bone1At(0.0f));
    // The animation turns a quarter circle in one second, so 0.5 s gives 45 degrees.
    AnimationManager_update(manager, animationManagerAt(0.5));
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 4));
    AnimationManager_update(manager, animationManagerAt(1.0));
    // The last update poses the end and drops the record; the pose stays.
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 2));
    ASSERT_NE(gltfComponent(), nullptr);
    // Only the playback record goes at the end; the component itself stays attached and can take
    // another request.
    EXPECT_TRUE(gltfComponent()->animations.empty());
    // With no record left, a later update has nothing to write, so the joint must keep its final
    // 90 degrees and not fall back to rest.
    AnimationManager_update(manager, animationManagerAt(1.5));
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 2));
  });
}

TEST_F(AnimationManagerTest, ReplacingTheAnimationCrossFadesFromTheRunningOne) {
  onRenderThread([&] {
    AnimationManager_playGltfAnimation(manager, asset, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    AnimationManager_update(manager, animationManagerAt(0));
    AnimationManager_update(manager, animationManagerAt(0.5));
    // The same animation again from its start, faded in over 0.5 s.
    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, asset, 0, true, false, true, 0.5f,
                                                   0.0f, 1.0f));
    ASSERT_NE(gltfComponent(), nullptr);
    // The displaced animation moves into fadeFrom, which keeps it running during the fade. An
    // index of -1 there means no fade is in progress.
    EXPECT_EQ(gltfComponent()->fadeFrom.animationIndex, 0);
    // Using the same frame time as before puts the fade at weight 0: the new animation is at 0 s,
    // and the old one still shows its 45 degrees at 0.5 s.
    AnimationManager_update(manager, animationManagerAt(0.5));
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 4), 1e-4f);  // the older pose alone
    AnimationManager_update(manager, animationManagerAt(0.75));
    // Half of each: the new one at 0.25 s (22.5 degrees), the old at 0.75 s (67.5).
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 4), 1e-4f);
    // The fade ran from 0.5 s to 1.0 s, so it is over. The new animation is 1.1 - 0.5 = 0.6 s in,
    // which is 54 degrees.
    AnimationManager_update(manager, animationManagerAt(1.1));
    animationManagerExpectMatNear(local(joints[1]), bone1At(0.6f * kPi / 2), 1e-4f);  // the new one alone
    EXPECT_EQ(gltfComponent()->fadeFrom.animationIndex, -1);
  });
}

TEST_F(AnimationManagerTest, SettingATimePosesWithoutARecord) {
  onRenderThread([&] {
    // The pose is written during the call itself, with no update needed: 0.25 s gives 22.5
    // degrees. No component is created, so later updates have nothing to continue from.
    EXPECT_TRUE(AnimationManager_setGltfAnimationTime(manager, instance, 0, 0.25f));
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 8));
    EXPECT_EQ(gltfComponent(), nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AnimationManager_setGltfAnimationTime(manager, instance, 3, 0.25f));
    ::testing::internal::GetCapturedStdout();
  });
}

TEST_F(AnimationManagerTest, PlayRequestsThatStartNothing) {
  onRenderThread([&] {
    ::testing::internal::CaptureStdout();
    // A true result does not mean that something started. A negative index and a cross-fade
    // without replaceActive are both reported on stdout and still return true; only the index the
    // model lacks returns false.
    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, asset, -1, false, false, false, 0.0f,
                                                   0.0f, 1.0f));
    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, asset, 0, false, false, false, 0.3f,
                                                   0.0f, 1.0f));
    EXPECT_FALSE(AnimationManager_playGltfAnimation(manager, asset, 1, false, false, false, 0.0f,
                                                    0.0f, 1.0f));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: glTF animation index must be greater than zero.\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: crossfade only supported when replaceActive is true.\n"));
    ASSERT_NE(gltfComponent(), nullptr);  // added before the request was looked at
    EXPECT_TRUE(gltfComponent()->animations.empty());

    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, asset, 0, false, false, false, 0.0f,
                                                   0.0f, 1.0f));
    // Index 0 is already playing, so this request, made through the instance, must not add a
    // second record beside the first.
    EXPECT_TRUE(AnimationManager_playGltfAnimation(manager, instance, 0, true, false, false, 0.0f,
                                                   0.0f, 1.0f));
    EXPECT_EQ(gltfComponent()->animations.size(), 1u);
    EXPECT_TRUE(AnimationManager_stopGltfAnimation(manager, asset, 0));
    EXPECT_TRUE(gltfComponent()->animations.empty());
    // Removal succeeds here, and TearDown will try it again on the missing component; it ignores
    // the result.
    EXPECT_TRUE(AnimationManager_removeGltfAnimationComponent(manager, asset));
    EXPECT_EQ(gltfComponent(), nullptr);
  });
}

TEST_F(AnimationManagerTest, OtherAssetKindsGetTheFailureResults) {
  onRenderThread([&] {
    TSceneAsset* geometry = geometryAsset();
    ASSERT_NE(geometry, nullptr);
    const EntityId entity = SceneAsset_getEntity(geometry);
    // A valid identity frame, so that the refusal below can only come from the asset kind and not
    // from the data.
    float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float untouched[32];
    // A marker value that none of the exports would write by chance; any other value afterwards
    // shows that a refused call wrote to the caller's buffer. The 32 floats are enough for two
    // matrices, so lack of room is not what stops the write.
    for (float& f : untouched) f = 42.0f;
    char name[64] = {};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AnimationManager_addGltfAnimationComponent(manager, geometry));
    EXPECT_FALSE(AnimationManager_removeGltfAnimationComponent(manager, geometry));
    EXPECT_FALSE(AnimationManager_addBoneAnimationComponent(manager, geometry));
    EXPECT_FALSE(AnimationManager_removeBoneAnimationComponent(manager, geometry));
    EXPECT_FALSE(AnimationManager_playGltfAnimation(manager, geometry, 0, false, false, false, 0, 0, 1));
    EXPECT_FALSE(AnimationManager_stopGltfAnimation(manager, geometry, 0));
    EXPECT_FALSE(AnimationManager_setGltfAnimationTime(manager, geometry, 0, 0.5f));
    EXPECT_EQ(AnimationManager_getGltfAnimationCount(manager, geometry), -1);
    EXPECT_FLOAT_EQ(AnimationManager_getGltfAnimationDuration(manager, geometry, 0), -1.0f);
    AnimationManager_getGltfAnimationName(manager, geometry, name, 0);
    // Here -1 means the wrong kind of asset, whereas a glTF node without a mesh gives 0. Callers
    // can tell the two apart.
    EXPECT_EQ(AnimationManager_getMorphTargetNameCount(manager, geometry, entity), -1);
    EXPECT_FALSE(AnimationManager_addBoneAnimation(manager, geometry, 0, 0, frame, 1, 100, 0, 0, 1, false));
    AnimationManager_getInverseBindMatrix(manager, geometry, 0, 0, untouched);
    AnimationManager_getRestLocalTransforms(manager, geometry, 0, untouched, 2);
    AnimationManager_resetToRestPose(manager, geometry);
    EXPECT_FALSE(AnimationManager_updateBoneMatrices(manager, geometry));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(name, "FILAMENT_ERROR_NOT_FOUND");
    EXPECT_THAT(out, ::testing::HasSubstr("Incorrect asset type, gltf expected\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("Error - incorrect asset type, cannot reset to reset pose\n"));
    // Matched as a pattern because the message contains a source line number, which shifts with
    // edits to that file.
    EXPECT_THAT(out, ::testing::ContainsRegex(
                         "Error: animation_manager_exports.cpp:[0-9]+ AnimationManager_getInverseBindMatrix "
                         "can only be called with an GltfSceneAssetInstance\n"));
    for (float f : untouched) EXPECT_EQ(f, 42.0f);
    // The refused add calls must not leave empty components behind.
    EXPECT_EQ(manager->gltfAnimations().getComponentCount(), 0u);
    EXPECT_EQ(manager->boneAnimations().getComponentCount(), 0u);
    // The fixture does not know about this asset, so the test destroys it itself, while the engine
    // is still there.
    SceneAsset_destroy(geometry);
  });
}

TEST_F(AnimationManagerTest, RestTransformsComeFromTheSkinAndResetRestoresThem) {
  onRenderThread([&] {
    float ibm[16] = {};
    // Bone1 rests at y = 0.5, so the matrix that takes the mesh back into its space moves by -0.5.
    AnimationManager_getInverseBindMatrix(manager, instance, 0, 1, ibm);
    animationManagerExpectMatNear(fromFloats(ibm), mat4f::translation(float3(0, -0.5f, 0)));
    ::testing::internal::CaptureStdout();
    // Only element 0 gets the marker 5, the rest are zero; that one element is what the check
    // after the two refused calls looks at.
    float untouched[16] = {5};
    AnimationManager_getInverseBindMatrix(manager, asset, 0, 1, untouched);  // not an instance
    AnimationManager_getInverseBindMatrix(manager, instance, 0, 2, untouched);  // no such joint
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(untouched[0], 5.0f);

    float rest[32] = {};
    // Two matrices of 16 floats are written one after the other in joint order, so Bone1's begins
    // at rest + 16.
    AnimationManager_getRestLocalTransforms(manager, instance, 0, rest, 2);
    animationManagerExpectMatNear(fromFloats(rest), mat4f());
    animationManagerExpectMatNear(fromFloats(rest + 16), mat4f::translation(float3(0, 0.5f, 0)));

    float kept[16];
    for (float& f : kept) f = 9.0f;
    ::testing::internal::CaptureStdout();
    // Room for one of two bones is refused outright: nothing is written, not even the first
    // matrix.
    AnimationManager_getRestLocalTransforms(manager, instance, 0, kept, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error - 2 bone transforms available but you only specified 1.\n");
    for (float f : kept) EXPECT_EQ(f, 9.0f);

    // A track moves Bone1 away; resetting brings both joints back.
    const mat4f away = mat4f::translation(float3(1, 2, 3));
    // One frame lasting 1000 ms at full weight, so at 0.1 s the track is still running and
    // replaces the joint's pose completely.
    ASSERT_TRUE(AnimationManager_addBoneAnimation(manager, asset, 0, 1, &away[0][0], 1, 1000.0f,
                                                  0.0f, 0.0f, 1.0f, false));
    AnimationManager_update(manager, animationManagerAt(0));
    AnimationManager_update(manager, animationManagerAt(0.1));
    animationManagerExpectMatNear(local(joints[1]), away);
    // The joints are read straight after this call with no update in between, so the reset itself
    // has to write the local transforms.
    AnimationManager_resetToRestPose(manager, asset);
    animationManagerExpectMatNear(local(joints[0]), mat4f());
    animationManagerExpectMatNear(local(joints[1]), mat4f::translation(float3(0, 0.5f, 0)));
    EXPECT_TRUE(AnimationManager_updateBoneMatrices(manager, asset));
  });
}

TEST_F(AnimationManagerTest, BoneTracksBlendWithWhatTheGltfAnimationWroteThatFrame) {
  onRenderThread([&] {
    AnimationManager_playGltfAnimation(manager, asset, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    // Half weight toward a pose of Bone1 without rotation.
    const mat4f still = mat4f::translation(float3(0, 0.5f, 0));
    // The single frame lasts 10 s, so the track is still active at 0.5 s. The weight of 0.5 makes
    // it blend with the current pose instead of replacing it.
    ASSERT_TRUE(AnimationManager_addBoneAnimation(manager, asset, 0, 1, &still[0][0], 1, 10000.0f,
                                                  0.0f, 0.0f, 0.5f, false));
    AnimationManager_update(manager, animationManagerAt(0));
    // The glTF animation has to be applied before the bone tracks. It writes 45 degrees and the
    // track pulls that halfway to 0, giving 22.5; in the reverse order the animation would
    // overwrite the track and 45 would remain.
    AnimationManager_update(manager, animationManagerAt(0.5));
    // The animation wrote 45 degrees; the track then took half of the way back.
    animationManagerExpectMatNear(local(joints[1]), bone1At(kPi / 8), 1e-4f);
  });
}

TEST_F(AnimationManagerTest, MorphExportsCheckTheirTablesAndRenderables) {
  onRenderThread([&] {
    // One row per frame, one column per target: frame 0 is 0.2 and 0.4, frame 1 is 0.6 and 0.8.
    const float table[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const uint32_t targets[2] = {0, 1};
    ::testing::internal::CaptureStdout();
    // The frame count is 0 here, which is refused with a message even though the table itself
    // holds data.
    EXPECT_FALSE(AnimationManager_setMorphAnimation(manager, cube, table, targets, 2, 0, 100.0f));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("at least one frame"));
    EXPECT_TRUE(AnimationManager_setMorphAnimation(manager, cube, table, targets, 2, 2, 100.0f));
    AnimationManager_update(manager, animationManagerAt(0));
    // At 100 ms per frame, 0.15 s is 1.5 frames in, which selects frame 1. The weights are that
    // row exactly, with no blending between frames, and the two slots without a target stay 0.
    AnimationManager_update(manager, animationManagerAt(0.15));
    EXPECT_EQ(manager->morphTargetWeights(utils::Entity::import(cube)),
              filament::math::float4(0.6f, 0.8f, 0.0f, 0.0f));
    EXPECT_TRUE(AnimationManager_clearMorphAnimation(manager, cube));
    // Clearing drops the records but keeps the component, so the pointer can be followed here.
    EXPECT_TRUE(manager->morphAnimations().component(utils::Entity::import(cube))->animations.empty());

    const float weights[2] = {0.25f, 0.5f};
    EXPECT_TRUE(AnimationManager_setMorphTargetWeights(manager, cube, weights, 2));
    EXPECT_EQ(manager->morphTargetWeights(utils::Entity::import(cube)),
              filament::math::float4(0.25f, 0.5f, 0.0f, 0.0f));
    // Bone0 draws nothing, so it has no weights to set.
    EXPECT_FALSE(AnimationManager_setMorphTargetWeights(manager, joints[0], weights, 2));
  });
}

TEST_F(AnimationManagerTest, TwinsRunOnTheEnginesThreadAndCallBack) {
  // The callbacks are lambdas without captures, so they can reach test state only through statics.
  // Both are set again on each run because the object sink points to is local to the test.
  static Completions* sink;
  static TAnimationManager* made;
  Completions done;
  sink = &done;
  made = nullptr;
  AnimationManager_createRenderThread(engine, [](TAnimationManager* m) {
    made = m;
    sink->add(m ? 1 : 0);
  });
  // The manager pointer arrives through the callback, so nothing may use it before this wait ends.
  // The callback stores made before it signals.
  ASSERT_TRUE(done.waitFor(1));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(rendering::registeredOwner(made), thread);

  // This local array stays in scope until the final wait, so it outlives the queued call that
  // reads it.
  const float weights[1] = {0.75f};
  AnimationManager_setMorphTargetWeightsRenderThread(made, cube, weights, 1,
                                                     [](bool ok) { sink->add(ok ? 2 : -2); });
  // The request id is unsigned but the callback takes a signed one, so 4294967295 comes back as -1
  // with the same 32 bits.
  AnimationManager_updateRenderThread(made, animationManagerAt(1), 4294967295u, [](int32_t id) { sink->add(id); });
  AnimationManager_destroyRenderThread(made, 9, [](int32_t id) { sink->add(id); });
  ASSERT_TRUE(done.waitFor(4));
  // The order matters as much as the values: 1 for creation, 2 for the weights being set, -1 for
  // the update, 9 for the destroy. Calls queued one after another must complete in that order, or
  // the destroy could overtake work on the same manager.
  EXPECT_EQ(done.values, (std::vector<int64_t>{1, 2, -1, 9}));
}

}  // namespace
