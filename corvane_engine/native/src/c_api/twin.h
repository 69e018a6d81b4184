#pragma once
// The render-thread twin pattern: a twin copies its arguments into a task, queues
// it on the thread that owns its first argument and returns; the task runs the
// synchronous export and then calls the caller's completion callback.
//
// A task whose synchronous call raises still completes: the request-id form calls
// back with its id, the result form with the failure value of its type (null,
// false, 0), so a caller waiting for the completion is never left waiting.
#include <cstdint>
#include <exception>
#include <future>
#include <type_traits>
#include <utility>

#include "rendering/log.h"
#include "rendering/render_thread.h"

namespace corvane::c_api {

using IdCallback = void (*)(int32_t);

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

inline void queueOn(RenderThread* thread, std::function<void()> body) {
  if (!thread) {
    // No render thread exists at all: nothing runs and nothing calls back.
    CORVANE_LOG_ONCE("WARNING - no render thread; a render thread call was dropped");
    return;
  }
  std::packaged_task<void()> task(std::move(body));
  (void)thread->addTask(std::move(task));  // the handle is dropped: twins never wait
}

// Request-id form on the thread that owns `first`.
template <class Fn>
void queueIdTwin(const void* first, uint32_t requestId, IdCallback callback, Fn fn) {
  RenderThread* thread = rendering::threadForObject(first);
  queueOn(thread, [fn = std::move(fn), requestId, callback]() mutable {
    runGuarded(fn);
    if (callback) callback(static_cast<int32_t>(requestId));
  });
}

// Result form; `registerResult` files a non-null result as owned by the chosen thread.
template <class R, class Fn>
void queueResultTwinOn(RenderThread* thread, void (*callback)(R), bool registerResult, Fn fn) {
  queueOn(thread, [fn = std::move(fn), callback, registerResult, thread]() mutable {
    R result{};
    if (!runGuarded([&] { result = fn(); })) result = R{};
    if constexpr (std::is_pointer_v<R>) {
      if (registerResult && result && thread) rendering::registerOwner(result, thread);
    }
    if (callback) callback(result);
  });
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
