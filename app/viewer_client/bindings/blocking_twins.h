#pragma once
// Render-thread twins awaited by a worker thread that blocks until each has called back: the
// form of completion_bridge.h for work that runs beside the UI event loop instead of on it.
// The callback runs on the engine library's thread and only hands the value over, so nothing
// here touches the UI thread, and nothing here may be called on it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_handles.h"
#include "toolkit/ffi/native_listener.h"

namespace kestrune::viewer::blocking {

namespace detail {

// One value handed from the engine's thread to the waiting one.
template <typename T>
class Handover {
 public:
  void give(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return;
      value_.emplace(value);
    }
    ready_.notify_all();
  }
  // The value, or nullopt when `timeout` passed first.
  std::optional<T> take(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    if (timeout) {
      ready_.wait_for(lock, *timeout, [this] { return value_.has_value(); });
    } else {
      ready_.wait(lock, [this] { return value_.has_value(); });
    }
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace detail

// Issues a result twin through `start` and waits for its value (null, false or 0 included:
// callers decide what those mean). Past `timeout` it fails with EngineTimeoutError carrying
// `timeoutMessage`; an answer that comes later is dropped.
template <typename T>
T resultTwin(const std::function<void(void (*)(T))>& start, std::optional<std::chrono::milliseconds> timeout = {},
             const std::string& timeoutMessage = "the engine did not answer in time") {
  auto handover = std::make_shared<detail::Handover<T>>();
  toolkit::DirectNativeListener<T> listener([handover](T value) { handover->give(value); });
  start(listener.pointer());
  std::optional<T> value = handover->take(timeout);
  listener.close();
  if (!value) throw EngineTimeoutError(timeoutMessage);
  return *value;
}

// Issues a request-id twin through `start` and waits for it; a twin whose task failed (or
// could not be queued) fails here with the same error the UI-side registry gives.
void idTwin(const std::function<void(uint32_t requestId, IdCallback callback)>& start);

}  // namespace kestrune::viewer::blocking
