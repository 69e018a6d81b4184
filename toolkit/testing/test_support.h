#pragma once
// Helpers for tests that drive the UI event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace toolkit::testing {

// Runs the event loop until `done` is true or the timeout passes; returns `done()`.
// Between its looks at `done` the thread sleeps until the next event arrives, or a tick of a
// couple of milliseconds has passed for a condition that other threads change without
// posting anything: a wait that spun instead took a whole core from the threads it waits on.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(2);
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
  }
  return true;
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
