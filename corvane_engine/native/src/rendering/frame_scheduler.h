#pragma once
// Frame schedulers: one worker thread per scheduler produces ticks (steady-clock
// nanoseconds) at the display rate, passes them through a frame-rate throttle and
// hands them to a tick callback or a host port.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "rendering/visibility.h"

namespace corvane {

// The throttle grid of one tick source: delivers at most `target` ticks per second,
// with ticks landing up to 1 ms before their deadline still counted (a vertical blank
// that arrives a little early), and late ticks kept on the original grid.
struct CORVANE_API FrameThrottle {
  static constexpr uint64_t kEarlyTolerance = 1'000'000;  // ns

  int32_t lastFps = 0;    // the target the deadline was computed for, 0 = none
  uint64_t deadline = 0;  // ns, 0 = none

  static uint64_t periodFor(int32_t target);

  // The deadline the throttle would move to after delivering a tick at `now`, or
  // nothing (false) when the tick is to be skipped. Does not change the state.
  bool nextDeadline(uint64_t now, int32_t target, uint64_t& next) const;

  // Decides one tick at `now`: true when it is delivered (the state then advances).
  bool admit(uint64_t now, int32_t target);

  void reset() {
    lastFps = 0;
    deadline = 0;
  }
};

class CORVANE_API FrameScheduler {
 public:
  using TickCallback = std::function<void(uint64_t)>;
  static constexpr int32_t kDefaultFps = 60;

  // An fps of 0 or less paces at 60 per second.
  explicit FrameScheduler(int32_t fps);
  virtual ~FrameScheduler();

  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  virtual void start(TickCallback callback) = 0;
  virtual void startWithPort(int64_t port) = 0;
  // Ends the worker and clears the callback, the port and the throttle; the target
  // fps stays. Must not be called from a tick callback (the worker cannot join itself).
  virtual void stop();

  void setTargetFps(int32_t fps) { targetFps_.store(fps < 0 ? 0 : fps); }
  int32_t targetFps() const { return targetFps_.load(); }
  int32_t fps() const { return fps_; }
  bool running() const { return running_.load(); }
  bool portMode() const { return portMode_; }
  int64_t port() const { return port_; }
  const FrameThrottle& throttle() const { return throttle_; }

  // One tick of the worker: throttle, then delivery on the calling thread.
  void tick(uint64_t nowNanos);

 protected:
  // Sets running and starts the worker; when no thread can be made the scheduler is
  // left not running and false is answered.
  bool launch(std::function<void()> body);
  void setCallbackMode(TickCallback callback);
  void setPortMode(int64_t port);
  // Sleeps until `until` (steady ns) or until stop is asked; answers whether still running.
  bool sleepUntil(uint64_t until);

  const int32_t fps_;

 private:
  void deliver(uint64_t tick);

  TickCallback callback_;
  int64_t port_ = 0;
  bool portMode_ = false;
  std::atomic<int32_t> targetFps_{0};
  FrameThrottle throttle_;  // touched by the worker only while it runs
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::mutex wakeLock_;
  std::condition_variable wake_;
};

// Paces at the display's refresh. This platform has no vertical-blank wait for the
// engine, so the worker always runs the display-rate timer path: it sleeps one
// refresh period (1 s / fps) and then ticks. A start while running restarts it.
class CORVANE_API DisplayFrameScheduler final : public FrameScheduler {
 public:
  explicit DisplayFrameScheduler(int32_t fps) : FrameScheduler(fps) {}
  ~DisplayFrameScheduler() override { stop(); }

  void start(TickCallback callback) override;
  void startWithPort(int64_t port) override;

  uint64_t fallbackPeriod() const { return uint64_t(1'000'000'000 / fps_); }

 private:
  void run();
};

// Ticks from a timer, subtracting the callback's time from its sleep so that the
// rate holds. A start while running changes nothing.
class CORVANE_API TimerFrameScheduler final : public FrameScheduler {
 public:
  explicit TimerFrameScheduler(int32_t fps) : FrameScheduler(fps) {}
  ~TimerFrameScheduler() override { stop(); }

  void start(TickCallback callback) override;
  void startWithPort(int64_t port) override;

  uint64_t interval() const { return uint64_t(1'000'000'000 / fps_); }

 private:
  void run(uint64_t interval, bool writeStatistics);
};

}  // namespace corvane
