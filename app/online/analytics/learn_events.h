#pragma once
// Learning moments of the user (a feature used, an export done), published process-wide
// for whoever wants to react to them. Use on the UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct FeatureUsed {
  std::string feature;
  bool operator==(const FeatureUsed&) const = default;
};

struct Exported {
  bool operator==(const Exported&) const { return true; }
};

using LearnEvent = std::variant<FeatureUsed, Exported>;

// "FeatureUsed(<feature>)" or "Exported()".
std::string toString(const LearnEvent& event);

class LearnEventBus {
 public:
  using Listener = std::function<void(const LearnEvent&)>;

  static LearnEventBus& instance();

  // Delivers `event` to every listener at once. An event published by a listener while it
  // is being told waits until the current event reached every listener; such events are
  // then delivered oldest first. A listener that throws ends the delivery: the events
  // still waiting are dropped and the failure reaches the caller.
  // (Named emitEvent: `emit` is a keyword of the UI toolkit's headers.)
  void emitEvent(const LearnEvent& event);

  // Hears every event until the subscription ends.
  toolkit::Subscription listen(Listener listener);

 private:
  void deliver(const LearnEvent& event);

  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextId_ = 0;
  bool emitting_ = false;
  std::vector<LearnEvent> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
