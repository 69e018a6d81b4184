#pragma once
// Letting a task run to its end without awaiting it ("fire and forget"), with its failure
// logged instead of lost.
#include <QCoroTask>

#include <exception>
#include <string>
#include <utility>

namespace toolkit {

namespace detail {
void logDetachedFailure(const std::string& debugName, const std::exception_ptr& error);

template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, std::string debugName) {
  try {
    co_await std::move(task);
  } catch (...) {
    logDetachedFailure(debugName, std::current_exception());
  }
}
}  // namespace detail

// Keeps `task` alive until it finishes; an exception it ends with is logged as a warning
// line naming `debugName`, never rethrown.
template <typename T>
void detach(QCoro::Task<T> task, std::string debugName) {
  (void)detail::runDetached<T>(std::move(task), std::move(debugName));
}

}  // namespace toolkit
