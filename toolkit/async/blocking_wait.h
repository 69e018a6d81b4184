#pragma once
// Waiting for a task from synchronous code (tests, process entry) by running a nested
// event loop on the current thread until the task finishes. Unlike QCoro::waitFor (0.8),
// an exception the task ends with is rethrown here instead of leaving the loop running.
// Do not use from UI code that may be re-entered: nested loops run other events too.
#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace toolkit {

namespace detail {
template <typename T, typename Stored>
QCoro::Task<void> blockingWaitRunner(QCoro::Task<T> task, std::optional<Stored>* value,
                                     std::exception_ptr* error, bool* done, QEventLoop* loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      value->emplace(true);
    } else {
      value->emplace(co_await std::move(task));
    }
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
}  // namespace detail

template <typename T>
T blockingWait(QCoro::Task<T> task) {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  QEventLoop loop;
  std::optional<Stored> value;
  std::exception_ptr error;
  bool done = false;
  QCoro::Task<void> runner =
      detail::blockingWaitRunner<T, Stored>(std::move(task), &value, &error, &done, &loop);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace toolkit
