/*
 * Passes events to listeners one event at a time: a nested emitEvent() only queues, and the
 * outermost call drains the queue before it returns.
 */
#include "app/online/analytics/learn_events.h"

#include <deque>

namespace kestrune {

std::string toString(const LearnEvent& event) {
  if (const auto* used = std::get_if<FeatureUsed>(&event)) return "FeatureUsed(" + used->feature + ")";
  return "Exported()";
}

LearnEventBus& LearnEventBus::instance() {
  static LearnEventBus bus;
  return bus;
}

void LearnEventBus::deliver(const LearnEvent& event) {
  // Listeners may subscribe or unsubscribe while being told.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, l] : listeners_) ids.push_back(id);
  // Each id is looked up again, so a listener removed meanwhile is skipped and one added meanwhile
  // first hears the next event.
  for (std::uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // The copy keeps the callable alive if the listener unsubscribes itself while running.
    Listener l = it->second;
    l(event);
  }
}

void LearnEventBus::emitEvent(const LearnEvent& event) {
  if (emitting_) {
    pending_.push_back(event);
    return;
  }
  emitting_ = true;
  try {
    deliver(event);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const LearnEvent next = pending_[i];  // a copy: delivering may append to the list
      deliver(next);
    }
  } catch (...) {
    emitting_ = false;
    pending_.clear();
    throw;
  }
  emitting_ = false;
  pending_.clear();
}

toolkit::Subscription LearnEventBus::listen(Listener listener) {
  const std::uint64_t id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  // The weak pointer expires with the bus, so a subscription may outlive it.
  return toolkit::Subscription([this, alive = std::weak_ptr<bool>(alive_), id] {
    if (alive.lock()) listeners_.erase(id);
  });
}

}  // namespace kestrune
