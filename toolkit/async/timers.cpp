#include "toolkit/async/timers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>

#include "toolkit/async/completer.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& log() {
  static const Logger l("async");
  return l;
}

void runGuarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log().warning(std::string(what) + " callback threw: " + e.what());
  } catch (...) {
    log().warning(std::string(what) + " callback threw an unknown exception");
  }
}

// Fires `fn` once after `duration` on the UI thread.
void singleShotOnUi(std::chrono::milliseconds duration, std::function<void()> fn) {
  auto start = [duration, fn = std::move(fn)] {
    QTimer::singleShot(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                       QCoreApplication::instance(), fn);
  };
  if (isUiThread()) {
    start();
  } else {
    postToUiThread(start);
  }
}

}  // namespace

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
  Completer<void> done("delay");
  QCoro::Task<void> task = done.future();
  singleShotOnUi(duration, [done] { done.complete(); });
  return task;
}

QCoro::Task<void> delay(std::chrono::milliseconds duration, CancellationToken token) {
  Completer<void> done("delay");
  QCoro::Task<void> task = done.future();
  const auto id = token.onCancel([done] { done.completeError(std::make_exception_ptr(CancelledError())); });
  if (!done.isCompleted()) {
    singleShotOnUi(duration, [done, token, id] {
      token.removeCallback(id);
      done.complete();
    });
  }
  return task;
}

// ---- PeriodicTimer ----

struct PeriodicTimer::Impl {
  QTimer* timer = nullptr;  // deleted later, so the timer may be destroyed from its own tick
  std::shared_ptr<const std::function<void()>> callback;
  std::chrono::milliseconds interval{0};

  Impl() {
    timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
      auto cb = callback;  // survives a restart or destruction from inside the callback
      if (cb && *cb) runGuarded("periodic timer", *cb);
    });
  }
  ~Impl() {
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    timer->deleteLater();
  }
};

PeriodicTimer::PeriodicTimer() : impl_(std::make_unique<Impl>()) {}
PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::start(std::chrono::milliseconds interval, std::function<void()> callback) {
  impl_->interval = std::max(interval, std::chrono::milliseconds(0));
  impl_->callback = std::make_shared<const std::function<void()>>(std::move(callback));
  impl_->timer->start(impl_->interval);
}

void PeriodicTimer::stop() {
  impl_->timer->stop();
  impl_->callback.reset();
}

bool PeriodicTimer::isActive() const { return impl_->timer->isActive(); }

std::chrono::milliseconds PeriodicTimer::interval() const { return impl_->interval; }

// ---- Debouncer ----

struct Debouncer::Impl {
  QTimer* timer = nullptr;
  std::function<void()> pending;

  explicit Impl(std::chrono::milliseconds wait) {
    timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(wait, std::chrono::milliseconds(0)));
    QObject::connect(timer, &QTimer::timeout, timer, [this] { fire(); });
  }
  ~Impl() {
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    timer->deleteLater();
  }
  void fire() {
    timer->stop();
    std::function<void()> action = std::move(pending);
    pending = nullptr;
    if (action) runGuarded("debouncer", action);
  }
};

Debouncer::Debouncer(std::chrono::milliseconds wait) : impl_(std::make_unique<Impl>(wait)) {}
Debouncer::~Debouncer() = default;

void Debouncer::call(std::function<void()> action) {
  impl_->pending = std::move(action);
  impl_->timer->start();
}

void Debouncer::cancel() {
  impl_->timer->stop();
  impl_->pending = nullptr;
}

void Debouncer::flush() {
  if (impl_->pending) impl_->fire();
}

bool Debouncer::isPending() const { return static_cast<bool>(impl_->pending); }

}  // namespace toolkit
