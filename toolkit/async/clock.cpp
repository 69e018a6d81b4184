/*
 * Supplies the current time and one-shot timers from either Qt's real timers or a manually
 * advanced clock. A single pointer selects the clock in effect; constructing a virtual clock sets
 * it and installs an animation driver, and destruction undoes both. Virtual timers sit in a map
 * ordered by due time, which advance() works through while interleaving animation frames.
 */
#include "toolkit/async/clock.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

namespace toolkit {

namespace {

class RealClock : public Clock {
 public:
  RealClock() { started_.start(); }

  std::chrono::milliseconds now() const override { return std::chrono::milliseconds(started_.elapsed()); }

  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
    const TimerId id = nextId_++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, cb = std::move(callback)] {
      cancel(id);  // the timer goes before the callback, which may schedule or cancel others
      cb();
    });
    timers_.emplace(id, timer);
    timer->start(std::max(delay, std::chrono::milliseconds(0)));
    return id;
  }

  void cancel(TimerId id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();  // may be the timer whose timeout is running
    timers_.erase(it);
  }

 private:
  QElapsedTimer started_;
  TimerId nextId_ = 1;
  std::unordered_map<TimerId, QTimer*> timers_;
};

RealClock& realClock() {
  static RealClock* c = new RealClock();  // lives for the process; timers die with the app
  return *c;
}

// Null means that no virtual clock is installed and clock() falls back to the real one.
Clock*& current() {
  static Clock* c = nullptr;
  return c;
}

}  // namespace

Clock& clock() {
  Clock* c = current();
  return c ? *c : realClock();
}

// Reports the virtual time to Qt's animation timer; stepped by VirtualClock::advance.
class VirtualAnimationDriver : public QAnimationDriver {
 public:
  explicit VirtualAnimationDriver(const VirtualClock& clock) : clock_(clock) {}
  // Time since the driver started, as Qt's animation timer expects.
  qint64 elapsed() const override { return (clock_.now() - startedAt_).count(); }
  void start() override {
    startedAt_ = clock_.now();
    QAnimationDriver::start();
  }
  void step() {
    if (isRunning()) advance();
  }

 private:
  const VirtualClock& clock_;
  std::chrono::milliseconds startedAt_{0};
};

// The interval is at least 1 ms because a zero interval would keep advance() stepping the same
// frame forever. The previous clock is remembered before being replaced, so nested clocks must be
// destroyed in reverse order.
VirtualClock::VirtualClock(std::chrono::milliseconds frameInterval)
    : frameInterval_(std::max(frameInterval, std::chrono::milliseconds(1))),
      previous_(current()),
      driver_(std::make_unique<VirtualAnimationDriver>(*this)) {
  current() = this;
  driver_->install();
}

VirtualClock::~VirtualClock() {
  driver_->uninstall();
  current() = previous_;
}

// Ids increase, so they break ties between timers due at the same moment in scheduling order.
Clock::TimerId VirtualClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  const TimerId id = nextId_++;
  const auto due = now_ + std::max(delay, std::chrono::milliseconds(0));
  timers_.emplace(Key{due, id}, std::move(callback));
  dueOf_.emplace(id, due);
  return id;
}

// The timer map is keyed by due time and id, so the due time has to be looked up first.
void VirtualClock::cancel(TimerId id) {
  auto it = dueOf_.find(id);
  if (it == dueOf_.end()) return;
  timers_.erase(Key{it->second, id});
  dueOf_.erase(it);
}

void VirtualClock::stepAnimations() {
  // The next frame is counted from here, not from a fixed grid.
  lastFrame_ = now_;
  driver_->step();
  QCoreApplication::sendPostedEvents();
}

// With 16 ms frames, a timer due at 20 and a step of 40 from time zero, this steps a frame at 16,
// fires the timer at 20, then steps frames at 32 and 40. The next frame is then due at 56. A frame
// and a timer due together run frame first.
void VirtualClock::advance(std::chrono::milliseconds step) {
  const auto target = now_ + std::max(step, std::chrono::milliseconds(0));
  QCoreApplication::sendPostedEvents();
  while (true) {
    const auto nextFrame = lastFrame_ + frameInterval_;
    const bool timerDue = !timers_.empty() && timers_.begin()->first.due <= target;
    const auto nextTimer = timerDue ? timers_.begin()->first.due : target;
    if (nextFrame <= nextTimer && nextFrame <= target) {
      now_ = std::max(now_, nextFrame);
      stepAnimations();
      continue;
    }
    if (!timerDue) break;
    auto it = timers_.begin();
    now_ = std::max(now_, it->first.due);
    // Moved out and removed from both maps before the call, so the callback can schedule timers or
    // cancel its own id without disturbing the entry being fired.
    auto cb = std::move(it->second);
    dueOf_.erase(it->first.id);
    timers_.erase(it);
    cb();
    QCoreApplication::sendPostedEvents();
  }
  now_ = target;
  stepAnimations();
}

}  // namespace toolkit
