/*
 * Checks both ways of awaiting render-thread twins, tasks on the UI event loop and blocking calls
 * on a worker, against a fake engine library. The request-id tests issue held flushes, then have
 * the fake deliver the ids in order, reversed, twice or with foreign values, and pump the event
 * loop until the registry has caught up. The result tests cover values, null, time limits and
 * missing symbols. Held requests sit in one fake shared by the whole process, so each test that
 * holds some releases them before it ends.
 */
#include "app/viewer_client/bindings/completion_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer_client/bindings/blocking_twins.h"
#include "app/viewer_client/bindings/engine_exports.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/testing/test_support.h"

using namespace kestrune::viewer;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

namespace {

// `library` comes first because members are initialised in declaration order and the other three
// are built from it.
struct FakeEngine {
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  BoundExport<void(bool, int32_t)> release{library, "fake_release"};
  BoundExport<void(IdCallback, int32_t)> completeUnknown{library, "fake_complete_unknown"};
};

// Kept loaded until the process is gone: the stand-in answers some calls from detached
// threads, which may still be leaving its code when the tests end, so unloading it with
// the static destructors would pull that code from under them.
FakeEngine& fake() {
  static FakeEngine* engine = new FakeEngine;
  return *engine;
}

// Issues a held request through `registry`; `done` records the order of completion.
QCoro::Task<void> flush(VoidCallbackRegistry& registry, int tag, std::vector<int>& done, uint32_t* idOut,
                        IdCallback* callbackOut = nullptr) {
  // The request is issued before flush returns, because QCoro tasks run eagerly up to their first
  // suspension. Callers can therefore read `idOut` and `callbackOut` straight away, without
  // awaiting anything.
  QCoro::Task<void> request = registry.invoke([idOut, callbackOut](uint32_t id, IdCallback cb) {
    if (idOut) *idOut = id;
    if (callbackOut) *callbackOut = cb;
    fake().exports.Engine_flushAndWaitRenderThread(nullptr, id, cb);
  });
  co_await std::move(request);
  // Reached only on success: a failed request throws out of the co_await above, so its tag never
  // shows up in `done`.
  done.push_back(tag);
}

// Runs `fn` on a thread of its own, as the start-up worker does, and waits for it.
template <typename Fn>
void onWorker(Fn fn) {
  // An exception that left `fn` would end the process, so bodies that expect one catch it inside
  // the worker. The join lets `fn` refer to the caller's locals.
  std::thread worker(fn);
  worker.join();
}

QCoro::Task<void> resumedOnUi(QCoro::Task<void> task, bool& onUi) {
  co_await std::move(task);
  onUi = toolkit::isUiThread();
}

}  // namespace

TEST(VoidCallbackRegistry, IdsStartAtZeroAndEachRequestCompletesOnItsOwnId) {
  VoidCallbackRegistry registry;
  std::vector<int> done;
  uint32_t first = 99, second = 99;
  auto a = flush(registry, 1, done, &first);
  auto b = flush(registry, 2, done, &second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(registry.pendingCount(), 2u);
  // Ids 0 and 1 are both held by now; reversed, the fake reports 1 before 0.
  fake().release(/*reversed=*/true, 1);
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 2; }));
  // Delivered in reverse, so each completed on its own id, not on arrival order.
  EXPECT_EQ(done, (std::vector<int>{2, 1}));
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST(VoidCallbackRegistry, CompletionsResumeOnTheUiThreadInTheOrderTheyArrive) {
  VoidCallbackRegistry registry;
  std::vector<int> done;
  std::vector<QCoro::Task<void>> tasks;
  for (int i = 0; i < 20; ++i) tasks.push_back(flush(registry, i, done, nullptr));
  bool onUi = false;
  // Wraps the twentieth request, so `onUi` is set by a coroutine resumed after the last
  // completion.
  auto watch = resumedOnUi(std::move(tasks.back()), onUi);
  EXPECT_TRUE(done.empty());
  fake().release(false, 1);
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 20; }));
  // The requests were issued and released in tag order, so position and tag agree.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(done[i], i);
  EXPECT_TRUE(onUi);
}

TEST(VoidCallbackRegistry, DuplicateStaleAndUnknownCompletionsAreIgnored) {
  VoidCallbackRegistry registry;
  std::vector<int> done;
  auto a = flush(registry, 1, done, nullptr);  // id 0
  // The first copy erases the pending entry; the second finds none and is dropped.
  fake().release(false, 2);                    // id 0 arrives twice
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 1; }));

  IdCallback cb = nullptr;
  auto b = flush(registry, 2, done, nullptr, &cb);
  fake().completeUnknown(cb, 0);      // a late copy of the finished request
  fake().completeUnknown(cb, 12345);  // never issued
  // -1 reads as a failure of id ~0xFFFFFFFF = 0, which has already finished, so it must not fail
  // the pending request, whose id is 1.
  fake().completeUnknown(cb, -1);
  // The fake's threads deliver them; each is ignored.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(registry.pendingCount(), 1u);
  fake().release(false, 1);
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST(VoidCallbackRegistry, AComplementedIdFailsOnlyThatRequest) {
  VoidCallbackRegistry registry;
  std::vector<int> done;
  uint32_t failing = 99, other = 99;
  IdCallback cb = nullptr;
  auto a = flush(registry, 1, done, &failing, &cb);
  auto b = flush(registry, 2, done, &other);
  // The engine reports a failed task with the complement of its id.
  fake().completeUnknown(cb, static_cast<int32_t>(~failing));
  // `failing` is 0, so the answer is -1. The registry erases the entry before it raises the error,
  // which makes the count a usable signal here.
  ASSERT_TRUE(pumpUntil([&] { return registry.pendingCount() == 1; }));
  try {
    await(std::move(a));
    ADD_FAILURE() << "the failed request completed normally";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to run request"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(done.empty());
  fake().release(false, 1);  // both held ids arrive; only the other one is still pending
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 1; }));
  EXPECT_EQ(done, (std::vector<int>{2}));
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST(VoidCallbackRegistry, IdsWrapToZeroBeforeTheyWouldComeBackNegative) {
  // Starts at 2147483647, the last id. One more would be 0x80000000, which reads back as
  // -2147483648, the very answer that means request 2147483647 failed; hence the wrap to 0.
  VoidCallbackRegistry registry(VoidCallbackRegistry::kLastRequestId);
  std::vector<int> done;
  uint32_t last = 0, wrapped = 99;
  auto a = flush(registry, 1, done, &last);
  auto b = flush(registry, 2, done, &wrapped);
  EXPECT_EQ(last, VoidCallbackRegistry::kLastRequestId);
  EXPECT_EQ(wrapped, 0u);
  fake().release(true, 1);
  ASSERT_TRUE(pumpUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(done, (std::vector<int>{2, 1}));
}

TEST(VoidCallbackRegistry, AFailingStartLeavesNothingPendingAndRaises) {
  VoidCallbackRegistry registry;
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  auto task = registry.invoke([&](uint32_t id, IdCallback cb) {
    exports.Engine_destroyRenderThread(nullptr, id, cb);  // not exported by the fake library
  });
  // The error is thrown while the task is being created but is stored in it, so it surfaces at the
  // await.
  EXPECT_THROW(await(std::move(task)), toolkit::NativeSymbolError);
  EXPECT_EQ(registry.pendingCount(), 0u);
  // Id 0 was used up by the failed attempt and is not handed out again until the counter wraps.
  EXPECT_EQ(registry.nextRequestId(), 1u);
}

TEST(ResultBridge, DeliversHandlesNullIncludedAndValues) {
  auto camera = [](int32_t entity) {
    return withPointerCallback<TCamera>(
        [entity](void (*cb)(TCamera*)) { fake().exports.Engine_createCameraRenderThread(nullptr, entity, cb); });
  };
  EXPECT_EQ(await(camera(7)), reinterpret_cast<TCamera*>(7));
  EXPECT_EQ(await(camera(0)), nullptr);  // a null handle is a value, not an error

  EXPECT_EQ(await(withIntCallback([](void (*cb)(int32_t)) {
              fake().exports.EntityManager_createEntityRenderThread(nullptr, cb);
            })),
            42);
  // Frame time 0 makes the fake answer false and 5 makes it answer true, so false is shown to
  // arrive as a value and not as a missing answer.
  for (uint64_t t : {uint64_t(0), uint64_t(5)}) {
    EXPECT_EQ(await(withBoolCallback([t](void (*cb)(bool)) {
                fake().exports.Renderer_beginFrameRenderThread(nullptr, nullptr, t, cb);
              })),
              t != 0);
  }
}

TEST(ResultBridge, ATwinThatNeverAnswersFailsAfterItsTimeLimit) {
  auto task = withPointerCallback<TView>(
      [](void (*cb)(TView*)) { fake().exports.Engine_createViewRenderThread(nullptr, cb); },
      std::chrono::milliseconds(20));
  // The fake never calls back for a view, so the 20 ms timer is what completes the task.
  EXPECT_THROW(await(std::move(task)), EngineTimeoutError);
}

TEST(ResultBridge, AFailingStartRaisesAtOnce) {
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  auto task = withPointerCallback<TSwapChain>([&](void (*cb)(TSwapChain*)) {
    exports.Engine_createHeadlessSwapChainRenderThread(nullptr, 1, 1, 0, cb);
  });
  EXPECT_THROW(await(std::move(task)), toolkit::NativeSymbolError);
}

TEST(BlockingTwins, AWorkerGetsHandlesNullIncludedAndValuesWithoutTheUiLoop) {
  // The main thread sits in join and pumps no events meanwhile, so an answer routed through the UI
  // event loop would never arrive and this test would hang.
  onWorker([] {
    EXPECT_FALSE(toolkit::isUiThread());
    auto camera = [](int32_t entity) {
      return blocking::resultTwin<TCamera*>(
          [entity](void (*cb)(TCamera*)) { fake().exports.Engine_createCameraRenderThread(nullptr, entity, cb); });
    };
    EXPECT_EQ(camera(7), reinterpret_cast<TCamera*>(7));
    EXPECT_EQ(camera(0), nullptr);  // a null handle is a value, not an error
    EXPECT_EQ(blocking::resultTwin<int32_t>(
                  [](void (*cb)(int32_t)) { fake().exports.EntityManager_createEntityRenderThread(nullptr, cb); }),
              42);
    for (uint64_t t : {uint64_t(0), uint64_t(5)}) {
      EXPECT_EQ(blocking::resultTwin<bool>([t](void (*cb)(bool)) {
                  fake().exports.Renderer_beginFrameRenderThread(nullptr, nullptr, t, cb);
                }),
                t != 0);
    }
  });
}

TEST(BlockingTwins, ATwinThatNeverAnswersFailsWithItsMessageAfterItsTimeLimit) {
  onWorker([] {
    try {
      // The third argument replaces the default message, and the catch below compares it word for
      // word.
      blocking::resultTwin<TView*>([](void (*cb)(TView*)) { fake().exports.Engine_createViewRenderThread(nullptr, cb); },
                                   std::chrono::milliseconds(20), "no view came");
      ADD_FAILURE() << "a twin that never answered returned";
    } catch (const EngineTimeoutError& e) {
      EXPECT_EQ(std::string(e.what()), "no view came");
    }
  });
}

TEST(BlockingTwins, ARequestIdTwinFailsWhenItsTaskReportsTheComplementOfItsId) {
  onWorker([] {
    struct Case {
      int32_t answer;
      bool fails;
    };
    // idTwin uses id 0 for its call, so 0 is success and ~0 = -1 is failure.
    for (const Case c : {Case{0, false}, Case{-1, true}}) {
      try {
        blocking::idTwin([&](uint32_t id, IdCallback cb) {
          EXPECT_EQ(id, 0u);
          fake().completeUnknown(cb, c.answer);
        });
        // Reached when idTwin returned normally, which is right for answer 0 and wrong for -1.
        EXPECT_FALSE(c.fails) << c.answer;
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(c.fails) << c.answer;
        EXPECT_EQ(std::string(e.what()), "Failed to run request 0 on the engine's render thread");
      }
    }
  });
}

TEST(BlockingTwins, AFailingStartRaisesAtOnce) {
  onWorker([] {
    EngineLibrary library{FAKE_ENGINE_PATH};
    EngineExports exports{library};
    // The missing symbol throws inside `start`, before the wait begins; no time limit is set, so a
    // wait would have no end.
    EXPECT_THROW(blocking::resultTwin<TSwapChain*>([&](void (*cb)(TSwapChain*)) {
                   exports.Engine_createHeadlessSwapChainRenderThread(nullptr, 1, 1, 0, cb);
                 }),
                 toolkit::NativeSymbolError);
  });
}

TEST(CallbackHolder, ForwardsPickResultsToTheUiThreadAndFailsOnceDisposed) {
  std::vector<float> got;
  auto holder = asCallback([&](uint32_t id, int32_t entity, float depth, float x, float y, float z) {
    got = {float(id), float(entity), depth, x, y, z};
  });
  auto entry = holder->pointer();
  ASSERT_NE(entry, nullptr);
  entry(3, 9, 0.5f, 1.f, 2.f, 3.f);
  // The entry was called on this very thread, yet the handler has not run: the call only queues a
  // message, delivered once the loop is pumped.
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, (std::vector<float>{3, 9, 0.5f, 1, 2, 3}));
  holder->dispose();
  EXPECT_THROW(holder->pointer(), CallbackClosedError);
  try {
    // The throw itself is asserted just above; this second call is there to read the text.
    holder->pointer();
  } catch (const CallbackClosedError& e) {
    EXPECT_STREQ(e.what(), "Callback is already closed");
  }
}
