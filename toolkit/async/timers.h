#pragma once
// Delays and timers on the UI event loop, all on the clock in effect (toolkit/async/clock.h).
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

#include "toolkit/async/cancellation.h"

namespace toolkit {

// Completes after `duration` (resuming on the UI thread). Zero or negative: the next loop turn.
QCoro::Task<void> delay(std::chrono::milliseconds duration);
// As above; fails with CancelledError as soon as `token` is cancelled (also when it already is).
QCoro::Task<void> delay(std::chrono::milliseconds duration, CancellationToken token);

// Calls a callback once after a duration, on the clock in effect (toolkit/async/clock.h).
// Use from the UI thread. Starting again replaces the pending call; destroying the timer
// cancels it. An exception the callback throws is logged.
class OneShotTimer {
 public:
  OneShotTimer();
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void start(std::chrono::milliseconds duration, std::function<void()> callback);
  void cancel();
  // True from start until the callback runs or the timer is cancelled.
  bool isActive() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Calls a callback every interval on the UI event loop until stopped or destroyed.
// Use from the UI thread. The callback may stop, restart or destroy the timer; an exception
// it throws is logged. Ticks missed while the loop was busy are not made up.
class PeriodicTimer {
 public:
  PeriodicTimer();
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts (or restarts) with a new interval and callback. The first call comes one interval
  // from now.
  void start(std::chrono::milliseconds interval, std::function<void()> callback);
  void stop();
  bool isActive() const;
  std::chrono::milliseconds interval() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs only the last of a burst of calls, once `wait` has passed without a newer call.
// Use from the UI thread. The action runs on the UI event loop.
class Debouncer {
 public:
  explicit Debouncer(std::chrono::milliseconds wait);
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  // Schedules `action`, replacing a pending one and restarting the wait.
  void call(std::function<void()> action);
  // Drops the pending action.
  void cancel();
  // Runs the pending action now, if any.
  void flush();
  bool isPending() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit
