/*
 * Runs a worker thread that reads the steady clock, passes each reading through the throttle and
 * hands the admitted ones to the callback on that same thread. The delivery mode is set before the
 * worker is launched and cleared only after it is joined, because the worker reads it without a
 * lock. The display scheduler sleeps before each tick; the timer scheduler ticks first and sleeps
 * for what is left of the interval.
 */
#include "rendering/frame_scheduler.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "rendering/frame_clock.h"

namespace corvane {

uint64_t FrameThrottle::periodFor(int32_t target) {
  const uint64_t period = target > 0 ? 1'000'000'000ull / uint64_t(target) : 0;
  // At least 1, because nextDeadline divides by it; a target of 60 gives 16,666,666 ns.
  return period < 1 ? 1 : period;
}

bool FrameThrottle::nextDeadline(uint64_t now, int32_t target, uint64_t& next) const {
  const uint64_t period = periodFor(target);
  if (lastFps == target && deadline != 0) {
    // With a 10 ms period and a deadline at 100 ms, a tick at 98 ms is skipped and one at 99.5 ms
    // moves the deadline to 110. A tick at 125 ms moves it to 100 + 10 * (2 + 1) = 130, so missed
    // slots are dropped rather than caught up in a burst.
    if (deadline > now) {
      if (deadline - now > kEarlyTolerance) return false;
      next = deadline + period;
    } else {
      // The first multiple of the period after now, on the grid already running.
      next = deadline + period * ((now - deadline) / period + 1);
    }
  } else {
    next = now + period;  // first tick, or the target changed: a new grid starts here
  }
  return true;
}

bool FrameThrottle::admit(uint64_t now, int32_t target) {
  if (target <= 0) {
    // Unlimited delivery forgets the grid, so a later target starts a fresh one.
    reset();
    return true;
  }
  uint64_t next = 0;
  if (!nextDeadline(now, target, next)) return false;
  lastFps = target;
  deadline = next;
  return true;
}

FrameScheduler::FrameScheduler(int32_t fps) : fps_(fps > 0 ? fps : kDefaultFps) {}

FrameScheduler::~FrameScheduler() {
  running_.store(false);
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void FrameScheduler::stop() {
  {
    // Without the lock the flag could change between the sleeper's check and its wait; the
    // notification would be lost and the join would last until the deadline.
    std::lock_guard<std::mutex> guard(wakeLock_);
    running_.store(false);
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread();
  callback_ = nullptr;
  port_ = 0;
  portMode_ = false;
  throttle_.reset();
}

void FrameScheduler::setCallbackMode(TickCallback callback) {
  callback_ = std::move(callback);
  port_ = 0;
  portMode_ = false;
}

void FrameScheduler::setPortMode(int64_t port) {
  callback_ = nullptr;
  port_ = port;
  portMode_ = true;
}

bool FrameScheduler::launch(std::function<void()> body) {
  // Set before the thread exists, since a worker that saw false would leave its loop at once.
  running_.store(true);
  try {
    worker_ = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "[ERROR] frame scheduler thread could not be started: %s\n", e.what());
    std::fflush(stderr);
    running_.store(false);
    callback_ = nullptr;
    port_ = 0;
    portMode_ = false;
    return false;
  }
  return true;
}

bool FrameScheduler::sleepUntil(uint64_t until) {
  std::unique_lock<std::mutex> guard(wakeLock_);
  const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until));
  // Woken early by stop, so stopping never waits out a whole period.
  wake_.wait_until(guard, deadline, [this] { return !running_.load(); });
  return running_.load();
}

void FrameScheduler::tick(uint64_t nowNanos) {
  if (!throttle_.admit(nowNanos, targetFps_.load())) return;
  deliver(nowNanos);
}

void FrameScheduler::deliver(uint64_t tick) {
  if (portMode_) {
    // The host runtime of this system has no native ports, so port-messaging
    // functions are never bound and nothing can be posted.
    (void)tick;
    return;
  }
  if (callback_) callback_(tick);
}

void DisplayFrameScheduler::start(TickCallback callback) {
  stop();
  setCallbackMode(std::move(callback));
  launch([this] { run(); });
}

void DisplayFrameScheduler::startWithPort(int64_t port) {
  stop();
  setPortMode(port);
  launch([this] { run(); });
}

void DisplayFrameScheduler::run() {
  const uint64_t period = fallbackPeriod();
  while (running()) {
    if (!sleepUntil(rendering::steadyClockNanos() + period)) break;
    // Read again after the sleep, so the tick carries the actual wake time.
    tick(rendering::steadyClockNanos());
  }
}

void TimerFrameScheduler::start(TickCallback callback) {
  if (running()) return;
  setCallbackMode(std::move(callback));
  const uint64_t every = interval();
  launch([this, every] { run(every, true); });
}

void TimerFrameScheduler::startWithPort(int64_t port) {
  if (running()) return;
  setPortMode(port);
  const uint64_t every = interval();
  launch([this, every] { run(every, false); });
}

void TimerFrameScheduler::run(uint64_t every, bool writeStatistics) {
  uint64_t previousT0 = 0;
  uint64_t ticks = 0;
  while (running()) {
    const uint64_t t0 = rendering::steadyClockNanos();
    tick(t0);
    const uint64_t t1 = rendering::steadyClockNanos();
    const uint64_t spent = t1 - t0;
    ++ticks;
    // previousT0 is still 0 on the first pass, but the first report comes at tick 300, when it
    // holds a real time.
    if (writeStatistics && ticks % 300 == 0) {
      std::fprintf(stderr, "[CorvaneVk:Sched] interval=%lluus callback=%lluus target=%lluus\n",
                   static_cast<unsigned long long>((t0 - previousT0) / 1000),
                   static_cast<unsigned long long>(spent / 1000),
                   static_cast<unsigned long long>(every / 1000));
      std::fflush(stderr);
    }
    previousT0 = t0;
    // With a 16 ms interval, a 4 ms tick sleeps 12 ms; a tick of 16 ms or more goes straight on to
    // the next.
    if (spent < every && !sleepUntil(t1 + (every - spent))) break;
  }
}

}  // namespace corvane
