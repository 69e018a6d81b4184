#include "toolkit/testing/test_support.h"

#include "toolkit/testing/pixel_oracle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QCoroTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "toolkit/async/worker.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/testing/background_work.h"
#include "toolkit/testing/bound_by_permissions.h"
#include "toolkit/testing/process_threads.h"

namespace {
QCoro::Task<int> answer() { co_return 42; }
QCoro::Task<int> failing() {
  throw std::runtime_error("boom");
  co_return 0;
}
QCoro::Task<void> failingVoid() {
  throw std::logic_error("void boom");
  co_return;
}
}  // namespace

TEST(TestSupport, AwaitReturnsValuesAndRethrowsTaskErrors) {
  EXPECT_EQ(toolkit::testing::await(answer()), 42);
  EXPECT_THROW(toolkit::testing::await(failing()), std::runtime_error);
  EXPECT_THROW(toolkit::testing::await(failingVoid()), std::logic_error);
}

TEST(TestSupport, PumpingPastTimersDueWithinASpanLetsEveryTimerDueInItFire) {
  using namespace std::chrono_literals;
  // Coarse and precise timers, due within the span and after it.
  bool coarse = false, precise = false, later = false;
  QObject scope;
  QTimer::singleShot(40ms, Qt::CoarseTimer, &scope, [&] { coarse = true; });
  QTimer::singleShot(39ms, Qt::PreciseTimer, &scope, [&] { precise = true; });
  QTimer::singleShot(10min, Qt::PreciseTimer, &scope, [&] { later = true; });
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(toolkit::testing::pumpPastTimersDueWithin(40ms));
  EXPECT_TRUE(coarse);
  EXPECT_TRUE(precise);
  EXPECT_FALSE(later);
  EXPECT_GE(clock.elapsed(), 40);
}

TEST(TestSupport, PumpingUntilIdleRunsChainsOfPostedWorkAndWhatOtherThreadsPostedBefore) {
  int delivered = 0;
  QObject receiver;
  std::thread poster([&] {
    QMetaObject::invokeMethod(&receiver, [&delivered] { ++delivered; }, Qt::QueuedConnection);
  });
  poster.join();
  // Each step posts the next, some through a zero timer.
  int steps = 0;
  std::function<void()> step = [&] {
    if (++steps == 20) return;
    if (steps % 2) {
      QMetaObject::invokeMethod(&receiver, step, Qt::QueuedConnection);
    } else {
      QTimer::singleShot(0, &receiver, step);
    }
  };
  QMetaObject::invokeMethod(&receiver, step, Qt::QueuedConnection);
  ASSERT_TRUE(toolkit::testing::pumpUntilIdle());
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(steps, 20);
}

TEST(TestSupport, PumpingUntilSettledWaitsForWorkOfOtherThreadsAndWhatItPostsInTurn) {
  // A job on the pool posts a continuation that starts another job, whose answer is last.
  QObject receiver;
  std::atomic<int> spun{0};
  bool answered = false;
  auto work = [&spun] {
    volatile std::uint64_t n = 0;
    for (int i = 0; i < 20'000'000; ++i) n = n + 1;
    spun.fetch_add(1);
  };
  QThreadPool::globalInstance()->start([&] {
    work();
    QMetaObject::invokeMethod(&receiver, [&] {
      QThreadPool::globalInstance()->start([&] {
        work();
        QMetaObject::invokeMethod(&receiver, [&] { answered = true; }, Qt::QueuedConnection);
      });
    }, Qt::QueuedConnection);
  });
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(spun.load(), 2);
  EXPECT_TRUE(answered);
}

// Coroutines that nobody awaits any more, each holding `probe` in its frame while it waits
// for what another thread or a timer hands to the UI loop. Their task is dropped at once.
QCoro::Task<void> waitForAWorkerResult(std::shared_ptr<int> probe) {
  auto job = toolkit::runOnWorker("probe job", [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 7;
  });
  *probe = co_await std::move(job);
}
QCoro::Task<void> waitForAZeroDelaySleep(std::shared_ptr<int> probe) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  *probe = 1;
}
QCoro::Task<void> waitForAChainOfJobs(std::shared_ptr<int> probe) {
  auto first = toolkit::runOnWorker("first job", [] { return 1; });
  const int a = co_await std::move(first);
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  auto second = toolkit::runOnWorker("second job", [a] { return a + 1; });
  *probe = co_await std::move(second);
}
TEST(TestSupport, FinishingBackgroundWorkRunsWaitingCoroutinesToTheirEndAndFreesTheirFrames) {
  struct Case {
    const char* what;
    QCoro::Task<void> (*start)(std::shared_ptr<int>);
  };
  const Case cases[] = {
      {"a worker job's result", waitForAWorkerResult},
      {"a zero-delay sleep", waitForAZeroDelaySleep},
      {"a job, a sleep and a job started by the first", waitForAChainOfJobs},
  };
  for (const Case& c : cases) {
    auto probe = std::make_shared<int>(0);
    const std::weak_ptr<int> frame = probe;
    c.start(std::move(probe));  // the task goes at once; the coroutine runs on by itself
    ASSERT_FALSE(frame.expired()) << c.what << ": nothing has been delivered yet";
    // Draining the pool alone delivers nothing: the frame still waits on the loop.
    ASSERT_TRUE(toolkit::waitForWorkerPool(30000)) << c.what;
    EXPECT_FALSE(frame.expired()) << c.what;
    EXPECT_TRUE(toolkit::testing::finishBackgroundWork(30000)) << c.what;
    EXPECT_TRUE(frame.expired()) << c.what << ": the frame outlives the work it waited for";
  }
}

TEST(TestSupport, AThreadThatNeverStopsKeepsTheProcessFromSettlingWithinItsBudget) {
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    while (!stop.load()) {
    }
  });
  EXPECT_FALSE(toolkit::testing::pumpUntilSettled(std::chrono::milliseconds(300)));
  stop = true;
  spinner.join();
  EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
}

// A join returns once the thread has begun to exit, while the kernel may list it for a
// moment more: a thread that is exiting counts as ended, a live one (any state) as alive.
TEST(ProcessThreads, AThreadInItsExitPathHasEndedAndOneStillInItsCodeHasNot) {
  const struct {
    const char* stat;
    bool ended;
  } cases[] = {
      {"4242 (worker) S 1 4241 4241 0 -1 4194368 0 0", false},
      {"4242 (worker) R 1 4241 4241 0 -1 4194368 0 0", false},
      {"4242 (worker) D 1 4241 4241 0 -1 4194368 0 0", false},
      {"4242 (worker) R 1 4241 4241 0 -1 4194372 0 0", true},  // 0x400044: exiting
      {"4242 (worker) X 1 4241 4241 0 -1 4194368 0 0", true},
      {"4242 (worker) Z 1 4241 4241 0 -1 4194368 0 0", true},
      {"4242 (a) b) S 1 4241 4241 0 -1 4194368 0 0", false},  // ") " in the name
      {"4242 (a) b) S 1 4241 4241 0 -1 4194372 0 0", true},
      {"", true},                                               // no longer listed
      {"4242 (worker", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(toolkit::testing::statShowsEnded(c.stat), c.ended);
  }
}

TEST(ProcessThreads, AJoinedThreadHasEndedAndAWaitingOneHasNot) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<long> id{0};
    std::atomic<bool> release{false};
    std::thread worker([&] {
      id = toolkit::testing::currentThreadId();
      while (!release) std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    while (id == 0) std::this_thread::yield();
    EXPECT_TRUE(toolkit::testing::threadIsAlive(id));
    EXPECT_NE(toolkit::testing::threadState(id), 0);
    release = true;
    worker.join();
    EXPECT_FALSE(toolkit::testing::threadIsAlive(id)) << "round " << round;
  }
}

TEST(TestPaths, NameTreeFoldersAbsolutelyFromTheExecutable) {
  namespace fs = std::filesystem;
  const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  struct Case {
    const char* relative;
    fs::path expected;
  };
  const Case cases[] = {
      {".", exeDir},
      {"", exeDir},
      {"sub/../other/", exeDir / "other"},
      {"../x", exeDir.parent_path() / "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(toolkit::testing::besideTestBinary(c.relative)), c.expected.string())
        << c.relative;
  }
  // The build names this folder relative to the executable; it resolves to the sources.
  EXPECT_TRUE(fs::is_regular_file(fs::path(TESTING_SOURCE_DIR) / "test_paths.cpp")) << TESTING_SOURCE_DIR;
  EXPECT_TRUE(fs::path(TESTING_SOURCE_DIR).is_absolute());
}

TEST(BoundByPermissions, AFileOfMode0000RefusesItsOwnerAndEveryThreadOfIt) {
  // As root this runs again in a child that permissions bind; there it is still the same user.
  const uid_t user = ::geteuid();
  if (toolkit::testing::rerunTestBoundByPermissions()) return;
  EXPECT_TRUE(toolkit::testing::permissionsBindThisProcess());
  EXPECT_EQ(::geteuid(), user);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.path().toStdString() + "/locked";
  const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0000);
  ASSERT_GE(made, 0);
  ::close(made);
  ASSERT_EQ(::chmod(file.c_str(), 0000), 0);
  int error = 0;
  const auto tryOpen = [&] {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
  };
  tryOpen();
  EXPECT_EQ(error, EACCES);
  error = 0;
  std::thread(tryOpen).join();
  EXPECT_EQ(error, EACCES) << "a thread started afterwards is bound too";
  // A read-only folder takes no new file.
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0500), 0);
  EXPECT_LT(::open((dir.path().toStdString() + "/new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0);
  EXPECT_EQ(errno, EACCES);
  ::chmod(dir.path().toStdString().c_str(), 0700);
  ::chmod(file.c_str(), 0600);
}

// Every window position lands on exactly one clamped index, so a pixel's counts along an axis add
// up to the window's width; the edge indices take the positions past them.
TEST(PixelOracle, ClampedWindowCountsAddUpToTheWindowAndPileOnTheEdges) {
  struct Case {
    std::int64_t n, r;
  };
  for (const Case c : {Case{1, 3}, Case{2, 0}, Case{5, 1}, Case{5, 7}, Case{9, 2}}) {
    for (std::int64_t p = 0; p < c.n; ++p) {
      std::int64_t sum = 0;
      for (std::int64_t q = 0; q < c.n; ++q) sum += toolkit::testing::clampedWindowCount(p, q, c.n, c.r);
      EXPECT_EQ(sum, 2 * c.r + 1) << c.n << " " << c.r << " " << p;
    }
  }
  EXPECT_EQ(toolkit::testing::clampedWindowCount(0, 0, 5, 2), 3);
  EXPECT_EQ(toolkit::testing::clampedWindowCount(1, 0, 5, 2), 2);
  EXPECT_EQ(toolkit::testing::clampedWindowCount(4, 0, 5, 2), 0);
  EXPECT_EQ(toolkit::testing::clampedWindowCount(2, 4, 5, 2), 1);
  EXPECT_EQ(toolkit::testing::clampedWindowCount(0, 3, 5, 2), 0);
}

// The areas the kernels' edge cases need are there, and a seed gives the same picture again.
TEST(PixelOracle, RandomPicturesHaveTheirTransparentOpaqueAndPremultipliedAreas) {
  const int w = 24, h = 18;
  const std::vector<std::uint8_t> px = toolkit::testing::randomPremultipliedImage(w, h, 3);
  ASSERT_EQ(px.size(), std::size_t(w) * h * 4);
  EXPECT_EQ(px, toolkit::testing::randomPremultipliedImage(w, h, 3));
  EXPECT_NE(px, toolkit::testing::randomPremultipliedImage(w, h, 4));
  int holes = 0, translucent = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      if (x < w / 4 && y < h / 3) EXPECT_EQ(p[3], 0) << x << "," << y;
      for (int k = 0; k < 3; ++k) EXPECT_LE(p[k], p[3]);
      if (x > w / 2 && y > h / 2) {
        holes += p[3] == 0;
        if (p[3] != 0) EXPECT_EQ(p[3], 255) << x << "," << y;
      }
      translucent += p[3] > 0 && p[3] < 255;
    }
  }
  EXPECT_GT(holes, 0);
  EXPECT_GT(translucent, 0);
}
