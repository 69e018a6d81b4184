/*
 * Builds awaitable delays and restartable timers on Clock::schedule(). A delay completes a
 * Completer from the scheduled call, while timer callbacks go through runGuarded(), and the
 * debouncer is a one-shot timer plus a stored action. The timers remember which clock they were
 * scheduled on, with a weak handle on its lifetime, because the clock in effect can be replaced or
 * destroyed while a timer still exists.
 */
#include "toolkit/async/timers.h"


#include <algorithm>
#include <exception>
#include <string>

#include "toolkit/async/clock.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& log() {
  static const Logger l("async");
  return l;
}

// Stops exceptions here, so that a throwing callback does not unwind into the clock that called
// it.
void runGuarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log().warning(std::string(what) + " callback threw: " + e.what());
  } catch (...) {
    log().warning(std::string(what) + " callback threw an unknown exception");
  }
}

// Fires `fn` once after `duration` on the UI thread, on the clock in effect.
void singleShotOnUi(std::chrono::milliseconds duration, std::function<void()> fn) {
  // clock() is looked up when this runs, not when it is built, so a request from another thread
  // starts its wait once the UI loop gets to it.
  auto start = [duration, fn = std::move(fn)]() mutable { clock().schedule(duration, std::move(fn)); };
  if (isUiThread()) {
    start();
  } else {
    postToUiThread(std::move(start));
  }
}

}  // namespace

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
  Completer<void> done("delay");
  QCoro::Task<void> task = done.future();
  // The scheduled call holds the last Completer once this function returns. If it is discarded
  // without running, the delay fails with BrokenCompleterError and does not hang.
  singleShotOnUi(duration, [done] { done.complete(); });
  return task;
}

QCoro::Task<void> delay(std::chrono::milliseconds duration, CancellationToken token) {
  Completer<void> done("delay");
  QCoro::Task<void> task = done.future();
  const auto id = token.onCancel([done] { done.completeError(std::make_exception_ptr(CancelledError())); });
  // Skips the timer if cancellation has already claimed the result. A cancellation just after this
  // check is harmless, since the first result wins and the timer's complete() then changes
  // nothing.
  if (!done.isCompleted()) {
    singleShotOnUi(duration, [done, token, id] {
      // Unregisters from the token, so a long-lived token does not collect a callback for every
      // finished delay.
      token.removeCallback(id);
      done.complete();
    });
  }
  return task;
}

// ---- OneShotTimer ----

struct OneShotTimer::Impl {
  Clock* clock = nullptr;  // the clock the pending timer was scheduled on, while it lives
  std::weak_ptr<const int> clockLife;
  Clock::TimerId id = 0;
  void cancel() {
    // The raw pointer may be used only while the lifetime handle is unexpired; a destroyed clock
    // has nothing left to cancel.
    if (clock && id && !clockLife.expired()) clock->cancel(id);
    clock = nullptr;
    id = 0;
  }
};

OneShotTimer::OneShotTimer() : impl_(std::make_unique<Impl>()) {}
OneShotTimer::~OneShotTimer() { impl_->cancel(); }

void OneShotTimer::start(std::chrono::milliseconds duration, std::function<void()> callback) {
  impl_->cancel();
  impl_->clock = &clock();
  impl_->clockLife = impl_->clock->lifetime();
  // The raw pointer stays good for the scheduled call because the destructor cancels that call
  // before Impl goes away.
  Impl* impl = impl_.get();
  impl_->id = impl_->clock->schedule(duration, [impl, cb = std::move(callback)] {
    // Cleared before the callback runs, so that isActive() is already false inside it and a
    // start() made there is not wiped out afterwards.
    impl->clock = nullptr;
    impl->id = 0;
    runGuarded("one-shot timer", cb);
  });
}

void OneShotTimer::cancel() { impl_->cancel(); }

bool OneShotTimer::isActive() const { return impl_->id != 0 && !impl_->clockLife.expired(); }

// ---- PeriodicTimer ----

struct PeriodicTimer::Impl {
  Clock* clock = nullptr;
  std::weak_ptr<const int> clockLife;
  Clock::TimerId id = 0;
  std::shared_ptr<const std::function<void()>> callback;
  std::chrono::milliseconds interval{0};
  // Shared with the scheduled call, which checks it before touching any member, in case the call
  // outlives this object.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Impl() {
    *alive = false;
    stopTimer();
  }
  void stopTimer() {
    if (clock && id && !clockLife.expired()) clock->cancel(id);
    clock = nullptr;
    id = 0;
  }
  void arm() {
    clock = &toolkit::clock();
    clockLife = clock->lifetime();
    // At least 1 ms apart, so a zero interval cannot spin a virtual clock forever.
    id = clock->schedule(std::max(interval, std::chrono::milliseconds(1)), [this, alive = alive] {
      if (!*alive) return;
      id = 0;
      auto cb = callback;  // survives a restart or destruction from inside the callback
      // Arms the next tick before running the callback, so that a stop() or restart inside it acts
      // on that tick. Arming afterwards would revive a stopped timer or use a destroyed one.
      arm();
      if (cb && *cb) runGuarded("periodic timer", *cb);
    });
  }
};

PeriodicTimer::PeriodicTimer() : impl_(std::make_unique<Impl>()) {}
PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::start(std::chrono::milliseconds interval, std::function<void()> callback) {
  impl_->stopTimer();
  // A negative interval is stored, and reported by interval(), as 0, although arm() then waits 1
  // ms.
  impl_->interval = std::max(interval, std::chrono::milliseconds(0));
  impl_->callback = std::make_shared<const std::function<void()>>(std::move(callback));
  impl_->arm();
}

void PeriodicTimer::stop() {
  impl_->stopTimer();
  impl_->callback.reset();
}

bool PeriodicTimer::isActive() const { return impl_->id != 0 && !impl_->clockLife.expired(); }

std::chrono::milliseconds PeriodicTimer::interval() const { return impl_->interval; }

// ---- Debouncer ----

struct Debouncer::Impl {
  OneShotTimer timer;
  std::chrono::milliseconds wait;
  std::function<void()> pending;

  explicit Impl(std::chrono::milliseconds w) : wait(std::max(w, std::chrono::milliseconds(0))) {}
  void fire() {
    // Does nothing when the timer itself led here; after flush() it takes back the timer still
    // running.
    timer.cancel();
    // Moved out first, so the action may queue a new one through call() without losing it. The
    // explicit null matters because a moved-from std::function need not be empty, and isPending()
    // tests it.
    std::function<void()> action = std::move(pending);
    pending = nullptr;
    if (action) runGuarded("debouncer", action);
  }
};

Debouncer::Debouncer(std::chrono::milliseconds wait) : impl_(std::make_unique<Impl>(wait)) {}
Debouncer::~Debouncer() = default;

void Debouncer::call(std::function<void()> action) {
  impl_->pending = std::move(action);
  Impl* impl = impl_.get();
  // With a wait of 20 ms, calls at 0 and 15 ms run only the second action, at 35 ms.
  impl_->timer.start(impl_->wait, [impl] { impl->fire(); });
}

void Debouncer::cancel() {
  impl_->timer.cancel();
  impl_->pending = nullptr;
}

void Debouncer::flush() {
  if (impl_->pending) impl_->fire();
}

bool Debouncer::isPending() const { return static_cast<bool>(impl_->pending); }

}  // namespace toolkit
