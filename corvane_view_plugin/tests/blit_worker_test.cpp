// The blit worker's queue: bounded depth with the oldest dropped, blocked ids, draining
// on stop. The worker is held up by holding the plug-in mutex it takes around each job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "blit_worker.h"
#include "toolkit/testing/process_threads.h"
#include "toolkit/testing/test_support.h"

namespace corvane::viewhost::windows {
namespace {

BlitJob job(int64_t id, uintptr_t surface = 1) {
  return BlitJob{nullptr, nullptr, reinterpret_cast<void*>(surface), id};
}

std::vector<uintptr_t> surfacesOf(const std::vector<BlitJob>& jobs) {
  std::vector<uintptr_t> out;
  for (const BlitJob& j : jobs) out.push_back(reinterpret_cast<uintptr_t>(j.surface));
  return out;
}

bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Recorder {
  std::mutex pluginMutex;
  std::mutex lock;
  std::vector<BlitJob> performed;
  BlitWorker worker{pluginMutex, [this](const BlitJob& j) {
                      std::lock_guard<std::mutex> guard(lock);
                      performed.push_back(j);
                    }};
  std::vector<uintptr_t> performedSurfaces() {
    std::lock_guard<std::mutex> guard(lock);
    return surfacesOf(performed);
  }
};

// Holds the plug-in mutex on a thread of its own until released.
class Hold {
 public:
  explicit Hold(std::mutex& mutex)
      : thread_([this, &mutex] {
          std::lock_guard<std::mutex> held(mutex);
          locked_ = true;
          std::unique_lock<std::mutex> guard(lock_);
          cv_.wait(guard, [this] { return released_; });
        }) {
    waitFor([this] { return locked_.load(); });
  }
  ~Hold() {
    unlock();
    thread_.join();
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::atomic<bool> locked_{false};
  std::mutex lock_;
  std::condition_variable cv_;
  bool released_ = false;
  std::thread thread_;
};

// Holds the worker inside its first job (surface 999), so that later jobs wait in the queue.
std::unique_ptr<Hold> holdWorker(Recorder& r) {
  auto hold = std::make_unique<Hold>(r.pluginMutex);
  r.worker.EnqueueBlit(job(1000, 999));
  EXPECT_TRUE(waitFor([&] { return r.worker.queuedJobs().empty(); })) << "the worker never took its first job";
  return hold;
}

TEST(BlitWorker, NoThreadBeforeTheFirstJob) {
  Recorder r;
  EXPECT_FALSE(r.worker.started());
  r.worker.Stop();  // starts and joins nothing
  EXPECT_FALSE(r.worker.started());
}

TEST(BlitWorker, TwentyJobsWhileHeldUpKeepTheSixteenNewestInOrder) {
  Recorder r;
  auto held = holdWorker(r);
  for (uintptr_t i = 1; i <= 20; ++i) r.worker.EnqueueBlit(job(int64_t(i % 3), i));
  std::vector<uintptr_t> expected;
  for (uintptr_t i = 5; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(surfacesOf(r.worker.queuedJobs()), expected);

  held->unlock();
  ASSERT_TRUE(waitFor([&] { return r.performedSurfaces().size() == 17; }));
  expected.insert(expected.begin(), 999);
  EXPECT_EQ(r.performedSurfaces(), expected);
}

TEST(BlitWorker, BlockedIdsAreRemovedFromTheQueueAndDroppedAfterwards) {
  Recorder r;
  auto held = holdWorker(r);
  r.worker.EnqueueBlit(job(7, 1));
  r.worker.EnqueueBlit(job(8, 2));
  r.worker.EnqueueBlit(job(7, 3));
  r.worker.EnqueueBlit(job(9, 4));
  r.worker.BlockTextureBlits(7);
  EXPECT_EQ(surfacesOf(r.worker.queuedJobs()), (std::vector<uintptr_t>{2, 4}));
  r.worker.EnqueueBlit(job(7, 5));
  EXPECT_EQ(surfacesOf(r.worker.queuedJobs()), (std::vector<uintptr_t>{2, 4}));
  // An id without queued jobs is only remembered.
  r.worker.BlockTextureBlits(11);
  EXPECT_TRUE(r.worker.isBlocked(11));
  EXPECT_EQ(surfacesOf(r.worker.queuedJobs()), (std::vector<uintptr_t>{2, 4}));

  held->unlock();
  r.worker.Stop();
  EXPECT_EQ(r.performedSurfaces(), (std::vector<uintptr_t>{999, 2, 4}));
}

TEST(BlitWorker, AJobTakenOffTheQueueBeforeItsBlockIsStillSkipped) {
  Recorder r;
  auto held = holdWorker(r);  // the worker holds job 1000 and waits for the plug-in mutex
  r.worker.BlockTextureBlits(1000);
  held->unlock();
  r.worker.Stop();
  EXPECT_TRUE(r.performedSurfaces().empty());
}

TEST(BlitWorker, ABlockEndsWhenTheIdIsGivenToANewTexture) {
  Recorder r;
  r.worker.BlockTextureBlits(3);
  r.worker.EnqueueBlit(job(3, 1));
  r.worker.UnblockTextureBlits(3);
  EXPECT_FALSE(r.worker.isBlocked(3));
  r.worker.EnqueueBlit(job(3, 2));
  r.worker.Stop();
  EXPECT_EQ(r.performedSurfaces(), std::vector<uintptr_t>{2});
}

TEST(BlitWorker, StopRunsEveryQueuedJobBeforeTheJoinReturns) {
  Recorder r;
  auto held = holdWorker(r);
  for (uintptr_t i = 1; i <= 5; ++i) r.worker.EnqueueBlit(job(1, i));
  // Released once the test's thread waits inside Stop, however slow the machine: a release
  // before Stop would let the jobs run before Stop met them.
  const long tester = toolkit::testing::currentThreadId();
  std::atomic<bool> stopping{false};
  std::thread release([&] {
    while (!stopping.load() || toolkit::testing::threadState(tester) != 'S') std::this_thread::yield();
    held->unlock();
  });
  stopping = true;
  r.worker.Stop();
  release.join();
  EXPECT_EQ(r.performedSurfaces(), (std::vector<uintptr_t>{999, 1, 2, 3, 4, 5}));
  // Stopped for good: later jobs are dropped.
  r.worker.EnqueueBlit(job(1, 6));
  EXPECT_TRUE(r.worker.queuedJobs().empty());
}

}  // namespace
}  // namespace corvane::viewhost::windows
