// The per-frame update of glTF, morph and bone animations, driven with explicit
// frame times over plain entities of a real engine. The glTF animator is stood in
// for by a target that records what it is asked to apply and poses one node, so
// the times and blends the update asks for can be read exactly.
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <math/mat4.h>
#include <utils/EntityManager.h>

#include "engine_test_support.h"
#include "scene/animation_component_managers.h"
#include "scene/animation_manager.h"

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::animation;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;
using filament::math::quatf;

namespace {

constexpr uint64_t kStart = 5'000'000'000ull;  // frame times start away from 0
// Rounds to the nearest nanosecond, so a decimal such as 0.099 that has no exact double does not
// fall one short. at(0.05) is 5,050,000,000.
uint64_t at(double seconds) { return kStart + uint64_t(std::llround(seconds * 1e9)); }

// Matrices are indexed column first, so a translation sits in column 3. The tolerance is absolute
// for each element, and every differing element is reported, not just the first.
void expectMatNear(const mat4f& actual, const mat4f& expected, float eps = 1e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], eps) << "column " << c << " row " << r;
}

mat4f rotationZ(float radians) { return mat4f::rotation(radians, float3(0, 0, 1)); }

// A glTF instance stand-in: records every applied (animation, time) and, when given
// a pose function, writes the pose of node 0 through the engine's transform manager.
struct RecordingTarget : AnimationTarget {
  filament::TransformManager* tm = nullptr;
  utils::Entity rootEntity;
  std::vector<utils::Entity> nodes;
  // Its length is also the animation count, so an empty vector makes a target with no glTF
  // animations, as the bone tests use.
  std::vector<float> durations;
  std::function<mat4f(size_t, float)> pose;
  // In call order, which lets tests check which animation was applied last and therefore left its
  // pose on the node.
  std::vector<std::pair<size_t, float>> applied;
  int boneUpdates = 0;
  // Indexed by skin, then by joint; skinInverseBinds has to use the same order, as the two are
  // matched by index.
  std::vector<std::vector<utils::Entity>> skinJoints;
  std::vector<std::vector<mat4f>> skinInverseBinds;

  utils::Entity root() const override { return rootEntity; }
  std::span<const utils::Entity> entities() const override { return nodes; }
  size_t animationCount() const override { return durations.size(); }
  float animationDuration(size_t i) const override { return durations.at(i); }
  const char* animationName(size_t) const override { return "recorded"; }
  // The call is recorded even when no pose function is set, so tests that only check times can
  // leave `pose` empty.
  void applyAnimation(size_t i, float t) override {
    applied.emplace_back(i, t);
    if (pose && tm && !nodes.empty()) tm->setTransform(tm->getInstance(nodes[0]), pose(i, t));
  }
  void updateBoneMatrices() override { ++boneUpdates; }
  size_t skinCount() const override { return skinJoints.size(); }
  std::span<const utils::Entity> joints(size_t s) const override {
    return s < skinJoints.size() ? std::span<const utils::Entity>(skinJoints[s])
                                 : std::span<const utils::Entity>();
  }
  std::span<const mat4f> inverseBindMatrices(size_t s) const override {
    return s < skinInverseBinds.size() ? std::span<const mat4f>(skinInverseBinds[s])
                                       : std::span<const mat4f>();
  }
};

// Creates the manager and the entities on the render thread and destroys them there. Entities and
// buffers made by the helpers are collected in vectors and released in TearDown, so a test need
// not clean them up itself.
class AnimationComponentsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Without an engine there is nothing to build; TearDown makes the same check before it touches
    // `tm`.
    if (!engine) return;
    onRenderThread([&] {
      manager = std::make_unique<AnimationManager>(engine);
      tm = &engine->getTransformManager();
    });
  }
  void TearDown() override {
    if (engine) {
      onRenderThread([&] {
        // The manager goes first, while the entities its components refer to still exist. The
        // renderables then go before the vertex and index buffers they use.
        manager.reset();
        auto& em = utils::EntityManager::get();
        for (utils::Entity e : made) {
          engine->getRenderableManager().destroy(e);
          tm->destroy(e);
          em.destroy(e);
        }
        for (auto* vb : vertexBuffers) engine->destroy(vb);
        for (auto* ib : indexBuffers) engine->destroy(ib);
      });
    }
    EngineFixture::TearDown();
  }

  // An entity with a transform component, optionally under a parent.
  utils::Entity node(utils::Entity parent = {}) {
    utils::Entity e = utils::EntityManager::get().create();
    made.push_back(e);
    // A default Instance means no parent, which makes the entity a root of the transform tree.
    tm->create(e, parent ? tm->getInstance(parent) : filament::TransformManager::Instance{});
    return e;
  }

  // Builds a root with one child. The child is nodes[0], the node that `pose` moves; the root is
  // the entity under which the manager files the target's components.
  std::shared_ptr<RecordingTarget> target(std::vector<float> durations) {
    auto t = std::make_shared<RecordingTarget>();
    t->tm = tm;
    t->rootEntity = node();
    t->nodes.push_back(node(t->rootEntity));
    t->durations = std::move(durations);
    return t;
  }

  // A one-triangle renderable that takes morph weights.
  utils::Entity morphRenderable() {
    // Static because the buffer descriptors below carry only a pointer, with no copy and no
    // release callback, and the driver thread may read the memory after this function has
    // returned.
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
    vertexBuffers.push_back(vb);
    indexBuffers.push_back(ib);
    utils::Entity e = utils::EntityManager::get().create();
    made.push_back(e);
    // morphing(true) is needed for the weights that the morph tests write and read back. The
    // entity is never added to a scene, so nothing is drawn.
    filament::RenderableManager::Builder(1)
        .boundingBox({{0, 0, 0}, {1, 1, 1}})
        .geometry(0, filament::RenderableManager::PrimitiveType::TRIANGLES, vb, ib)
        .morphing(true)
        .build(*engine, e);
    return e;
  }

  // The transform relative to the parent, not the world transform. The checks compare this because
  // poses are written as local transforms.
  mat4f local(utils::Entity e) { return tm->getTransform(tm->getInstance(e)); }

  std::unique_ptr<AnimationManager> manager;
  filament::TransformManager* tm = nullptr;
  std::vector<utils::Entity> made;
  std::vector<filament::VertexBuffer*> vertexBuffers;
  std::vector<filament::IndexBuffer*> indexBuffers;
};

// ---- pose maths ----

TEST(PoseMaths, DecompositionSplitsAffineTransforms) {
  const quatf turn = quatf::fromAxisAngle(float3(0.3f, 1.0f, -0.2f), 1.1f);
  // In the mirrored row, half a turn about x gives diag(1, -1, -1), and scaling that by -1 on all
  // axes gives diag(-1, 1, 1), the input matrix. That is why the expected quaternion has w = 0 and
  // x = 1.
  struct Case {
    const char* name;
    mat4f m;
    float3 translation;
    quatf rotation;
    float3 scale;
  } cases[] = {
      {"identity", mat4f(), float3(0), quatf(1.0f), float3(1)},
      {"translate rotate scale",
       mat4f::translation(float3(1, -2, 3)) * mat4f(turn) * mat4f::scaling(float3(2, 3, 0.5f)),
       float3(1, -2, 3), turn, float3(2, 3, 0.5f)},
      // One mirrored axis: the determinant is negative and all three scales flip.
      {"mirrored", mat4f::scaling(float3(-1, 1, 1)), float3(0), quatf(0.0f, 1.0f, 0.0f, 0.0f),
       float3(-1, -1, -1)},
      // Singular: no rotation can be recovered, the column lengths are still the scale.
      {"singular", mat4f::translation(float3(4, 5, 6)) * mat4f::scaling(float3(2, 0, 3)),
       float3(4, 5, 6), quatf(1.0f), float3(2, 0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pose p = decompose(c.m);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p.translation[i], c.translation[i], 1e-5f);
      EXPECT_NEAR(p.scale[i], c.scale[i], 1e-5f);
    }
    // q and -q are the same rotation.
    EXPECT_NEAR(std::abs(dot(p.rotation, c.rotation)), 1.0f, 1e-5f);
  }
}

TEST(PoseMaths, ComposeUndoesDecompose) {
  const mat4f m = mat4f::translation(float3(0.5f, 2, -1)) *
                  mat4f(quatf::fromAxisAngle(float3(1, 1, 0), 0.7f)) *
                  mat4f::scaling(float3(1.5f, 0.25f, 2));
  // The matrices are compared rather than the parts, so the sign of the recovered quaternion does
  // not matter.
  expectMatNear(compose(decompose(m)), m);
}

TEST(PoseMaths, SlerpFollowsTheShortArc) {
  const quatf a(1.0f);
  // A turn of 2 radians has w = cos(1), about 0.54, so its dot product with the identity is
  // positive and that of -b is negative. Without allowing for that sign, the last-but-one check
  // would come out on the long arc.
  const quatf b = quatf::fromAxisAngle(float3(0, 0, 1), 2.0f);
  const quatf halfway = quatf::fromAxisAngle(float3(0, 0, 1), 1.0f);
  EXPECT_NEAR(std::abs(dot(animation::slerp(a, b, 0.5f), halfway)), 1.0f, 1e-5f);
  EXPECT_NEAR(std::abs(dot(animation::slerp(a, b, 0.0f), a)), 1.0f, 1e-6f);
  EXPECT_NEAR(std::abs(dot(animation::slerp(a, b, 1.0f), b)), 1.0f, 1e-6f);
  // -b is b: the way from a to -b is the same short arc.
  EXPECT_NEAR(std::abs(dot(animation::slerp(a, -b, 0.5f), halfway)), 1.0f, 1e-5f);
  // Nearly equal quaternions give a unit result, not NaN.
  const quatf c = animation::slerp(a, quatf::fromAxisAngle(float3(0, 1, 0), 1e-7f), 0.5f);
  // At an angle this small the sine in the usual slerp weights is about 0, and dividing by it
  // could give NaN; a NaN length fails this check.
  EXPECT_NEAR(dot(c, c), 1.0f, 1e-6f);
}

// ---- glTF animations ----

TEST_F(AnimationComponentsTest, GltfTimesFollowOffsetSpeedEndAndLoop) {
  // The expected time is (elapsed + offset) * speed: 0.75 s after the start, (0.75 + 0.5) * 2 =
  // 2.5. A loop wraps it at the duration, so 2.5 s in a 2 s animation becomes 0.5. The zero-length
  // loop is there because a remainder by 0 would be NaN.
  struct Case {
    const char* name;
    float duration;
    bool loop;
    float offset;
    float speed;
    double frame;  // seconds after the first update
    float expected;
    bool remains;
  } cases[] = {
      {"offset and speed", 10.0f, false, 0.5f, 2.0f, 0.75, 2.5f, true},
      {"end of a single play", 2.0f, false, 0.0f, 1.0f, 2.0, 2.0f, false},
      {"wrapped loop", 2.0f, true, 0.0f, 1.0f, 2.5, 0.5f, true},
      {"zero-length loop", 0.0f, true, 0.0f, 1.0f, 0.5, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onRenderThread([&] {
      // A fresh target for each case, so the applied list starts empty and the counts below hold.
      auto t = target({c.duration});
      EXPECT_TRUE(manager->playGltfAnimation(t, 0, c.loop, false, false, 0.0f, c.offset, c.speed));
      manager->update(at(0));
      ASSERT_EQ(t->applied.size(), 1u);
      // The first update starts the record at elapsed time 0.
      EXPECT_FLOAT_EQ(t->applied[0].second, c.offset * c.speed);
      manager->update(at(c.frame));
      ASSERT_EQ(t->applied.size(), 2u);
      EXPECT_EQ(t->applied[1].first, 0u);
      // The tolerance lets a finished play sit just under its duration, while the check further
      // down insists that it is strictly under.
      EXPECT_NEAR(t->applied[1].second, c.expected, 1e-5f);
      EXPECT_FALSE(std::isnan(t->applied[1].second));
      // A finished play is posed below its duration, which the animator would wrap to 0.
      if (!c.remains) {
        EXPECT_LT(t->applied[1].second, c.duration);
      }
      auto* component = manager->gltfAnimations().component(t->root());
      ASSERT_NE(component, nullptr);
      // Finishing removes the record but leaves the component in place, with an empty list.
      EXPECT_EQ(component->animations.size(), c.remains ? 1u : 0u);
      // Bone matrices follow every update.
      EXPECT_GE(t->boneUpdates, 2);
      // Takes the component out before the target goes out of scope, so the next case's updates do
      // not reach it.
      manager->removeGltfAnimationComponent(t->root());
    });
  }
}

TEST_F(AnimationComponentsTest, EveryComponentAdvancesNotAllButTheLast) {
  // With one component the first is also the last, so a loop that stops one short updates nothing;
  // with three it would miss only the final one.
  for (size_t count : {1u, 3u}) {
    SCOPED_TRACE(count);
    onRenderThread([&] {
      std::vector<std::shared_ptr<RecordingTarget>> targets;
      std::vector<utils::Entity> renderables;
      std::vector<std::shared_ptr<RecordingTarget>> skinned;
      // Three frames of one target, all at weight 1, so the expected weight does not depend on
      // which frame is reached.
      const float frame[3] = {1.0f, 1.0f, 1.0f};
      const uint32_t index[1] = {0};
      for (size_t i = 0; i < count; ++i) {
        targets.push_back(target({1.0f}));
        manager->playGltfAnimation(targets.back(), 0, true, false, false, 0.0f, 0.0f, 1.0f);
        renderables.push_back(morphRenderable());
        manager->setMorphAnimation(renderables.back(), frame, index, 1, 3, 100.0f);
        auto s = target({});
        s->skinJoints = {{node()}};
        s->skinInverseBinds = {{mat4f()}};
        const mat4f moved = mat4f::translation(float3(1, 0, 0));
        // One frame with no fades and a full step, so a single update after the starting one puts
        // the joint exactly at x = 1.
        manager->addBoneAnimation(s, 0, 0, &moved[0][0], 1, 100.0f, 0.0f, 0.0f, 1.0f, true);
        skinned.push_back(s);
      }
      manager->update(at(0));
      // The first update only starts the morph and bone records. This one, 50 ms later, falls in
      // their first 100 ms frame and writes the values.
      manager->update(at(0.05));
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(targets[i]->applied.size(), 2u) << "glTF component " << i;
        EXPECT_FLOAT_EQ(manager->morphTargetWeights(renderables[i])[0], 1.0f) << "morph " << i;
        EXPECT_NEAR(local(skinned[i]->skinJoints[0][0])[3].x, 1.0f, 1e-6f) << "bone " << i;
      }
      for (auto& t : targets) manager->removeGltfAnimationComponent(t->root());
      for (auto e : renderables) manager->removeMorphAnimationComponent(e);
      for (auto& s : skinned) manager->removeBoneAnimationComponent(s->root());
    });
  }
}

TEST_F(AnimationComponentsTest, NewestRecordIsAppliedFirstSoTheOldestPoseRemains) {
  onRenderThread([&] {
    auto t = target({5.0f, 5.0f});
    // Animation i puts the node at x = i + 1, so the final x tells which was applied last: 1 means
    // animation 0, the older record.
    t->pose = [](size_t i, float) { return mat4f::translation(float3(float(i + 1), 0, 0)); };
    manager->playGltfAnimation(t, 0, false, false, false, 0.0f, 0.0f, 1.0f);
    manager->playGltfAnimation(t, 1, false, false, false, 0.0f, 0.0f, 1.0f);
    manager->update(at(0));
    ASSERT_EQ(t->applied.size(), 2u);
    EXPECT_EQ(t->applied[0].first, 1u);
    EXPECT_EQ(t->applied[1].first, 0u);
    EXPECT_FLOAT_EQ(local(t->nodes[0])[3].x, 1.0f);
  });
}

TEST_F(AnimationComponentsTest, PlayKeepsOneRecordPerIndexAndRefusesWhatItCannotPlay) {
  onRenderThread([&] {
    auto t = target({1.0f, 2.0f});
    EXPECT_TRUE(manager->playGltfAnimation(t, 1, false, false, false, 0.0f, 0.0f, 1.0f));
    // Playing an index that is already running answers true but changes nothing: the new loop
    // flag, offset and speed are dropped.
    EXPECT_TRUE(manager->playGltfAnimation(t, 1, true, false, false, 0.0f, 0.5f, 3.0f));
    auto* c = manager->gltfAnimations().component(t->root());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->animations.size(), 1u);
    EXPECT_FALSE(c->animations[0].loop);  // the running one is unchanged
    EXPECT_FLOAT_EQ(c->animations[0].durationSecs, 2.0f);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager->playGltfAnimation(t, -1, false, false, false, 0.0f, 0.0f, 1.0f));
    // Refused because a fade time is given while the replace flag, the argument before it, is
    // false.
    EXPECT_FALSE(manager->playGltfAnimation(t, 0, false, false, false, 0.3f, 0.0f, 1.0f));
    // Index 2 is the first one past the end, since the target has two durations.
    EXPECT_FALSE(manager->playGltfAnimation(t, 2, false, false, false, 0.0f, 0.0f, 1.0f));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: glTF animation index must be greater than zero.\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: crossfade only supported when replaceActive is true.\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: glTF animation index 2 is out of range (2 animations"));
    c = manager->gltfAnimations().component(t->root());
    EXPECT_EQ(c->animations.size(), 1u);

    // Replacing with nothing else running starts without a cross-fade.
    manager->stopGltfAnimation(t->root(), 1);
    // `c` stays usable after the stop because stopping the last animation empties the list without
    // removing the component.
    EXPECT_TRUE(c->animations.empty());
    EXPECT_TRUE(manager->playGltfAnimation(t, 0, false, false, true, 0.5f, 0.0f, 1.0f));
    // An index of -1 means that no cross-fade is running.
    EXPECT_EQ(c->fadeFrom.animationIndex, -1);
    EXPECT_EQ(c->animations.size(), 1u);
  });
}

TEST_F(AnimationComponentsTest, ReplacingCrossFadesTheTwoPosesOverTheFadeTime) {
  onRenderThread([&] {
    auto t = target({10.0f, 10.0f});
    // Animation 0 holds the node at x = 10, animation 1 at y = 20, both turned about z
    // by different angles so that the rotation is blended too.
    t->pose = [](size_t i, float) {
      return i == 0 ? mat4f::translation(float3(10, 0, 0)) * rotationZ(0.0f)
                    : mat4f::translation(float3(0, 20, 0)) * rotationZ(1.0f);
    };
    manager->playGltfAnimation(t, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    manager->update(at(0));
    manager->update(at(1.0));
    // Animation 0 has been running for one second by now. It moves to `fadeFrom` with its original
    // start time, so it goes on from there during the fade instead of restarting.
    EXPECT_TRUE(manager->playGltfAnimation(t, 1, true, false, true, 0.5f, 0.0f, 1.0f));
    auto* c = manager->gltfAnimations().component(t->root());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fadeFrom.animationIndex, 0);
    EXPECT_EQ(c->fadeFrom.startTimeNanos, at(0));
    ASSERT_EQ(c->animations.size(), 1u);

    // The fade starts at the first update after the replacement, at 1.0 s, so the weight is (frame
    // - 1.0) / 0.5. At 1.5 s it reaches 1 and both animations are still applied; the old one is
    // gone from the next update on.
    struct Step {
      double frame;
      float alpha;  // weight of the new animation; < 0: no cross-fade any more
    } steps[] = {{1.0, 0.0f}, {1.25, 0.5f}, {1.5, 1.0f}, {1.6, -1.0f}};
    for (const Step& s : steps) {
      SCOPED_TRACE(s.frame);
      t->applied.clear();
      manager->update(at(s.frame));
      const mat4f m = local(t->nodes[0]);
      if (s.alpha < 0.0f) {
        ASSERT_EQ(t->applied.size(), 1u);
        EXPECT_EQ(t->applied[0].first, 1u);
        EXPECT_EQ(c->fadeFrom.animationIndex, -1);
        // The pose function ignores its time argument, so 0 serves for any frame.
        expectMatNear(m, t->pose(1, 0.0f));
        continue;
      }
      // The new animation, then the old one at its own elapsed time.
      ASSERT_EQ(t->applied.size(), 2u);
      EXPECT_EQ(t->applied[0].first, 1u);
      EXPECT_NEAR(t->applied[0].second, float(s.frame - 1.0), 1e-5f);
      EXPECT_EQ(t->applied[1].first, 0u);
      EXPECT_NEAR(t->applied[1].second, float(s.frame), 1e-5f);
      const float a = s.alpha;
      // Positions blend linearly and the turn goes from 0 to 1 radian, so the angle equals the
      // weight. At 0.5 the node is at (5, 10, 0), turned by 0.5 radians.
      const mat4f expected = mat4f::translation(float3(10 * (1 - a), 20 * a, 0)) * rotationZ(a);
      expectMatNear(m, expected);
    }
  });
}

TEST_F(AnimationComponentsTest, FadingFromAnAnimationThatNeverStartedRunsItFromTheFadesStart) {
  onRenderThread([&] {
    auto t = target({10.0f, 10.0f});
    manager->playGltfAnimation(t, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    // Animation 0 has no start time yet, because start times are set by an update and none has
    // run.
    manager->playGltfAnimation(t, 1, true, false, true, 0.5f, 0.0f, 1.0f);  // no update between
    manager->update(at(0));
    manager->update(at(0.25));
    ASSERT_EQ(t->applied.size(), 4u);
    // Each update applies the new animation and then the old one, so entry 3 is the old one's
    // second time. It reads 0.25 s, which shows that it started with the first update.
    EXPECT_EQ(t->applied[3].first, 0u);
    EXPECT_NEAR(t->applied[3].second, 0.25f, 1e-6f);
  });
}

TEST_F(AnimationComponentsTest, ZeroLengthCrossFadeEndsAtOnceWithoutNaN) {
  onRenderThread([&] {
    auto t = target({10.0f, 10.0f});
    t->pose = [](size_t i, float) { return mat4f::translation(float3(float(i) * 4, 0, 0)); };
    manager->playGltfAnimation(t, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    manager->update(at(0));
    // Dividing the elapsed time by this fade length would give 0 / 0 at the first update.
    manager->playGltfAnimation(t, 1, true, false, true, 0.0f, 0.0f, 1.0f);
    t->applied.clear();
    manager->update(at(0.5));
    // The old animation is not applied even once, and the node goes straight to animation 1's pose
    // at x = 4.
    ASSERT_EQ(t->applied.size(), 1u);
    EXPECT_FLOAT_EQ(local(t->nodes[0])[3].x, 4.0f);
  });
}

TEST_F(AnimationComponentsTest, EndingAnimationStopsTheCrossFade) {
  onRenderThread([&] {
    auto t = target({10.0f, 0.2f});
    manager->playGltfAnimation(t, 0, true, false, false, 0.0f, 0.0f, 1.0f);
    manager->update(at(0));
    // The new animation lasts 0.2 s and the fade 5 s, so the animation ends long before the fade
    // could.
    manager->playGltfAnimation(t, 1, false, false, true, 5.0f, 0.0f, 1.0f);
    manager->update(at(0.1));
    auto* c = manager->gltfAnimations().component(t->root());
    EXPECT_EQ(c->fadeFrom.animationIndex, 0);
    // Started at 0.1 s, animation 1 reaches its 0.2 s duration here. Its record and the fade both
    // go, and the looping animation 0 does not come back.
    manager->update(at(0.3));
    EXPECT_EQ(c->fadeFrom.animationIndex, -1);
    EXPECT_TRUE(c->animations.empty());
  });
}

// ---- morph animations ----

TEST_F(AnimationComponentsTest, MorphFramesAdvanceAndTheRecordEndsAfterItsLastFrame) {
  onRenderThread([&] {
    const utils::Entity e = morphRenderable();
    // Four frames of two targets (0 and 2).
    const float table[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const uint32_t targets[2] = {0, 2};
    EXPECT_TRUE(manager->setMorphAnimation(e, table, targets, 2, 4, 100.0f));
    manager->update(at(0));  // starts, writes nothing
    EXPECT_EQ(manager->morphTargetWeights(e), float4(0.0f));
    // The frame is the elapsed time divided by 100 ms, rounded down: 99 ms is still frame 0, and
    // 150 ms is frame 1 with 0.3 and 0.4. Weights are not blended between frames. Target 1 is not
    // in the index list, so it stays 0.
    struct Step {
      double frame;
      float w0, w2;
    } steps[] = {{0.05, 0.1f, 0.2f}, {0.099, 0.1f, 0.2f}, {0.15, 0.3f, 0.4f},
                 {0.35, 0.7f, 0.8f}, {0.4, 0.7f, 0.8f}};
    for (const Step& s : steps) {
      SCOPED_TRACE(s.frame);
      manager->update(at(s.frame));
      const float4 w = manager->morphTargetWeights(e);
      EXPECT_FLOAT_EQ(w[0], s.w0);
      EXPECT_FLOAT_EQ(w[1], 0.0f);
      EXPECT_FLOAT_EQ(w[2], s.w2);
    }
    // Removed at 400 ms; its last weights stay.
    EXPECT_TRUE(manager->morphAnimations().component(e)->animations.empty());
  });
}

TEST_F(AnimationComponentsTest, EarlierMorphRecordsWinWhereTheyWriteTheSameTarget) {
  onRenderThread([&] {
    const utils::Entity e = morphRenderable();
    const float first[1] = {0.25f};
    const float second[2] = {0.75f, 0.5f};
    const uint32_t target0[1] = {0};
    const uint32_t targets01[2] = {0, 1};
    manager->setMorphAnimation(e, first, target0, 1, 1, 1000.0f);
    // Both records write target 0 and only this one writes target 1. The expected 0.25 and 0.5
    // show that the older record is written last, without disturbing targets it does not list.
    manager->setMorphAnimation(e, second, targets01, 2, 1, 1000.0f);
    manager->update(at(0));
    manager->update(at(0.1));
    const float4 w = manager->morphTargetWeights(e);
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
  });
}

TEST_F(AnimationComponentsTest, MorphTablesThatCannotPlayAreRefused) {
  onRenderThread([&] {
    const utils::Entity e = morphRenderable();
    // Two floats match one target over two frames, so most rows below differ from a playable call
    // in a single argument.
    const float table[2] = {1, 1};
    const uint32_t targets[1] = {0};
    struct Case {
      const char* name;
      const float* data;
      const uint32_t* indices;
      int32_t numTargets, numFrames;
      float frameLength;
    } cases[] = {
        {"no frames", table, targets, 1, 0, 100.0f},
        {"negative frames", table, targets, 1, -2, 100.0f},
        {"zero frame length", table, targets, 1, 2, 0.0f},
        {"negative frame length", table, targets, 1, 2, -10.0f},
        {"NaN frame length", table, targets, 1, 2, std::nanf("")},
        {"no table", nullptr, targets, 1, 2, 100.0f},
        {"no indices", table, nullptr, 1, 2, 100.0f},
        {"negative target count", table, targets, -1, 2, 100.0f},
    };
    ::testing::internal::CaptureStdout();
    // The NaN row needs its own care in the check: every ordered comparison with NaN is false, so
    // a plain "length <= 0" test would let it through.
    for (const Case& c : cases) {
      EXPECT_FALSE(manager->setMorphAnimation(e, c.data, c.indices, c.numTargets, c.numFrames,
                                              c.frameLength))
          << c.name;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::HasSubstr("ERROR: a morph animation needs at least one frame"));
    auto* c = manager->morphAnimations().component(e);
    // A refusal may or may not have created the component; what matters is that no record was
    // added.
    EXPECT_TRUE(c == nullptr || c->animations.empty());
    // Weights of an entity without a renderable cannot be set.
    const float weights[2] = {0.5f, 0.5f};
    // node() makes an entity with a transform component only.
    EXPECT_FALSE(manager->setMorphTargetWeights(node(), weights, 2));
    EXPECT_TRUE(manager->setMorphTargetWeights(e, weights, 2));
    // Targets beyond the two weights given read as 0.
    EXPECT_EQ(manager->morphTargetWeights(e), float4(0.5f, 0.5f, 0.0f, 0.0f));
  });
}

// ---- bone animations ----

class BoneAnimationTest : public AnimationComponentsTest {
 protected:
  std::shared_ptr<RecordingTarget> skinned() {
    auto t = target({});
    // The joint hangs directly under the root and is kept in a member, so that jointX() and
    // setJointX() can reach it. Its inverse bind matrix is the identity.
    joint = node(t->rootEntity);
    t->skinJoints = {{joint}};
    t->skinInverseBinds = {{mat4f()}};
    return t;
  }
  // Frame k holds the joint at x = k + 1.
  static std::vector<float> track(int frames) {
    std::vector<float> data;
    for (int k = 0; k < frames; ++k) {
      const mat4f m = mat4f::translation(float3(float(k + 1), 0, 0));
      // Each frame is 16 floats, one column after another, so x is element 12 of its frame:
      // track(2) holds 1 at index 12 and 2 at index 28.
      data.insert(data.end(), &m[0][0], &m[0][0] + 16);
    }
    return data;
  }
  float jointX() { return local(joint)[3].x; }
  // Replaces the whole local transform, so any rotation or scale left by an earlier update is
  // cleared as well.
  void setJointX(float x) { tm->setTransform(tm->getInstance(joint), mat4f::translation(float3(x, 0, 0))); }

  utils::Entity joint;
};

TEST_F(BoneAnimationTest, FadesInHoldsFramesAndFadesOut) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "single");
    onRenderThread([&] {
      auto t = skinned();
      const std::vector<float> frames = track(10);
      // Ten frames of 100 ms make 1 s of track between two fades of 0.5 s, so a play lasts 2 s.
      // The track's own clock starts after the fade-in: at 1.05 s it is 0.55 s in, halfway between
      // frames 5 and 6, hence x = 6.5.
      ASSERT_TRUE(manager->addBoneAnimation(t, 0, 0, frames.data(), 10, 100.0f, 0.5f, 0.5f, 1.0f, loop));
      manager->update(at(0));  // starts, writes nothing
      EXPECT_FLOAT_EQ(jointX(), 0.0f);
      struct Step {
        double e;
        float startX;  // where the joint is put before the update
        float expected;
      } steps[] = {
          {0.25, 0.0f, 0.5f},   // half faded in toward frame 0 (x = 1)
          {0.5, 0.0f, 1.0f},    // fully in, frame 0
          {1.0, 0.0f, 6.0f},    // frame 5
          {1.05, 0.0f, 6.5f},   // between frames 5 and 6
          {1.45, 0.0f, 10.0f},  // last frame held
          {1.75, 0.0f, 5.0f},   // half faded out toward the last frame
      };
      for (const Step& s : steps) {
        SCOPED_TRACE(s.e);
        // The fades blend from wherever the joint is now, so it is put back before each update;
        // otherwise one step's result would feed into the next.
        setJointX(s.startX);
        manager->update(at(s.e));
        EXPECT_NEAR(jointX(), s.expected, 1e-4f);
      }
      // Both outcomes at 2.0 s leave the joint at 3, so the bone update count is what tells
      // applying with weight 0 from not applying at all.
      setJointX(3.0f);
      const int updatesBefore = t->boneUpdates;
      manager->update(at(2.0));
      auto* c = manager->boneAnimations().component(t->root());
      ASSERT_NE(c, nullptr);
      // At the end: a single play is removed without being applied; a loop is applied
      // with weight 0 and starts again.
      EXPECT_FLOAT_EQ(jointX(), 3.0f);
      if (loop) {
        ASSERT_EQ(c->animations.size(), 1u);
        // The restart takes the time of the update that ended the pass, so the next pass begins
        // with its fade-in from there.
        EXPECT_EQ(c->animations[0].startTimeNanos, at(2.0));
        EXPECT_EQ(t->boneUpdates, updatesBefore + 1);
      } else {
        EXPECT_TRUE(c->animations.empty());
        EXPECT_EQ(t->boneUpdates, updatesBefore);
      }
    });
  }
}

TEST_F(BoneAnimationTest, MaxDeltaMovesATenthOfTheRemainingWayEachUpdate) {
  onRenderThread([&] {
    auto t = skinned();
    const mat4f target10 = mat4f::translation(float3(10, 0, 0)) * rotationZ(1.0f);
    // A single 10 s frame without fades keeps the goal fixed for the whole test, so only the 0.1
    // limit shapes the movement.
    ASSERT_TRUE(manager->addBoneAnimation(t, 0, 0, &target10[0][0], 1, 10000.0f, 0.0f, 0.0f, 0.1f, false));
    manager->update(at(0));
    float expectedX = 0.0f;
    float expectedAngle = 0.0f;
    for (int i = 1; i <= 3; ++i) {
      manager->update(at(0.01 * i));
      // A tenth of what remains gives x = 1, 1.9 and 2.71 after three updates, and the angle
      // follows as 0.1, 0.19 and 0.271. The step is taken per update and does not depend on the
      // time between them.
      expectedX += (10.0f - expectedX) * 0.1f;
      expectedAngle += (1.0f - expectedAngle) * 0.1f;
      const Pose p = decompose(local(joint));
      EXPECT_NEAR(p.translation.x, expectedX, 1e-4f);
      EXPECT_NEAR(std::abs(dot(p.rotation, quatf::fromAxisAngle(float3(0, 0, 1), expectedAngle))),
                  1.0f, 1e-5f);
    }
  });
}

TEST_F(BoneAnimationTest, TracksThatCannotPlayAreRefused) {
  onRenderThread([&] {
    // One skin with one joint, so index 1 is the first invalid value for both the skin and the
    // bone.
    auto t = skinned();
    const std::vector<float> frames = track(2);
    struct Case {
      const char* name;
      int32_t skin, bone, numFrames;
      float frameLength;
      const float* data;
    } cases[] = {
        {"skin out of range", 1, 0, 2, 100.0f, frames.data()},
        {"negative skin", -1, 0, 2, 100.0f, frames.data()},
        {"bone out of range", 0, 1, 2, 100.0f, frames.data()},
        {"no frames", 0, 0, 0, 100.0f, frames.data()},
        {"zero frame length", 0, 0, 2, 0.0f, frames.data()},
        {"no data", 0, 0, 2, 100.0f, nullptr},
    };
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
      EXPECT_FALSE(manager->addBoneAnimation(t, c.skin, c.bone, c.data, c.numFrames, c.frameLength,
                                             0.0f, 0.0f, 1.0f, false))
          << c.name;
    }
    ::testing::internal::GetCapturedStdout();
    auto* c = manager->boneAnimations().component(t->root());
    EXPECT_TRUE(c == nullptr || c->animations.empty());
  });
}

// ---- rest pose ----

TEST_F(BoneAnimationTest, RestLocalTransformsComeFromTheInverseBindMatrices) {
  onRenderThread([&] {
    auto t = target({});
    // The w matrices are world transforms and the l matrices are relative to the parent joint. The
    // chain is a, b, c, so c's world transform is w * lb * lc.
    const mat4f w = mat4f::translation(float3(1, 2, 3)) * rotationZ(0.5f);
    const mat4f lb = mat4f::translation(float3(0, 0.5f, 0)) * rotationZ(-0.3f);
    const mat4f lc = mat4f::translation(float3(0.25f, 0, 0)) * mat4f::scaling(float3(2, 2, 2));
    const mat4f wd = mat4f::translation(float3(-4, 0, 0));
    const utils::Entity a = node(t->rootEntity);
    const utils::Entity b = node(a);
    const utils::Entity c = node(b);
    const utils::Entity d = node(t->rootEntity);  // a second chain, parented by no joint
    // Children listed before their parents: the parents are still worked out first.
    t->skinJoints = {{c, b, a, d}};
    // A local transform is the inverse of the parent's world transform times the joint's own, so
    // for c, inverse(w * lb) * (w * lb * lc) leaves lc. The nodes themselves still have identity
    // transforms, so the expected values can only come from these matrices.
    t->skinInverseBinds = {{inverse(w * lb * lc), inverse(w * lb), inverse(w), inverse(wd)}};
    const std::vector<mat4f> rest = manager->restLocalTransforms(*t, 0);
    ASSERT_EQ(rest.size(), 4u);
    // Results follow the joint list, not the hierarchy, so entry 0 is c. Joints a and d have no
    // joint above them, so their world transforms come back unchanged.
    expectMatNear(rest[0], lc, 1e-4f);
    expectMatNear(rest[1], lb, 1e-4f);
    expectMatNear(rest[2], w, 1e-4f);
    expectMatNear(rest[3], wd, 1e-4f);
    // Skin 1 does not exist, and the answer is an empty list.
    EXPECT_TRUE(manager->restLocalTransforms(*t, 1).empty());

    // Reset puts every joint there and updates the bone matrices once.
    for (utils::Entity e : {a, b, c, d}) tm->setTransform(tm->getInstance(e), mat4f::translation(float3(9)));
    const int before = t->boneUpdates;
    manager->resetToRestPose(*t);
    expectMatNear(local(c), lc, 1e-4f);
    expectMatNear(local(b), lb, 1e-4f);
    expectMatNear(local(a), w, 1e-4f);
    expectMatNear(local(d), wd, 1e-4f);
    // One update for the whole reset rather than one for each of the four joints.
    EXPECT_EQ(t->boneUpdates, before + 1);
  });
}

}  // namespace
