/*
 * Checks how render threads run, drain and replace one another, and how work finds its thread.
 * Tasks pass through a queue to one worker; objects may be registered to a thread, and
 * unregistered ones go to the active canvas thread or else the default one. The "twin" calls build
 * on that routing: they run a function on the chosen thread and report through a plain callback,
 * also when the function throws or no thread exists. Threads and owner registrations are global
 * state, so the fixture destroys all threads after every test.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include <utils/EntityManager.h>

#include "c_api/twin.h"
#include "engine_test_support.h"

using namespace corvane;
using namespace corvane::testing;
using ::testing::ElementsAre;

namespace {

// Guards the list because tasks append from the worker thread while the test thread clears it.
std::mutex orderLock;
std::vector<std::string> order;
void record(const std::string& what) {
  std::lock_guard g(orderLock);
  order.push_back(what);
}
void taskA() { record("A"); }
void taskB() {
  // The pause makes B slow, so C would overtake it if tasks ran side by side.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  record("B");
}
void taskC() { record("C"); }

class RenderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard g(orderLock);
    order.clear();
  }
  void TearDown() override { rendering::destroyAllThreads(); }
};

TEST_F(RenderThreadTest, TasksRunInQueueOrderOneAfterAnother) {
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  ASSERT_NE(thread, nullptr);
  RenderThread_addTask(&taskA);
  RenderThread_addTask(&taskB);
  RenderThread_addTask(&taskC);
  // The list is read without the lock below, so the queued tasks have to be finished by then.
  drain(thread);
  EXPECT_THAT(order, ElementsAre("A", "B", "C"));
}

TEST_F(RenderThreadTest, DestroyDrainsQueuedTasksIncludingOnesQueuedWhileDraining) {
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  std::atomic<int> ran{0};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Holds the worker so that the tasks below pile up behind the gate and destroy has a queue to
  // drain.
  thread->append([opened] { opened.wait(); });
  for (int i = 0; i < 10; ++i) thread->append([&ran] { ++ran; });
  // This task queues another one while the queue is being worked off. Ten increments plus its 100
  // give the 110 expected below; 10 would mean the late task was lost.
  thread->append([thread, &ran] { thread->append([&ran] { ran += 100; }); });
  // Destroy waits for the queue, and the queue waits for the gate. Calling it on this thread would
  // block before the gate could be opened.
  std::thread destroyer([thread] { RenderThread_destroy(thread); });
  gate.set_value();
  destroyer.join();
  EXPECT_EQ(ran.load(), 110);
}

TEST_F(RenderThreadTest, CreatingTwiceWarnsOnceDrainsTheOldThreadAndMovesItsObjects) {
  auto* first = static_cast<RenderThread*>(RenderThread_create());
  int object = 0;
  rendering::registerOwner(&object, first);
  std::atomic<bool> oldTaskRan{false};
  first->append([&] {
    // The delay keeps the task unfinished while the second thread is being created, so the flag is
    // true afterwards only if creation waited for the old queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    oldTaskRan = true;
  });
  ::testing::internal::CaptureStdout();
  auto* second = static_cast<RenderThread*>(RenderThread_create());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(oldTaskRan.load());
  EXPECT_EQ(out,
            "WARNING - you are attempting to create a RenderThread when the previous one has not "
            "been disposed.\n");
  // Moving means that the old registration is dropped, not rewritten: the object has no registered
  // owner, and the lookup then falls back to the new default thread.
  EXPECT_EQ(rendering::registeredOwner(&object), nullptr);
  EXPECT_EQ(rendering::threadForObject(&object), second);
}

TEST_F(RenderThreadTest, DestroyOfNullOrTwiceIsHarmless) {
  RenderThread_destroy(nullptr);
  auto* thread = RenderThread_create();
  RenderThread_destroy(thread);
  // The second call passes a pointer to a thread that is already gone. Afterwards no thread is
  // left to serve as active or default.
  RenderThread_destroy(thread);
  EXPECT_EQ(rendering::activeOrDefaultThread(), nullptr);
}

TEST_F(RenderThreadTest, UnregisteredObjectsGoToTheActiveCanvasThenBackToTheDefault) {
  auto* main = static_cast<RenderThread*>(RenderThread_create());
  auto* canvas = static_cast<RenderThread*>(RenderThread_createForCanvas("#other"));
  int object = 0;
  // Creating a canvas thread makes it the active one, so it takes precedence over the main thread
  // for objects without an owner until it is destroyed.
  EXPECT_EQ(rendering::threadForObject(&object), canvas);
  EXPECT_STREQ(RenderThread_getActiveCanvasSelector(), "#other");
  RenderThread_destroy(canvas);
  EXPECT_EQ(rendering::threadForObject(&object), main);
  EXPECT_STREQ(RenderThread_getActiveCanvasSelector(), "#corvane_canvas");
}

TEST_F(RenderThreadTest, SelectorWithoutAnyThreadIsTheDefaultText) {
  EXPECT_STREQ(RenderThread_getActiveCanvasSelector(), "#corvane_canvas");
  // A null selector gives the thread the same default text that is reported when no thread exists.
  auto* canvas = static_cast<RenderThread*>(RenderThread_createForCanvas(nullptr));
  EXPECT_STREQ(canvas->canvasSelector(), "#corvane_canvas");
}

TEST_F(RenderThreadTest, RegisterOwnerFromOwnerFollowsTheOwnerOrFallsBack) {
  int object = 0, owner = 0;
  RenderThread_registerOwnerFromOwner(&object, &owner);  // no thread at all
  EXPECT_EQ(rendering::registeredOwner(&object), nullptr);

  auto* main = static_cast<RenderThread*>(RenderThread_create());
  auto* canvas = static_cast<RenderThread*>(RenderThread_createForCanvas("#c"));
  // The owner is tied to main although the canvas thread is active, so the result shows that an
  // owner's registration wins over the active thread.
  rendering::registerOwner(&owner, main);
  RenderThread_registerOwnerFromOwner(&object, &owner);
  EXPECT_EQ(rendering::registeredOwner(&object), main);

  int orphan = 0, unknownOwner = 0;
  // The given owner has no registration itself, so the object is registered with the active canvas
  // thread instead.
  RenderThread_registerOwnerFromOwner(&orphan, &unknownOwner);
  EXPECT_EQ(rendering::registeredOwner(&orphan), canvas);
  // Null on either side has no expectation attached; the test only needs these calls to return.
  RenderThread_registerOwnerFromOwner(nullptr, &owner);
  RenderThread_registerOwnerFromOwner(&orphan, nullptr);
}

Completions* idSink = nullptr;
void idCallback(int32_t id) { idSink->add(id); }

TEST_F(RenderThreadTest, RequestIdsArriveAsSignedValues) {
  Completions done;
  idSink = &done;
  RenderThread_create();
  auto* manager = &utils::EntityManager::get();
  const EntityId entity = EntityManager_createEntity(manager);
  // Request ids go in unsigned and come back as int32_t, so 4294967295, all 32 bits set, arrives
  // as -1. The next call uses entity 0 and still completes with its id.
  EntityManager_destroyEntityRenderThread(manager, entity, 4294967295u, &idCallback);
  EntityManager_destroyEntityRenderThread(manager, 0, 7u, &idCallback);
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_THAT(done.values, ElementsAre(-1, 7));
}

TEST_F(RenderThreadTest, ExecuteCompletesBehindTheTwinQueuedRightAfterIt) {
  Completions done;
  idSink = &done;
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  // Hold the worker so that both twins are queued before either runs.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  thread->append([opened] { opened.wait(); });
  int fakeEngine = 0;  // Engine_execute does not touch its engine
  ::testing::internal::CaptureStdout();
  // This request is queued first but completes last: its callback comes behind the twin already
  // waiting in the queue, giving 2, then 1.
  Engine_executeRenderThread(reinterpret_cast<TEngine*>(&fakeEngine), 1, &idCallback);
  EntityManager_destroyEntityRenderThread(&utils::EntityManager::get(), 0, 2, &idCallback);
  gate.set_value();
  ASSERT_TRUE(done.waitFor(2));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "WARNING - ignored on non-WASM\n");
  EXPECT_THAT(done.values, ElementsAre(2, 1));
}

Completions* pointerSink = nullptr;
// Stores the pointer as an integer, so a null result shows up as 0.
void pointerCallback(TView* v) { pointerSink->add(reinterpret_cast<int64_t>(v)); }
// Shares the id sink, so boolean results and request ids appear in one list in the order they
// complete.
void boolCallback(bool b) { idSink->add(b ? 1 : 0); }

TEST_F(RenderThreadTest, AThrowingTaskStillCompletesWithAFailureValueAndTheWorkerGoesOn) {
  Completions ids, pointers;
  idSink = &ids;
  pointerSink = &pointers;
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  int first = 0;
  ::testing::internal::CaptureStdout();
  // A failed id request reports the bitwise complement, here ~41 = -42, which lets the caller
  // recognise both the failure and the request.
  c_api::queueIdTwin(&first, 41, &idCallback, [] { throw std::runtime_error("boom"); });
  c_api::queueResultTwin<TView*>(&first, &pointerCallback, true, []() -> TView* {
    throw std::runtime_error("no view");
  });
  // Throws an int, not a std::exception, so there is no message text to print; the callback still
  // gets false, stored as 0.
  c_api::queueResultTwin<bool>(&first, &boolCallback, false, []() -> bool { throw 3; });
  c_api::queueIdTwin(&first, 42, &idCallback, [] {});
  ASSERT_TRUE(ids.waitFor(3));
  ASSERT_TRUE(pointers.waitFor(1));
  // Lets the worker get through its queue before the captured output is collected, so messages
  // printed by the tasks are included.
  drain(thread);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The failed request reports the complement of its id; the others report theirs.
  EXPECT_THAT(ids.values, ElementsAre(~41, 0, 42));
  EXPECT_THAT(pointers.values, ElementsAre(0));
  EXPECT_NE(out.find("boom"), std::string::npos);
  EXPECT_NE(out.find("no view"), std::string::npos);
}

TEST_F(RenderThreadTest, CreatingTwinRegistersItsResultWithTheChosenThread) {
  Completions pointers;
  pointerSink = &pointers;
  auto* thread = static_cast<RenderThread*>(RenderThread_create());
  static int made = 0;
  // With a null object there is no owner to look up, so the default thread is chosen. The true
  // argument has the returned pointer registered with that same thread.
  c_api::queueResultTwin<TView*>(nullptr, &pointerCallback, true,
                                 [] { return reinterpret_cast<TView*>(&made); });
  ASSERT_TRUE(pointers.waitFor(1));
  EXPECT_EQ(rendering::registeredOwner(&made), thread);
}

TEST_F(RenderThreadTest, TwinsWithoutAnyThreadRunNothingAndReportFailure) {
  Completions ids, pointers;
  idSink = &ids;
  pointerSink = &pointers;
  bool ranA = false;
  ::testing::internal::CaptureStdout();
  // With no thread to queue on, the callback still comes, carrying ~1 = -2, so a caller waiting
  // for the answer does not hang.
  EntityManager_destroyEntityRenderThread(&utils::EntityManager::get(), 0, 1, &idCallback);
  c_api::queueResultTwin<TView*>(nullptr, &pointerCallback, true, [&ranA]() -> TView* {
    ranA = true;
    return nullptr;
  });
  RenderThread_addTask(&taskA);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ids.waitFor(1));
  ASSERT_TRUE(pointers.waitFor(1));
  EXPECT_THAT(ids.values, ElementsAre(~1));
  EXPECT_THAT(pointers.values, ElementsAre(0));
  EXPECT_FALSE(ranA);
}

}  // namespace
