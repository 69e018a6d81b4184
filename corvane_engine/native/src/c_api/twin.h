#pragma once
// The render-thread twin pattern: a twin copies its arguments into a task, queues
// it on the thread that owns its first argument and returns; the task runs the
// synchronous export and then calls the caller's completion callback.
//
// A task whose synchronous call raises, or that cannot be queued because no render
// thread exists, still completes, so a caller waiting for it is never left waiting:
// the result form calls back with the failure value of its type (null, false, 0);
// the request-id form calls back with the bitwise complement of its id. Callers keep
// their ids within 0..2^31-1, so a negative id always means "this request failed".
#include <cstdint>
#include <exception>
#include <future>
#include <type_traits>
#include <utility>

#include "c_api/api_types.h"
#include "rendering/log.h"
#include "rendering/render_thread.h"

namespace corvane::c_api {

inline void reportTaskFailure(const char* what) {
  rendering::logLine("Error: %s:%d render thread task failed: %s", __FILE__, __LINE__, what);
}

template <class Fn>
bool runGuarded(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    reportTaskFailure(e.what());
  } catch (...) {
    reportTaskFailure("unknown exception");
  }
  return false;
}

// The id a request-id twin reports when its task failed.
inline int32_t failedRequestId(uint32_t requestId) { return static_cast<int32_t>(~requestId); }

// False when there is no thread to run the task on; the task is then dropped.
inline bool queueOn(RenderThread* thread, std::function<void()> body) {
  if (!thread) {
    CORVANE_LOG_ONCE("WARNING - no render thread; a render thread call was dropped");
    return false;
  }
  std::packaged_task<void()> task(std::move(body));
  (void)thread->addTask(std::move(task));  // the handle is dropped: twins never wait
  return true;
}

// Request-id form on the thread that owns `first`.
template <class Fn>
void queueIdTwin(const void* first, uint32_t requestId, IdCallback callback, Fn fn) {
  RenderThread* thread = rendering::threadForObject(first);
  const bool queued = queueOn(thread, [fn = std::move(fn), requestId, callback]() mutable {
    const bool ran = runGuarded(fn);
    if (callback) callback(ran ? static_cast<int32_t>(requestId) : failedRequestId(requestId));
  });
  if (!queued && callback) callback(failedRequestId(requestId));
}

// Result form; `registerResult` files a non-null result as owned by the chosen thread.
template <class R, class Fn>
void queueResultTwinOn(RenderThread* thread, void (*callback)(R), bool registerResult, Fn fn) {
  const bool queued =
      queueOn(thread, [fn = std::move(fn), callback, registerResult, thread]() mutable {
        R result{};
        if (!runGuarded([&] { result = fn(); })) result = R{};
        if constexpr (std::is_pointer_v<R>) {
          if (registerResult && result && thread) rendering::registerOwner(result, thread);
        }
        if (callback) callback(result);
      });
  if (!queued && callback) callback(R{});
}

template <class R, class Fn>
void queueResultTwin(const void* first, void (*callback)(R), bool registerResult, Fn fn) {
  queueResultTwinOn<R>(rendering::threadForObject(first), callback, registerResult, std::move(fn));
}

// Guards a synchronous export: nothing is thrown across the C boundary.
template <class R, class Fn>
R guarded(R failure, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    rendering::logLine("Error: %s", e.what());
  } catch (...) {
    rendering::logLine("Error: unknown exception");
  }
  return failure;
}

template <class Fn>
void guardedVoid(Fn&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    rendering::logLine("Error: %s", e.what());
  } catch (...) {
    rendering::logLine("Error: unknown exception");
  }
}

}  // namespace corvane::c_api
