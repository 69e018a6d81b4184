/*
 * Follows jobs from runOnWorker to the resumed caller: which thread each part runs on, how results
 * and exceptions travel, and when captures die. Most tests block on the task with blockingWait;
 * those that watch shared flags pump the event loop until a condition holds.
 */
#include "toolkit/async/worker.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/async/ui_thread.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/testing/test_support.h"

namespace {

using toolkit::runOnWorker;
using toolkit::blockingWait;

// A distinct type, so catching it shows that the exception was not turned into a base class on the
// way.
struct WorkerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

QCoro::Task<int> doubledOnWorker(int x, bool* resumedOnUi, bool* ranOffUi) {
  int r = co_await runOnWorker("double", [x, ranOffUi] {
    *ranOffUi = !toolkit::isUiThread();
    return 2 * x;
  });
  *resumedOnUi = toolkit::isUiThread();
  co_return r;
}

TEST(RunOnWorker, RunsOffTheUiThreadAndResumesOnIt) {
  bool resumedOnUi = false, ranOffUi = false;
  EXPECT_EQ(blockingWait(doubledOnWorker(21, &resumedOnUi, &ranOffUi)), 42);
  EXPECT_TRUE(ranOffUi);
  EXPECT_TRUE(resumedOnUi);
}

QCoro::Task<std::string> catchFailure() {
  try {
    // The explicit int makes this take the value branch of runOnWorker; a lambda that only throws
    // would deduce void.
    co_await runOnWorker("fails", []() -> int { throw WorkerFailure("disk on fire"); });
  } catch (const WorkerFailure& e) {
    // The suffix records the thread on which the handler runs, so one string checks type, message
    // and thread.
    co_return std::string("caught:") + e.what() + (toolkit::isUiThread() ? ":ui" : ":other");
  }
  co_return "not thrown";
}

TEST(RunOnWorker, ExceptionReachesTheAwaitingCoroutineWithItsType) {
  EXPECT_EQ(blockingWait(catchFailure()), "caught:disk on fire:ui");
}

TEST(RunOnWorker, ExceptionOfVoidJobReachesCaller) {
  auto t = runOnWorker("void fails", [] { throw std::logic_error("bad"); });
  EXPECT_THROW(blockingWait(std::move(t)), std::logic_error);
}

TEST(RunOnWorker, VoidJobRuns) {
  std::atomic<bool> ran{false};
  blockingWait(runOnWorker("void", [&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(RunOnWorker, MoveOnlyResultAndCaptures) {
  auto input = std::make_unique<int>(7);
  // The closure owns a unique_ptr and cannot be copied, while std::function needs a copyable
  // callable; runOnWorker bridges this by holding the closure in a shared_ptr.
  auto t = runOnWorker("move only", [p = std::move(input)]() mutable { return std::make_unique<int>(*p + 1); });
  std::unique_ptr<int> r = blockingWait(std::move(t));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 8);
}

TEST(RunOnWorker, ArgumentsAreCopiedIn) {
  std::vector<int> data{1, 2, 3};
  auto t = runOnWorker("sum", [data] {
    int s = 0;
    for (int v : data) s += v;
    return s;
  });
  data.assign(100, 100);  // the job owns its copy
  // 1 + 2 + 3 from the copy; the reassigned vector would give 10000.
  EXPECT_EQ(blockingWait(std::move(t)), 6);
}

TEST(RunOnWorker, CapturesAreReleasedBeforeTheCallerResumes) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  auto t = runOnWorker("release", [token] { return *token; });
  // Now only the job's captures keep the int alive. The job drops them before it completes the
  // task, so the weak pointer has expired once the wait returns.
  token.reset();
  EXPECT_EQ(blockingWait(std::move(t)), 1);
  EXPECT_TRUE(weak.expired());
}

TEST(RunOnWorker, ManyJobsAllComplete) {
  std::vector<QCoro::Task<int>> tasks;
  for (int i = 0; i < 64; ++i) tasks.push_back(runOnWorker("many", [i] { return i * i; }));
  // Waits in starting order, whatever order the jobs end in; each result must still match its
  // index, such as 49 for job 7.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(blockingWait(std::move(tasks[i])), i * i);
  EXPECT_GE(toolkit::workerThreadCount(), 2);
}

TEST(RunOnWorker, ThePoolIsIdleOnlyWithNoJobQueuedOrRunning) {
  // Jobs of earlier tests could still occupy threads and spoil the idle check.
  ASSERT_TRUE(toolkit::waitForWorkerPool(30000));
  EXPECT_TRUE(toolkit::workerPoolIsIdle());
  // More jobs than threads, each held until released: running ones and queued ones.
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  std::vector<QCoro::Task<void>> jobs;
  // With 4 threads this starts 6 jobs: 4 run and 2 stay queued.
  for (int i = 0; i < toolkit::workerThreadCount() + 2; ++i) {
    jobs.push_back(runOnWorker("held", [&] {
      ++started;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
  }
  // Held jobs cannot end before the release, so the count stops at the number of threads.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return started.load() == toolkit::workerThreadCount(); }));
  EXPECT_FALSE(toolkit::workerPoolIsIdle());
  release = true;
  for (QCoro::Task<void>& job : jobs) blockingWait(std::move(job));
  // A task completes from inside its job, so its pool thread may still count as active for a
  // moment after the wait returns; hence polling.
  ASSERT_TRUE(toolkit::testing::pumpUntil([] { return toolkit::workerPoolIsIdle(); }));
  EXPECT_EQ(started.load(), toolkit::workerThreadCount() + 2);
}

TEST(RunOnWorker, ThreadCarriesTheDebugName) {
  auto t = runOnWorker("thumbs", [] { return QThread::currentThread()->objectName().toStdString(); });
  EXPECT_EQ(blockingWait(std::move(t)), "thumbs");
}

TEST(RunOnWorker, StartedFromAnotherThreadStillResumesOnUi) {
  std::atomic<bool> resumedOnUi{false};
  std::atomic<bool> done{false};
  std::thread starter([&] {
    auto t = runOnWorker("from thread", [] { return 5; });
    // Awaiting from a plain thread is not possible; hand the task to a UI coroutine instead.
    auto holder = std::make_shared<QCoro::Task<int>>(std::move(t));
    toolkit::postToUiThread([holder, &resumedOnUi, &done] {
      // Captures nothing: the coroutine frame keeps its own copies of the parameters, while
      // captures would die with `run` as the coroutine is still suspended.
      auto run = [](std::shared_ptr<QCoro::Task<int>> h, std::atomic<bool>* onUi,
                    std::atomic<bool>* fin) -> QCoro::Task<void> {
        int v = co_await std::move(*h);
        *onUi = toolkit::isUiThread() && v == 5;
        *fin = true;
      };
      (void)run(holder, &resumedOnUi, &done);
    });
  });
  starter.join();
  // `done` is set after `resumedOnUi`, so once it is true the other flag is final.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(resumedOnUi);
}

}  // namespace
