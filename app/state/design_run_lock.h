#pragma once
// Keeps the user's own edits, undos and redos off a page while an AI design run writes to
// it. The document history asks `refusal` before every step; writes of the run itself carry
// the agent-write flag and pass.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/state/value_notifier.h"

namespace kestrune {

// "AI is designing this page - wait or press Cancel.", localized.
std::string designRunLockMessage();

class DesignRunLock {
 public:
  // The process-wide lock, made on first use, released.
  static DesignRunLock& instance();

  bool held() const { return held_.value(); }
  // Listeners hear every change of the held flag.
  std::size_t addListener(std::function<void(const bool&)> listener) { return held_.addListener(std::move(listener)); }
  void removeListener(std::size_t id) { held_.removeListener(id); }

  // Taken and given back by a design run.
  void hold() { held_.setValue(true); }
  void release() { held_.setValue(false); }

  // True while the running code carries the agent-write flag with the value true.
  static bool isAgentWrite();
  // The refusal text while the lock is held and the write is not an agent write; else none.
  std::optional<std::string> refusal() const;

 private:
  DesignRunLock() = default;
  toolkit::ValueNotifier<bool> held_{false};
};

// Marks the code that runs while it lives, on this thread, as an agent write (or, with
// false, as not one); the previous value comes back when it ends. A continuation that runs
// later must open its own scope with the value it was started with.
class AgentWriteScope {
 public:
  explicit AgentWriteScope(bool agentWrite);
  ~AgentWriteScope();
  AgentWriteScope(const AgentWriteScope&) = delete;
  AgentWriteScope& operator=(const AgentWriteScope&) = delete;

  // The value to hand on to a continuation.
  static bool current();

 private:
  bool previous_;
};

}  // namespace kestrune
