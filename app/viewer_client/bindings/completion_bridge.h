#pragma once
// Turning the completion callbacks of render-thread twins into tasks that complete on the
// UI event loop.
//
// Request-id twins share one native callback per registry and are told apart by their ids;
// result twins get a native callback of their own for the one call. Both kinds of callback
// only queue a message; the awaiting task resumes from the UI event loop, in the order the
// engine library called back.
#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/viewer_client/bindings/engine_handles.h"
#include "toolkit/async/completer.h"
#include "toolkit/ffi/native_listener.h"

namespace kestrune::viewer {

// A native callback that has been closed was asked for again.
class CallbackClosedError : public std::logic_error {
 public:
  CallbackClosedError() : std::logic_error("Callback is already closed") {}
};

// A render-thread twin did not call back within its time limit.
class EngineTimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Waits for request-id completions. Ids run from the first id up to INT32_MAX and then wrap
// to 0, so every id comes back from the engine library as the same non-negative value; an id
// that is still pending is skipped.
class VoidCallbackRegistry {
 public:
  static constexpr uint32_t kLastRequestId = 0x7fffffff;

  explicit VoidCallbackRegistry(uint32_t firstRequestId = 0);
  ~VoidCallbackRegistry();
  VoidCallbackRegistry(const VoidCallbackRegistry&) = delete;
  VoidCallbackRegistry& operator=(const VoidCallbackRegistry&) = delete;

  // The process-wide registry; created on first use, never destroyed.
  static VoidCallbackRegistry& shared();

  // Calls `start(id, callback)`, which issues the twin, then waits until the engine library
  // reports `id`. When `start` raises, nothing stays pending and the error is raised here.
  QCoro::Task<void> invoke(std::function<void(uint32_t requestId, IdCallback callback)> start);

  std::size_t pendingCount() const { return pending_.size(); }
  uint32_t nextRequestId() const { return nextRequestId_; }

 private:
  uint32_t takeRequestId();
  IdCallback callbackPointer();
  void complete(int32_t requestId);

  uint32_t nextRequestId_;
  std::unordered_map<uint32_t, toolkit::Completer<void>> pending_;
  std::unique_ptr<toolkit::NativeListener<int32_t>> nativeCallable_;
};

// What a request-id twin whose render-thread task failed, or could not be queued, fails with.
std::runtime_error failedRequestError(uint32_t requestId);

// Request-id twins through the shared registry.
QCoro::Task<void> withVoidCallback(std::function<void(uint32_t requestId, IdCallback callback)> start);

namespace detail {

template <typename T>
QCoro::Task<T> withResultCallback(std::function<void(void (*)(T))> start,
                                  std::optional<std::chrono::milliseconds> timeout,
                                  std::string what) {
  toolkit::Completer<T> done(what);
  QCoro::Task<T> future = done.future();
  auto listener = std::make_shared<toolkit::NativeListener<T>>([done](T value) { done.complete(value); });
  void (*entry)(T) = listener->pointer();
  if (!entry) throw CallbackClosedError();
  try {
    start(entry);
  } catch (...) {
    listener->close();  // the twin was never issued, so nothing can call it
    throw;
  }
  if (timeout) {
    // A late answer after the time-out finds the callback closed and is dropped.
    auto message = what + " did not complete within " + std::to_string(timeout->count()) + " ms";
    toolkit::Completer<T> expire = done;
    QTimer::singleShot(*timeout, [expire, message] {
      expire.completeError(std::make_exception_ptr(EngineTimeoutError(message)));
    });
  }
  std::exception_ptr failure;
  std::optional<T> value;
  try {
    value.emplace(co_await std::move(future));
  } catch (...) {
    failure = std::current_exception();
  }
  listener->close();
  if (failure) std::rethrow_exception(failure);
  co_return *value;
}

}  // namespace detail

// Result twins: one native callback per call, closed once the value has arrived.
inline QCoro::Task<bool> withBoolCallback(std::function<void(void (*)(bool))> start) {
  return detail::withResultCallback<bool>(std::move(start), std::nullopt, "bool completion");
}
inline QCoro::Task<int32_t> withIntCallback(std::function<void(void (*)(int32_t))> start) {
  return detail::withResultCallback<int32_t>(std::move(start), std::nullopt, "int completion");
}
// The handle the twin delivers, null included (callers decide what null means).
template <typename Handle>
QCoro::Task<Handle*> withPointerCallback(std::function<void(void (*)(Handle*))> start,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  return detail::withResultCallback<Handle*>(std::move(start), timeout, "handle completion");
}

// Owns one long-lived native callback; `pointer` fails once the holder is disposed.
template <typename... Args>
class CallbackHolder {
 public:
  using Entry = void (*)(Args...);
  explicit CallbackHolder(std::function<void(Args...)> fn) : listener_(std::move(fn)) {}

  Entry pointer() const {
    Entry entry = listener_.pointer();
    if (!entry) throw CallbackClosedError();
    return entry;
  }
  void dispose() { listener_.close(); }
  bool isDisposed() const { return listener_.isClosed(); }

 private:
  toolkit::NativeListener<Args...> listener_;
};

using PickResultHolder = CallbackHolder<uint32_t, int32_t, float, float, float, float>;

// A pick-result handler (request id, entity, depth, fragment x, y, z) as a native callback.
std::unique_ptr<PickResultHolder> asCallback(
    std::function<void(uint32_t requestId, int32_t entity, float depth, float fragX, float fragY, float fragZ)>
        handler);

}  // namespace kestrune::viewer
