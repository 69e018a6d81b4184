#include "app/viewer_client/bindings/blocking_twins.h"

namespace kestrune::viewer::blocking {

void idTwin(const std::function<void(uint32_t requestId, IdCallback callback)>& start) {
  // One listener per call, so the id only tells success (the id) from failure (its complement).
  constexpr uint32_t kRequestId = 0;
  const int32_t answer = resultTwin<int32_t>([&](void (*callback)(int32_t)) { start(kRequestId, callback); });
  if (answer != static_cast<int32_t>(kRequestId)) throw failedRequestError(kRequestId);
}

}  // namespace kestrune::viewer::blocking
