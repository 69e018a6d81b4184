#pragma once
// Helpers for tests that drive the UI event loop.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "toolkit/testing/process_threads.h"

namespace toolkit::testing {

namespace detail {
// The CPU time of the whole process (all threads, user and system).
inline std::chrono::milliseconds processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::milliseconds(std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

// Runs the event loop until `done` is true (true) or `givenUp` is (false). Between its looks
// the thread sleeps until the next event arrives, or a tick of a couple of milliseconds has
// passed for a condition that other threads change without posting anything: a wait that
// spun instead took a whole core from the threads it waits on.
inline bool pumpUntilOr(const std::function<bool()>& done, const std::function<bool()>& givenUp) {
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(2);
  while (!done()) {
    if (givenUp()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}
}  // namespace detail

// Runs the event loop until `done` is true or the timeout passes; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  return detail::pumpUntilOr(done, [&] { return timer.elapsed() > timeout.count(); });
}

// pumpUntil for work that other threads do, judged by the CPU time the whole process spends
// rather than by the clock: on a loaded machine the work may wait long for a core, but a
// wait that has burnt `cpuBudget` of CPU across all threads without `done` is a fault. A wait
// that spends nothing at all is left to the test runner's own time limit.
inline bool pumpUntilCpuSpent(const std::function<bool()>& done,
                              std::chrono::milliseconds cpuBudget = std::chrono::seconds(30)) {
  const std::chrono::milliseconds start = detail::processCpu();
  return detail::pumpUntilOr(done, [&] { return detail::processCpu() - start > cpuBudget; });
}

// For a check that nothing more happens on the UI event loop within `span` from now (no
// further tick of a stopped timer, no second call): runs the loop until a timer of Qt's,
// started now and due after `span` (and the twentieth more that Qt allows a coarse timer),
// has fired. The loop fires due timers in the order of their due times, so by then every
// Qt timer due within `span` has had its turn, however long the machine kept the thread
// from running. A timer of a virtual clock is not one of these. False only when the probe
// has not fired within `timeout`.
inline bool pumpPastTimersDueWithin(std::chrono::milliseconds span,
                                    std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
  bool fired = false;
  QTimer probe;
  probe.setSingleShot(true);
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&fired] { fired = true; });
  probe.start(span + span / 20 + std::chrono::milliseconds(1));
  return pumpUntil([&] { return fired; }, timeout);
}

namespace detail {
// Counts the events delivered to objects of the UI thread while it is installed.
class DeliveredEvents : public QObject {
 public:
  DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
  ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::uint64_t count = 0;

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    ++count;
    return false;
  }
};

// Delivers what is ready on the UI event loop (posted events, due timers, ready sockets)
// and what that makes ready in turn, until a pass delivers nothing; answers how many events
// were delivered, or nothing when the loop still had work after `timeout`.
inline std::optional<std::uint64_t> deliverReadyEvents(std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  DeliveredEvents delivered;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  for (std::uint64_t before = ~std::uint64_t{0}; before != delivered.count;) {
    if (timer.elapsed() > timeout.count()) return std::nullopt;
    before = delivered.count;
    dispatcher->processEvents(QEventLoop::AllEvents);
  }
  return delivered.count;
}

}  // namespace detail

// For a check that work the UI event loop drives by itself has not happened (a second
// answer, a late notification, a continuation that must stay suspended): runs the loop until
// nothing is ready to run on it, neither posted events (also those that other threads posted
// before this call) nor due timers nor ready sockets. Work of other threads and timers not
// yet due are not waited for (see pumpUntilSettled and pumpPastTimersDueWithin). False only
// when the loop still had work after `timeout`.
inline bool pumpUntilIdle(std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
  return detail::deliverReadyEvents(timeout).has_value();
}

// For a check that work the test started on other threads has ended and nothing more comes
// of it (a decode on a worker, a frame on its way through the render and blit threads, an
// answer of the test's HTTP server): runs the UI event loop until no other thread of the
// process is running or waiting for a core and the loop has nothing ready, and then once
// more finds nothing that a thread posted as it went to sleep. A thread in a timed wait (a
// sleep, a poll, a scheduler between its ticks) counts as settled: wait for what it will do
// first (pumpPastTimersDueWithin, or an event of its own). Judged by the process's CPU
// time: false once `cpuBudget` is spent without the process settling.
inline bool pumpUntilSettled(std::chrono::milliseconds cpuBudget = std::chrono::seconds(60)) {
  const std::chrono::milliseconds start = detail::processCpu();
  for (;;) {
    if (detail::processCpu() - start > cpuBudget) return false;
    const std::optional<std::uint64_t> delivered = detail::deliverReadyEvents(cpuBudget);
    if (!delivered) return false;
    if (otherThreadsAreBusy()) {
      // Leave the cores to them; what they post wakes the loop.
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
      QThread::usleep(500);
      continue;
    }
    if (*delivered == 0 && detail::deliverReadyEvents(cpuBudget) == std::optional<std::uint64_t>(0)) return true;
  }
}

// For a check that nothing more happens within `span` from now, neither from a timer of the
// UI loop nor from work on other threads: pumpPastTimersDueWithin(span), then
// pumpUntilSettled().
inline bool pumpUntilSettledAfter(std::chrono::milliseconds span) {
  return pumpPastTimersDueWithin(span) && pumpUntilSettled();
}

// Awaits a task from synchronous test code by spinning the UI event loop. An exception of
// the task is rethrown here (waiting on a throwing task directly would never return).
template <typename T>
T await(QCoro::Task<T>&& task) {
  std::exception_ptr error;
  std::optional<T> value;
  auto wrapper = [](QCoro::Task<T> t, std::exception_ptr& err, std::optional<T>& out) -> QCoro::Task<void> {
    try {
      out.emplace(co_await std::move(t));
    } catch (...) {
      err = std::current_exception();
    }
  };
  QCoro::waitFor(wrapper(std::move(task), error, value));
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}
inline void await(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  auto wrapper = [](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      err = std::current_exception();
    }
  };
  QCoro::waitFor(wrapper(std::move(task), error));
  if (error) std::rethrow_exception(error);
}

}  // namespace toolkit::testing
