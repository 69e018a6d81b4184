/*
 * Drives RenderManager through fakes and checks the exact order of the calls a frame makes. A
 * recording renderer and a plug-in append short strings to one shared Journal, so a test compares
 * a whole frame with an expected list and needs no GPU. Calls queued for a render thread are
 * checked with the same recorder, once their callbacks have reported completion. The last group
 * uses a real engine, because it needs a live morph animation to see when animation managers are
 * advanced relative to plug-ins.
 */
#include <filament/Engine.h>
#include <utils/Entity.h>

#include <future>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "rendering/plugin_registry.h"
#include "rendering/render_manager.h"
#include "scene/animation_manager.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Fake handles: the recording renderer never dereferences them.
template <class T>
T* fake(uintptr_t n) {
  // The factor keeps handles distinct and is undone by nameOf: fake(2) is address 0x200, which
  // prints as "2". A number of 0 would give a null pointer, so numbering starts at 1.
  return reinterpret_cast<T*>(n * 0x100);
}
filament::SwapChain* const chainA = fake<filament::SwapChain>(1);
filament::SwapChain* const chainB = fake<filament::SwapChain>(2);
// The offset of 10 separates views from swap chains in the journal: view(1) prints as "11", while
// chainA prints as "1".
filament::View* view(uintptr_t n) { return fake<filament::View>(10 + n); }

// The calls a frame makes, in order.
struct Journal {
  std::vector<std::string> calls;
  std::vector<filament::SwapChain*> refuse;  // swap chains whose begin-frame is refused
};

std::string nameOf(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p) / 0x100); }

class RecordingFrames final : public FrameRenderer {
 public:
  explicit RecordingFrames(Journal& journal) : journal_(journal) {}
  bool beginFrame(filament::SwapChain* swapChain, uint64_t t) override {
    // The attempt is logged before the refusal check, so a refused swap chain still leaves a
    // "begin" entry, but without a matching "end".
    journal_.calls.push_back("begin " + nameOf(swapChain) + " @" + std::to_string(t));
    for (auto* refused : journal_.refuse) {
      if (refused == swapChain) return false;
    }
    return true;
  }
  void render(filament::View* v) override { journal_.calls.push_back("render " + nameOf(v)); }
  void endFrame() override { journal_.calls.push_back("end"); }
  void finishFrame() override { journal_.calls.push_back("finish"); }

 private:
  Journal& journal_;
};

class JournalPlugin : public plugin::Plugin {
 public:
  explicit JournalPlugin(Journal& journal) : journal_(journal) {}
  void update(uint64_t t) override { journal_.calls.push_back("plugin @" + std::to_string(t)); }
  const char* name() const override { return "Journal"; }
  void cleanup() override {}

 private:
  Journal& journal_;
};

class RenderManagerOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in registry outlives a single test, and the registered plug-in is a member of this
    // fixture. Clearing it before and after keeps other tests' plug-ins out of the journal and
    // leaves no pointer to a destroyed fixture.
    plugin::clearPlugins();
    plugin::registerPlugin("Journal", &plugin);
  }
  void TearDown() override { plugin::clearPlugins(); }

  void attach(filament::SwapChain* chain, std::vector<filament::View*> views, int count = -1) {
    // A negative count means "as many as the vector holds"; an explicit count lets a test pass
    // fewer than that. The vector dies when attach returns, so the later frames work only because
    // the manager does not go back to this array.
    manager.setRenderable(chain, views.data(), uint8_t(count < 0 ? views.size() : size_t(count)));
  }
  std::vector<std::string> frame(uint64_t t, bool* result = nullptr) {
    // Clearing first makes the returned list cover this one frame, even when a test renders
    // several.
    journal.calls.clear();
    const bool rendered = manager.render(t);
    if (result) *result = rendered;
    return journal.calls;
  }

  // The journal is declared first because the plug-in and the recording renderer hold references
  // to it; members are destroyed in reverse order, so it goes last.
  Journal journal;
  JournalPlugin plugin{journal};
  RenderManager manager{nullptr, std::make_unique<RecordingFrames>(journal)};
};

using Calls = std::vector<std::string>;

TEST_F(RenderManagerOrder, WithNothingAttachedPlugInsStillUpdateAndNothingRenders) {
  // Starts at the opposite of the expected result, so the check below fails if render's answer
  // does not arrive.
  bool rendered = true;
  EXPECT_EQ(frame(5, &rendered), (Calls{"plugin @5", "finish"}));
  EXPECT_FALSE(rendered);
}

TEST_F(RenderManagerOrder, EachSwapChainGetsItsOwnFrameInRegistrationOrder) {
  // The chain with the higher number is attached first, so sorting by handle instead of by
  // registration would put "begin 1" ahead of "begin 2" and fail.
  attach(chainB, {view(1), view(2)});
  attach(chainA, {view(3)});
  bool rendered = false;
  EXPECT_EQ(frame(7, &rendered),
            (Calls{"plugin @7", "begin 2 @7", "render 11", "render 12", "end", "begin 1 @7",
                   "render 13", "end", "finish"}));
  EXPECT_TRUE(rendered);
}

TEST_F(RenderManagerOrder, SettingViewsAgainReplacesThemAndKeepsTheSwapChainsPlace) {
  attach(chainA, {view(1)});
  attach(chainB, {view(2)});
  // The second call for chainA replaces view 11 with 14 and 15. Its frame still comes before
  // chainB's, and the count stays at 2 because no second entry is made.
  attach(chainA, {view(4), view(5)});
  EXPECT_EQ(frame(1), (Calls{"plugin @1", "begin 1 @1", "render 14", "render 15", "end",
                             "begin 2 @1", "render 12", "end", "finish"}));
  EXPECT_EQ(manager.swapChainCount(), 2u);
}

TEST_F(RenderManagerOrder, NoViewsMeansNoFrameForThatSwapChain) {
  // The array holds a view, but the count of 0 decides: no begin or end is issued and render
  // answers false.
  attach(chainA, {view(1)}, 0);
  bool rendered = true;
  EXPECT_EQ(frame(1, &rendered), (Calls{"plugin @1", "finish"}));
  EXPECT_FALSE(rendered);
  EXPECT_EQ(manager.swapChainCount(), 1u);  // still registered
}

TEST_F(RenderManagerOrder, AtMostEightViewsRender) {
  std::vector<filament::View*> ten;
  for (uintptr_t i = 1; i <= 10; ++i) ten.push_back(view(i));
  attach(chainA, ten);
  const Calls calls = frame(1);
  EXPECT_EQ(calls.size(), 8u + 4u);  // plugin, begin, 8 renders, end, finish
  // Entry 0 is the plug-in and entry 1 the begin, so the renders fill entries 2 to 9. Entry 9 is
  // the eighth view, "18"; views 19 and 20 are dropped.
  EXPECT_EQ(calls[9], "render 18");
  EXPECT_EQ(calls[10], "end");
}

TEST_F(RenderManagerOrder, ANullViewIsReportedAndEndsTheSwapChainsViews) {
  ::testing::internal::CaptureStdout();
  // The message appears while the views are being set, not when the frame is drawn. The valid view
  // after the null one is dropped too, so only "render 11" remains.
  attach(chainA, {view(1), nullptr, view(3)});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The expected text contains the source position of the message, so moving that statement within
  // render_manager.cpp means updating this string.
  EXPECT_EQ(out, "Error: render_manager.cpp:89 View attachment at 1 is nullptr, this is not expected\n");
  EXPECT_EQ(frame(2), (Calls{"plugin @2", "begin 1 @2", "render 11", "end", "finish"}));
}

TEST_F(RenderManagerOrder, ARefusedBeginFrameSkipsOnlyThatSwapChain) {
  attach(chainA, {view(1)});
  attach(chainB, {view(2)});
  journal.refuse = {chainA};
  bool rendered = false;
  // chainA's begin is logged and refused, so no render or end follows it, and chainB goes on as
  // usual. One rendered swap chain is enough for a true result; with both refused it is false.
  EXPECT_EQ(frame(3, &rendered),
            (Calls{"plugin @3", "begin 1 @3", "begin 2 @3", "render 12", "end", "finish"}));
  EXPECT_TRUE(rendered);
  journal.refuse = {chainA, chainB};
  frame(4, &rendered);
  EXPECT_FALSE(rendered);
}

TEST_F(RenderManagerOrder, ANullSwapChainIsIgnoredEveryFrame) {
  attach(nullptr, {view(1)});
  // Two frames show that the null entry stays registered: the message is printed again in the
  // second frame, and plug-ins still update.
  for (uint64_t t : {1u, 2u}) {
    ::testing::internal::CaptureStdout();
    bool rendered = true;
    EXPECT_EQ(frame(t, &rendered), (Calls{"plugin @" + std::to_string(t), "finish"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No swapchain, ignoring\n");
    EXPECT_FALSE(rendered);
  }
}

TEST_F(RenderManagerOrder, RemovingASwapChainKeepsTheOthersInOrder) {
  attach(chainA, {view(1)});
  attach(chainB, {view(2)});
  filament::SwapChain* chainC = fake<filament::SwapChain>(3);
  attach(chainC, {view(3)});
  manager.removeSwapChain(chainB);
  manager.removeSwapChain(fake<filament::SwapChain>(9));  // unknown: nothing happens
  EXPECT_EQ(frame(1), (Calls{"plugin @1", "begin 1 @1", "render 11", "end", "begin 3 @1",
                             "render 13", "end", "finish"}));
}

TEST_F(RenderManagerOrder, PausingAndRequestsDoNotChangeRendering) {
  attach(chainA, {view(1)});
  // Both calls leave the outcome alone: a paused manager still renders the attached swap chain and
  // answers true.
  RenderManager_setPaused(&manager, true);
  RenderManager_requestRender(&manager);
  bool rendered = false;
  frame(1, &rendered);
  EXPECT_TRUE(rendered);
}

TEST(RenderManagerExports, DestroyingNullDoesNothing) { RenderManager_destroy(nullptr); }

// ---- twins on the render thread ----

class RenderManagerTwins : public ::testing::Test {
 protected:
  void SetUp() override {
    thread = static_cast<RenderThread*>(RenderThread_create());
    ASSERT_NE(thread, nullptr);
  }
  // Destroying the thread drains its queue, and this happens before the manager and journal
  // members that queued tasks refer to are destroyed.
  void TearDown() override { RenderThread_destroy(thread); }

  Journal journal;
  RenderManager manager{nullptr, std::make_unique<RecordingFrames>(journal)};
  RenderThread* thread = nullptr;
};

// The exports take plain function pointers, so the callbacks cannot capture anything and reach the
// current test's Completions through this global.
Completions* twinSink = nullptr;

TEST_F(RenderManagerTwins, TwinsRunOnTheRenderThreadAndReadTheViewArrayWhenTheyRun) {
  Completions done;
  twinSink = &done;
  // Hold the thread so that the array can change between the call and the task.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  thread->append([gate] { gate.wait(); });
  TView* views[] = {view(1)};
  RenderManager_setRenderableRenderThread(&manager, chainA, views, 1, 41,
                                          [](int32_t id) { twinSink->add(id); });
  // The worker is still blocked at the gate, so this change comes before the task reads the array.
  // The frame then shows "render 12" instead of 11: the caller must keep the array alive and
  // unchanged until the callback arrives.
  views[0] = view(2);
  RenderManager_renderRenderThread(&manager, 99, 42, [](int32_t id) { twinSink->add(id); });
  release.set_value();
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_EQ(done.values, (std::vector<int64_t>{41, 42}));
  // No plug-in entry appears because this fixture registers none. The journal is read only after
  // both completions, when the worker has finished writing to it.
  EXPECT_EQ(journal.calls, (Calls{"begin 1 @99", "render 12", "end", "finish"}));

  RenderManager_removeSwapChainRenderThread(&manager, chainA, 43,
                                            [](int32_t id) { twinSink->add(id); });
  ASSERT_TRUE(done.waitFor(3));
  EXPECT_EQ(manager.swapChainCount(), 0u);
}

// ---- animation managers ----

class RenderManagerAnimations : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A failure or skip inside the base SetUp returns from that function only, so it has to be
    // checked here before the engine is used.
    if (HasFatalFailure() || IsSkipped()) return;
    manager = std::make_unique<RenderManager>(engine, std::make_unique<RecordingFrames>(journal));
    onRenderThread([this] {
      animations = std::make_unique<AnimationManager>(engine);
      entity = utils::Entity::import(EntityManager_createEntity(entityManager));
      // A one-frame morph table: its start time is the frame time of the first update.
      EXPECT_TRUE(animations->setMorphAnimation(entity, nullptr, nullptr, 0, 1, 100.0f));
      return 0;
    });
  }
  void TearDown() override {
    // The animation manager is released on the render thread, where it was made, and before the
    // base class tears down the engine it was built with.
    onRenderThread([this] {
      animations.reset();
      return 0;
    });
    plugin::clearPlugins();
    EngineFixture::TearDown();
  }
  uint64_t startTime() {
    return onRenderThread([this] {
      auto* c = animations->morphAnimations().component(entity);
      // A result of 0 covers a missing component, an empty animation list and an animation that
      // has not been advanced yet.
      return c && !c->animations.empty() ? c->animations[0].startTimeNanos : uint64_t(0);
    });
  }
  bool render(uint64_t t) {
    return onRenderThread([&] { return RenderManager_render(manager.get(), t); });
  }

  Journal journal;
  std::unique_ptr<RenderManager> manager;
  std::unique_ptr<AnimationManager> animations;
  utils::Entity entity;
};

// Records what the animation manager had seen when the plug-ins updated.
class StartTimeProbe : public plugin::Plugin {
 public:
  explicit StartTimeProbe(std::function<uint64_t()> read) : read_(std::move(read)) {}
  void update(uint64_t) override { seen = read_(); }
  const char* name() const override { return "StartTimeProbe"; }
  void cleanup() override {}
  // Starts at 1, which is neither the unstarted value 0 nor the tested frame time, so a probe that
  // was not updated is noticed.
  uint64_t seen = 1;

 private:
  std::function<uint64_t()> read_;
};

TEST_F(RenderManagerAnimations, AnimationsAdvanceBeforeThePlugInsEvenWithNothingAttached) {
  // The probe runs inside render, already on the render thread, so it reads the component directly
  // instead of going through startTime, which would queue another task there.
  StartTimeProbe probe([this] {
    auto* c = animations->morphAnimations().component(entity);
    return c->animations[0].startTimeNanos;
  });
  plugin::clearPlugins();
  plugin::registerPlugin("StartTimeProbe", &probe);
  RenderManager_addAnimationManager(manager.get(), animations.get());
  // The answer is false because no swap chain is attached, yet the animation is stamped with 5000
  // and the probe already sees that value.
  EXPECT_FALSE(render(5'000));
  EXPECT_EQ(startTime(), 5'000u);
  EXPECT_EQ(probe.seen, 5'000u);
}

TEST_F(RenderManagerAnimations, ARemovedManagerIsNotAdvanced) {
  RenderManager_addAnimationManager(manager.get(), animations.get());
  RenderManager_removeAnimationManager(manager.get(), animations.get());
  RenderManager_removeAnimationManager(manager.get(), animations.get());  // not there: no-op
  render(5'000);
  // Still 0: the frame at 5000 did not reach the removed manager.
  EXPECT_EQ(startTime(), 0u);
}

TEST_F(RenderManagerAnimations, RemovingTakesOnlyTheFirstOfTwoAdds) {
  RenderManager_addAnimationManager(manager.get(), animations.get());
  RenderManager_addAnimationManager(manager.get(), animations.get());
  // The same manager is held twice and one entry is taken away, so the remaining one still stamps
  // the animation with 7000.
  RenderManager_removeAnimationManager(manager.get(), animations.get());
  render(7'000);
  EXPECT_EQ(startTime(), 7'000u);
}

}  // namespace
