/*
 * Decides whether a document step may go ahead while a design run holds the page. The lock is
 * shared by the whole process, but the agent-write flag belongs to one thread, so a scope opened
 * on one thread lets nothing pass on another.
 */
#include "app/state/design_run_lock.h"

#include "app/commands/base/history_manager.h"
#include "app/core/localization.h"

namespace kestrune {
namespace {

// Under the key kestruneDesignAgentWrite of the running context.
thread_local bool kestruneDesignAgentWrite = false;

// The history asks the process-wide lock from the start.
const bool installedInHistory = [] {
  // The callback fetches the lock only when the history asks, so installing it at start-up does
  // not need the lock to exist.
  HistoryManager::setDesignRunRefusal([] { return DesignRunLock::instance().refusal(); });
  return true;
}();

}  // namespace

std::string designRunLockMessage() { return localized("AI is designing this page - wait or press Cancel."); }

DesignRunLock& DesignRunLock::instance() {
  static DesignRunLock lock;
  (void)installedInHistory;
  return lock;
}

bool DesignRunLock::isAgentWrite() { return kestruneDesignAgentWrite; }

std::optional<std::string> DesignRunLock::refusal() const {
  if (!held()) return std::nullopt;
  if (isAgentWrite()) return std::nullopt;
  return designRunLockMessage();
}

// The old value is saved before the body overwrites it, which lets scopes nest.
AgentWriteScope::AgentWriteScope(bool agentWrite) : previous_(kestruneDesignAgentWrite) {
  kestruneDesignAgentWrite = agentWrite;
}

AgentWriteScope::~AgentWriteScope() { kestruneDesignAgentWrite = previous_; }

bool AgentWriteScope::current() { return kestruneDesignAgentWrite; }

}  // namespace kestrune
