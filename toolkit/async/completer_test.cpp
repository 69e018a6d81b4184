/*
 * Follows a result from a Completer to the one coroutine awaiting it, and checks that a detached
 * task's failure reaches the log. Results travel as calls posted to the UI event loop, so an
 * awaiting coroutine sees nothing until pumpUntil() or blockingWait() runs that loop. A worker
 * thread can therefore be joined before any pumping: complete() does not wait for the coroutine.
 */
#include "toolkit/async/completer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/test_support.h"

namespace {

using toolkit::Completer;
using toolkit::blockingWait;
using toolkit::testing::pumpUntil;

// Takes the task by value so that the coroutine frame owns it while suspended. The two pointers
// must stay valid until it has finished.
QCoro::Task<void> record(QCoro::Task<int> t, std::vector<int>* out, bool* allOnUi) {
  int v = co_await std::move(t);
  if (!toolkit::isUiThread()) *allOnUi = false;
  out->push_back(v);
}

TEST(Completer, CompletionFromAnotherThreadResumesOnUiInOrder) {
  // The size constructor builds each element separately, so these are fifty independent results
  // and not copies sharing one.
  std::vector<Completer<int>> completers(50);
  std::vector<int> seen;
  bool allOnUi = true;
  // A QCoro task starts running at once, so each coroutine is already waiting on its future before
  // the thread starts.
  for (auto& c : completers) toolkit::detach(record(c.future(), &seen, &allOnUi), "record");
  std::thread t([&] {
    for (int i = 0; i < 50; ++i) completers[i].complete(i);
  });
  t.join();
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 50; }));
  EXPECT_TRUE(allOnUi);
  // One thread completed them by rising index, so the posted resumptions arrive in that order too.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Completer, ResumesLaterNotInsideComplete) {
  Completer<int> c;
  std::vector<int> seen;
  bool onUi = true;
  toolkit::detach(record(c.future(), &seen, &onUi), "record");
  EXPECT_TRUE(c.complete(3));
  EXPECT_TRUE(seen.empty());  // not resumed inside complete()
  ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.front(), 3);
}

TEST(Completer, CompletedBeforeAwaited) {
  Completer<std::string> c;
  // Nobody awaits yet; the value is kept in the shared state until future() is awaited.
  EXPECT_TRUE(c.complete("early"));
  EXPECT_TRUE(c.isCompleted());
  EXPECT_EQ(blockingWait(c.future()), "early");
}

TEST(Completer, OnlyTheFirstResultCounts) {
  Completer<int> c;
  EXPECT_TRUE(c.complete(1));
  EXPECT_FALSE(c.complete(2));
  // An error competes for the same single claim as a value, so it cannot replace the 1.
  EXPECT_FALSE(c.completeError(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_EQ(blockingWait(c.future()), 1);
}

TEST(Completer, ErrorIsRethrown) {
  Completer<int> c;
  std::thread t([c] { c.completeError(std::make_exception_ptr(std::out_of_range("nope"))); });
  t.join();
  EXPECT_THROW(blockingWait(c.future()), std::out_of_range);
}

TEST(Completer, VoidCompleter) {
  Completer<void> c;
  std::thread t([c] { c.complete(); });
  t.join();
  EXPECT_NO_THROW(blockingWait(c.future()));
  // The claim outlasts the delivery: even after the result was consumed, a further complete() is
  // refused.
  EXPECT_FALSE(c.complete());
}

TEST(Completer, DroppedWithoutResultBreaksTheFuture) {
  // The only Completer dies as the lambda returns, while the returned task keeps the shared state
  // alive and finds the error there.
  QCoro::Task<int> f = [] {
    Completer<int> c("lost");
    return c.future();
  }();
  try {
    blockingWait(std::move(f));
    FAIL() << "expected BrokenCompleterError";
  } catch (const toolkit::BrokenCompleterError& e) {
    EXPECT_NE(std::string(e.what()).find("'lost'"), std::string::npos);
  }
}

TEST(Completer, FutureOnlyOnce) {
  Completer<int> c;
  auto f = c.future();
  // What counts is the call itself: the first future has not been awaited yet.
  EXPECT_THROW((void)c.future(), std::logic_error);
  c.complete(1);
  EXPECT_EQ(blockingWait(std::move(f)), 1);
}

TEST(Completer, MovedFromStaysUsable) {
  Completer<int> a;
  Completer<int> b = std::move(a);
  EXPECT_TRUE(a.complete(9));  // NOLINT: moves copy, both share the state
  EXPECT_EQ(blockingWait(b.future()), 9);
}

TEST(Completer, RacingCompletersOnlyOneWins) {
  Completer<int> c;
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  // Each thread holds its own copy of the Completer and offers a different number, so the value
  // read below is that of the single winner.
  for (int i = 0; i < 8; ++i) threads.emplace_back([c, i, &wins] { if (c.complete(i)) ++wins; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  int v = blockingWait(c.future());
  EXPECT_GE(v, 0);
  EXPECT_LT(v, 8);
}

QCoro::Task<void> failing() {
  co_await toolkit::resumeOnUiThread();
  throw std::runtime_error("boom");
}

TEST(Detach, FailureIsLoggedNotLost) {
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  toolkit::detach(failing(), "job x");
  bool found = pumpUntil([&] {
    for (auto& l : lines) if (l.find("job x") != std::string::npos && l.find("boom") != std::string::npos) return true;
    return false;
  });
  // The sink refers to the local vector, so it has to be removed before the test returns.
  toolkit::Logger::setSink({});
  EXPECT_TRUE(found);
}

// Sets done last, so a test that sees it true can rely on onUi having been written.
QCoro::Task<void> hopFromThread(std::atomic<bool>* onUi, std::atomic<bool>* done) {
  co_await toolkit::resumeOnUiThread();
  *onUi = toolkit::isUiThread();
  *done = true;
}

TEST(UiThread, ResumeOnUiThreadFromAWorkerCoroutine) {
  std::atomic<bool> onUi{false}, done{false};
  // Dropping the returned task does not end the coroutine, which carries on after the thread is
  // gone.
  std::thread t([&] { (void)hopFromThread(&onUi, &done); });
  t.join();
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(onUi);
}

}  // namespace
