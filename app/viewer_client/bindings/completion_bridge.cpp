#include "app/viewer_client/bindings/completion_bridge.h"

#include <stdexcept>

namespace kestrune::viewer {

VoidCallbackRegistry::VoidCallbackRegistry(uint32_t firstRequestId)
    : nextRequestId_(firstRequestId > kLastRequestId ? 0 : firstRequestId) {}

VoidCallbackRegistry::~VoidCallbackRegistry() = default;

VoidCallbackRegistry& VoidCallbackRegistry::shared() {
  // Never destroyed: its native callback may be called until the process ends.
  static VoidCallbackRegistry* registry = new VoidCallbackRegistry();
  return *registry;
}

uint32_t VoidCallbackRegistry::takeRequestId() {
  // At most kLastRequestId + 1 requests can be pending, far more than ever are; the loop
  // only steps over ids of requests that are still outstanding after a wrap.
  for (;;) {
    const uint32_t id = nextRequestId_;
    nextRequestId_ = id == kLastRequestId ? 0 : id + 1;
    if (!pending_.contains(id)) return id;
  }
}

IdCallback VoidCallbackRegistry::callbackPointer() {
  if (!nativeCallable_) {
    nativeCallable_ = std::make_unique<toolkit::NativeListener<int32_t>>(
        [this](int32_t requestId) { complete(requestId); });
  }
  IdCallback entry = nativeCallable_->pointer();
  if (!entry) throw CallbackClosedError();
  return entry;
}

void VoidCallbackRegistry::complete(int32_t requestId) {
  // The engine library hands the id back as its signed reading; the full 32 bits match.
  // Ids stay below 2^31, so a negative answer is the complement of the id of a request
  // whose render-thread task failed or could not be queued.
  const bool failed = requestId < 0;
  const uint32_t id = failed ? ~static_cast<uint32_t>(requestId) : static_cast<uint32_t>(requestId);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // already completed, or never issued
  toolkit::Completer<void> done = std::move(it->second);
  pending_.erase(it);
  if (failed) {
    done.completeError(std::make_exception_ptr(failedRequestError(id)));
  } else {
    done.complete();
  }
}

QCoro::Task<void> VoidCallbackRegistry::invoke(std::function<void(uint32_t, IdCallback)> start) {
  const uint32_t id = takeRequestId();
  toolkit::Completer<void> done("request " + std::to_string(id));
  QCoro::Task<void> future = done.future();
  pending_.emplace(id, done);
  try {
    IdCallback entry = callbackPointer();
    start(id, entry);
  } catch (...) {
    pending_.erase(id);
    throw;
  }
  co_await std::move(future);
}

std::runtime_error failedRequestError(uint32_t requestId) {
  return std::runtime_error("Failed to run request " + std::to_string(requestId) + " on the engine's render thread");
}

QCoro::Task<void> withVoidCallback(std::function<void(uint32_t, IdCallback)> start) {
  return VoidCallbackRegistry::shared().invoke(std::move(start));
}

std::unique_ptr<PickResultHolder> asCallback(
    std::function<void(uint32_t, int32_t, float, float, float, float)> handler) {
  return std::make_unique<PickResultHolder>(std::move(handler));
}

}  // namespace kestrune::viewer
