/*
 * Checks that one task run through SharedFuture serves several callers with the same value or
 * failure, whether they ask before or after its end.
 */
#include "toolkit/async/shared_future.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "toolkit/async/timers.h"
#include "toolkit/testing/test_support.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;

TEST(SharedFuture, RunsOnceAndGivesEveryCallerTheSameResult) {
  int runs = 0;
  // The counter is taken by reference and read again after the delay, so it must outlive the task.
  // It goes up once per run, so a second run would yield "id-2".
  auto task = [](int& n) -> QCoro::Task<std::string> {
    ++n;
    co_await delay(20ms);
    co_return "id-" + std::to_string(n);
  };
  auto f = SharedFuture<std::string>::start(task(runs));
  EXPECT_FALSE(f.isReady());
  auto a = f.get();
  auto b = f.get();
  EXPECT_EQ(testing::await(std::move(a)), "id-1");
  EXPECT_EQ(testing::await(std::move(b)), "id-1");
  EXPECT_TRUE(f.isReady());
  EXPECT_EQ(testing::await(f.get()), "id-1");  // after the end, too
  EXPECT_EQ(runs, 1);
}

TEST(SharedFuture, FailuresReachEveryCallerAndReadyValuesNeedNoTask) {
  auto failing = []() -> QCoro::Task<int> {
    co_await delay(1ms);
    throw std::runtime_error("no storage");
  };
  auto f = SharedFuture<int>::start(failing());
  EXPECT_THROW(testing::await(f.get()), std::runtime_error);
  // By now the task has ended; the stored exception is thrown again without another run.
  EXPECT_THROW(testing::await(f.get()), std::runtime_error);

  auto r = SharedFuture<int>::ready(7);
  EXPECT_TRUE(r.isReady());
  EXPECT_EQ(testing::await(r.get()), 7);
  EXPECT_FALSE(SharedFuture<int>().valid());
}

}  // namespace
}  // namespace toolkit
