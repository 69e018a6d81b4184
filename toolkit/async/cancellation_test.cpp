/*
 * Exercises the token from one thread first, covering shared state, late registration, removal and
 * throwing callbacks, and then races several cancelling threads against a registering one.
 * Counters incremented by the callbacks show how often each ran.
 */
#include "toolkit/async/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using toolkit::CancellationToken;

TEST(CancellationToken, CancelRunsEachCallbackOnce) {
  CancellationToken token;
  int a = 0, b = 0;
  token.onCancel([&] { ++a; });
  token.onCancel([&] { ++b; });
  EXPECT_FALSE(token.isCancelled());
  EXPECT_EQ(a, 0);
  token.cancel();
  // The repeated call must leave both counters at 1.
  token.cancel();
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST(CancellationToken, CopiesShareState) {
  CancellationToken token;
  CancellationToken copy = token;
  EXPECT_TRUE(copy == token);
  EXPECT_FALSE(CancellationToken() == token);
  copy.cancel();
  EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationToken, LateRegistrationRunsImmediately) {
  CancellationToken token;
  token.cancel();
  int ran = 0;
  EXPECT_EQ(token.onCancel([&] { ++ran; }), 0u);
  EXPECT_EQ(ran, 1);
}

TEST(CancellationToken, RemovedCallbackDoesNotRun) {
  CancellationToken token;
  int ran = 0;
  auto id = token.onCancel([&] { ++ran; });
  EXPECT_NE(id, 0u);
  token.removeCallback(id);
  token.cancel();
  EXPECT_EQ(ran, 0);
}

TEST(CancellationToken, ThrowIfCancelled) {
  CancellationToken token;
  EXPECT_NO_THROW(token.throwIfCancelled());
  token.cancel();
  EXPECT_THROW(token.throwIfCancelled(), toolkit::CancelledError);
}

TEST(CancellationToken, ThrowingCallbackDoesNotStopOthers) {
  CancellationToken token;
  int ran = 0;
  // Registered first, so the counting callback is reached only if the exception is contained.
  token.onCancel([] { throw std::runtime_error("bad callback"); });
  token.onCancel([&] { ++ran; });
  EXPECT_NO_THROW(token.cancel());
  EXPECT_EQ(ran, 1);
}

TEST(CancellationToken, ConcurrentCancelRunsCallbacksOnce) {
  for (int round = 0; round < 20; ++round) {
    CancellationToken token;
    std::atomic<int> runs{0};
    for (int i = 0; i < 10; ++i) token.onCancel([&] { ++runs; });
    std::vector<std::thread> threads;
    // Each thread holds its own copy of the token, yet just one of the six calls may run the
    // callbacks.
    for (int i = 0; i < 6; ++i) threads.emplace_back([token] { token.cancel(); });
    // Registrations racing with cancellation run exactly once too.
    std::atomic<int> late{0};
    std::thread registrar([&] {
      for (int i = 0; i < 50; ++i) token.onCancel([&] { ++late; });
    });
    // Joining before the counters are read ensures that callbacks running inside cancel() have
    // finished.
    for (auto& t : threads) t.join();
    registrar.join();
    EXPECT_EQ(runs.load(), 10);
    // The total holds wherever cancellation lands: if 20 callbacks were registered before it, the
    // cancelling thread runs those and the registrar runs the other 30.
    EXPECT_EQ(late.load(), 50);
  }
}

}  // namespace
