// A stand-in for the viewer engine library with a handful of its exports. Request-id
// completions are held until the test releases them, then delivered from a thread of this
// library, as the render thread would. `Engine_createScene` is deliberately missing.
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "corvane_engine/corvane_engine.h"

// Each export is checked against its declaration in the engine's public header.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex mutex;
std::vector<std::pair<uint32_t, IdCallback>> held;
}  // namespace

FAKE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_TRANSPARENT = 1;
FAKE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_READABLE = 2;
FAKE_EXPORT const uint64_t TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER = 32;

FAKE_EXPORT int32_t Engine_getSupportedFeatureLevel(TEngine*) { return 3; }

FAKE_EXPORT void Engine_flushAndWaitRenderThread(TEngine*, uint32_t requestId, IdCallback callback) {
  std::lock_guard lock(mutex);
  held.emplace_back(requestId, callback);
}

// Delivers the held completions from one new thread, in issue order or reversed, each
// `times` times, and forgets them.
FAKE_EXPORT void fake_release(bool reversed, int32_t times) {
  std::vector<std::pair<uint32_t, IdCallback>> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(held);
  }
  std::thread worker([&] {
    for (int32_t t = 0; t < times; ++t) {
      if (reversed) {
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) it->second(static_cast<int32_t>(it->first));
      } else {
        for (auto& [id, cb] : batch) cb(static_cast<int32_t>(id));
      }
    }
  });
  worker.join();
}

// Calls `callback` from another thread with a value no request was issued for.
FAKE_EXPORT void fake_complete_unknown(IdCallback callback, int32_t value) {
  std::thread worker([=] { callback(value); });
  worker.join();
}

// Result twins answering at once from another thread: the camera is the entity's number
// as an address (entity 0: null), the entity is always 42, a frame begins at time != 0.
FAKE_EXPORT void Engine_createCameraRenderThread(TEngine*, EntityId entity, void (*callback)(TCamera*)) {
  std::thread worker([=] { callback(reinterpret_cast<TCamera*>(static_cast<intptr_t>(entity))); });
  worker.detach();
}

FAKE_EXPORT void EntityManager_createEntityRenderThread(TEntityManager*, void (*callback)(EntityId)) {
  std::thread worker([=] { callback(42); });
  worker.detach();
}

FAKE_EXPORT void Renderer_beginFrameRenderThread(TRenderer*, TSwapChain*, uint64_t frameTime,
                                                 void (*callback)(bool)) {
  std::thread worker([=] { callback(frameTime != 0); });
  worker.detach();
}

// Never answers: for the time-out of a result twin.
FAKE_EXPORT void Engine_createViewRenderThread(TEngine*, void (*)(TView*)) {}

// Reads a double4x4 by value and writes its 16 elements, column by column, to the
// "camera" (a buffer of the test).
FAKE_EXPORT void Camera_setModelMatrix(TCamera* out, double4x4 m) {
  auto* target = reinterpret_cast<double*>(out);
  for (int i = 0; i < 16; ++i) target[i] = m.col[i / 4][i % 4];
}
