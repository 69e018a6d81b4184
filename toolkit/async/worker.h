#pragma once
// Short-lived background work on the worker thread pool, awaited from the UI thread.
//
//   QCoro::Task<Image> t = toolkit::runOnWorker("decode thumbnail", [bytes] { return decode(bytes); });
//   Image img = co_await std::move(t);
//
// `fn` is moved into the job, so whatever it captures is owned by the job: capture copies,
// never references to UI-thread state. It runs on a pool thread named after `debugName`; its
// result is moved out and the awaiting coroutine resumes on the UI thread (also when
// runOnWorker was called from another thread). An exception thrown by fn is rethrown to the
// awaiting coroutine. The job starts at once, whether or not the task is awaited.
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "toolkit/async/completer.h"

namespace toolkit {

namespace detail {
// Queues `job` on the worker pool; the pool thread carries `debugName` while the job runs.
void startOnWorkerPool(const std::string& debugName, std::function<void()> job);
// One log line for a job that ended with an exception.
void logWorkerFailure(const std::string& debugName, const std::exception_ptr& error);
}  // namespace detail

template <typename F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(std::string debugName, F fn) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_reference_v<R>, "runOnWorker copies its result out: return a value");
  Completer<R> completer(debugName);
  QCoro::Task<R> result = completer.future();
  auto job = std::make_shared<F>(std::move(fn));
  detail::startOnWorkerPool(debugName, [completer, job, debugName]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(std::move(*job));
        job.reset();  // the captures die on the worker thread, before the caller resumes
        completer.complete();
      } else {
        R value = std::invoke(std::move(*job));
        job.reset();
        completer.complete(std::move(value));
      }
    } catch (...) {
      job.reset();
      std::exception_ptr error = std::current_exception();
      detail::logWorkerFailure(debugName, error);
      completer.completeError(error);
    }
  });
  return result;
}

// Number of threads of the worker pool (at least 2).
int workerThreadCount();

}  // namespace toolkit
