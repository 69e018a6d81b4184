// The plug-in's own frame pacing: a thread that ticks a native callback or posts ticks
// to a native port. There is no vertical-blank wait on this platform, so it paces with
// a steady timer at 60 Hz.
#include <atomic>
#include <chrono>
#include <thread>

#include "corvane_view_plugin.h"
#include "corvane_view_plugin/native_port_api.h"
#include "plugin_log.h"

namespace corvane::viewhost::windows {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableValue;

constexpr int64_t kFrameIntervalNanos = 16'666'666;  // 1/60 s, rounded down

std::atomic<bool> nativeApiReady{false};
std::atomic<bool (*)(int64_t, int64_t)> postInt64{nullptr};

int64_t monotonicTick() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeps in whole milliseconds, rounded up, until the deadline has passed.
void sleepUntil(int64_t deadline) {
  for (int64_t now = monotonicTick(); now < deadline; now = monotonicTick()) {
    const int64_t millis = (deadline - now + 999'999) / 1'000'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
  }
}

}  // namespace

void CorvaneViewPlugin::StopFrameScheduler() {
  running_.exchange(false);
  // Joining from the pacing thread itself raises resource_deadlock_would_occur.
  if (pacingThread_.joinable()) pacingThread_.join();
  pacingThread_ = std::thread();
  frameCallback_ = nullptr;
  port_ = 0;
  hasPort_ = false;
}

void CorvaneViewPlugin::startFrameScheduler(const EncodableValue& arguments, toolkit::MethodResult& result,
                                            bool withPort) {
  const EncodableList* list = arguments.getIf<EncodableList>();
  if (!list || list->size() < 2 || !(*list)[0].isInt64() || !(*list)[1].isInt32()) {
    result.error("BAD_ARGUMENT", withPort ? "Expected [native port, frames per second]"
                                          : "Expected [callback address, frames per second]");
    return;
  }
  const int64_t target = (*list)[0].asInt64();
  StopFrameScheduler();
  if (withPort) {
    port_ = target;
    hasPort_ = true;
  } else {
    frameCallback_ = reinterpret_cast<FrameCallback>(static_cast<uintptr_t>(target));
  }
  running_.store(true);
  pacingThread_ = std::thread([this, withPort] { VBlankPacer(withPort); });
  result.success(EncodableValue(int64_t{0}));
}

void CorvaneViewPlugin::initDartApi(const EncodableValue& arguments, toolkit::MethodResult& result) {
  const int64_t* address = arguments.getIf<int64_t>();
  if (!nativeApiReady.load() && address && *address != 0) {
    const auto* api = reinterpret_cast<const CorvaneNativePortApi*>(static_cast<uintptr_t>(*address));
    if (api->majorVersion == CORVANE_NATIVE_PORT_API_MAJOR && api->postInt64) {
      postInt64.store(api->postInt64);
      nativeApiReady.store(true);
    }
  }
  result.success(EncodableValue(int32_t{nativeApiReady.load() ? 0 : -1}));
}

void CorvaneViewPlugin::VBlankPacer(bool portVariant) {
  // No display output to wait on here.
  logErr("Failed to get DXGI output for WaitForVBlank, falling back to timer");
  while (running_.load()) {
    sleepUntil(monotonicTick() + kFrameIntervalNanos);
    pacedFrames_.fetch_add(1);
    const int64_t tick = monotonicTick();
    if (!portVariant) {
      if (frameCallback_ && running_.load()) frameCallback_(tick);
    } else if (hasPort_ && port_ != 0 && running_.load() && nativeApiReady.load()) {
      postInt64.load()(port_, tick);
    }
  }
}

}  // namespace corvane::viewhost::windows
