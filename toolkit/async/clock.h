#pragma once
// The one time source of the UI: delays, periodic timers, debouncers, one-shot timers and
// animations (QVariantAnimation and friends) all read it. The real clock runs on Qt timers
// and Qt's own animation driver; a VirtualClock (for tests) runs only when told to advance,
// firing due timers in order and stepping animations through its own animation driver.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace toolkit {

class Clock {
 public:
  using TimerId = std::uint64_t;
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary origin.
  virtual std::chrono::milliseconds now() const = 0;
  // Calls `callback` on the UI thread once `delay` (zero or more) has passed; call from the
  // UI thread. Timers due at the same moment fire in the order they were scheduled.
  virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // Drops a pending timer; unknown or fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
  // Expires when the clock ends (a timer that outlives a virtual clock then cancels nothing).
  std::weak_ptr<const int> lifetime() const { return life_; }

 private:
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// The clock in effect: the real one unless a VirtualClock is installed.
Clock& clock();

class VirtualAnimationDriver;

// Time that moves only through advance(). Installing it (constructor) makes it the clock in
// effect and drives every animation of the UI thread; destroying it restores the previous
// clock and Qt's animation driver. Pending timers of the real clock keep running in real time.
class VirtualClock : public Clock {
 public:
  // `frameInterval`: how often advance() steps running animations.
  explicit VirtualClock(std::chrono::milliseconds frameInterval = std::chrono::milliseconds(16));
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  std::chrono::milliseconds now() const override { return now_; }
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel(TimerId id) override;

  // Moves time forward by `step`: every timer due within it fires at its due time, in order
  // of due time (timers scheduled by a callback fire too when they fall due within the
  // step), animations are stepped every frame interval and at the end, and posted events are
  // delivered after each firing.
  void advance(std::chrono::milliseconds step);
  // Timers still pending.
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  void stepAnimations();

  struct Key {
    std::chrono::milliseconds due;
    TimerId id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };
  std::chrono::milliseconds now_{0};
  std::chrono::milliseconds frameInterval_;
  std::chrono::milliseconds lastFrame_{0};
  TimerId nextId_ = 1;
  std::map<Key, std::function<void()>> timers_;
  std::map<TimerId, std::chrono::milliseconds> dueOf_;
  Clock* previous_ = nullptr;
  std::unique_ptr<VirtualAnimationDriver> driver_;
};

}  // namespace toolkit
