#pragma once
// Turns the engine library's display ticks into frame renders on the UI event loop, with at
// most one frame in flight: a tick that arrives while a frame is still rendering is dropped
// and counted, and the frame it stood for starts as soon as the frame in flight is done (a
// frame slower than the display period is not followed by a wait for the next tick). A
// minimum interval, when set, holds frames at least that far apart: ticks that come sooner
// after a frame began are let go. Every frame is timed; slow frames are logged, and
// statistics every 120 frames.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/log.h"
#include "app/viewer_client/bindings/engine_exports.h"
#include "toolkit/ffi/native_listener.h"

namespace kestrune::viewer {

// Where ticks come from: the engine library's scheduler thread in the application, a fake
// in tests. `start` hands over a native entry point that may be called from any thread.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void start(TickCallback listener, int32_t fps) = 0;
  virtual void stop() = 0;
};

// The engine library's FrameScheduler_start / FrameScheduler_stop.
class EngineTickSource final : public TickSource {
 public:
  explicit EngineTickSource(EngineExports& exports) : exports_(exports) {}
  void start(TickCallback listener, int32_t fps) override { exports_.FrameScheduler_start(listener, fps); }
  void stop() override { exports_.FrameScheduler_stop(); }

 private:
  EngineExports& exports_;
};

class FrameScheduler {
 public:
  using FrameCallback = std::function<QCoro::Task<void>()>;
  // Microseconds on a monotonic clock; replaceable so tests can give frames exact lengths.
  using Clock = std::function<int64_t()>;

  static constexpr int kStatisticsInterval = 120;
  static constexpr double kJankMs = 20.0;
  static constexpr int32_t kFallbackFps = 60;

  // The scheduler of the process, on the engine library's ticks.
  static FrameScheduler& instance();

  explicit FrameScheduler(std::shared_ptr<TickSource> ticks, Clock clock = {});
  ~FrameScheduler();
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  void setOnFrame(FrameCallback callback) { onFrame_ = std::move(callback); }
  QCoro::Task<void> start();
  void stop();
  void pause() {
    paused_ = true;
    tickMissed_ = false;
  }
  void resume() { paused_ = false; }
  void reset();
  // Frames begin at least `interval` apart from now on; zero (the default) renders at the
  // rate of the ticks.
  void setMinimumInterval(std::chrono::microseconds interval) { minimumInterval_ = interval; }
  std::chrono::microseconds minimumInterval() const { return minimumInterval_; }

  bool isRunning() const { return running_; }
  bool isPaused() const { return paused_; }
  bool isFrameInFlight() const { return frameInFlight_; }
  bool hasFrameCallback() const { return static_cast<bool>(onFrame_); }
  int frameCount() const { return frameCount_; }
  int droppedSinceStatistics() const { return dropped_; }
  int jankSinceStatistics() const { return jank_; }

  // One tick, on the UI event loop (the listener's target; its value is not used).
  void onTick(uint64_t frameTimeNanos);

 private:
  void startFrame();
  // The minimum interval since the last frame began has not passed yet.
  bool tooSoon() const;
  QCoro::Task<void> runFrame(std::shared_ptr<bool> alive);
  void frameCompleted(int64_t elapsedMicros);

  std::shared_ptr<TickSource> ticks_;
  Clock clock_;
  FrameCallback onFrame_;
  bool running_ = false;
  bool paused_ = false;
  bool frameInFlight_ = false;
  // A tick came while the frame in flight was rendering: the next frame starts when it ends.
  bool tickMissed_ = false;
  std::chrono::microseconds minimumInterval_{0};
  std::optional<int64_t> lastStart_;  // when the last frame began
  std::unique_ptr<toolkit::NativeListener<uint64_t>> listener_;
  int frameCount_ = 0;
  int dropped_ = 0;
  int jank_ = 0;
  double maxMs_ = 0;
  double totalMs_ = 0;
  // Cleared on destruction so a frame finishing later does not touch a dead scheduler.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Log log_{"FrameScheduler"};
};

}  // namespace kestrune::viewer
