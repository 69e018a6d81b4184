#pragma once
// The AI-action record stored with each page: whether an action runs and how it ended.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct AiActionState {
  bool isRunning = false;
  bool isCancelling = false;
  bool hasResult = false;
  bool hasError = false;
  std::optional<std::string> actionId{};
  std::optional<std::string> layerId{};
  std::optional<std::string> message{};

  // All four flags false and every other field empty.
  static AiActionState idle() { return {}; }
  bool operator==(const AiActionState&) const = default;
};

// Held by an AI action while it runs on the page that was live when it started.
struct AiActionLease {
  int runNumber = 0;
  bool operator==(const AiActionLease&) const = default;
};

// The live AI-action state of the active page. Every restore starts a new run; a page
// captured while the notifier's own run holds its lease stores the idle state.
class AiActionNotifier : public toolkit::StateNotifier<AiActionState> {
 public:
  AiActionNotifier() : toolkit::StateNotifier<AiActionState>(AiActionState::idle()) {}

  // The value a captured page keeps: idle while a current lease is held, else the state.
  AiActionState pageSnapshot() const;
  // Sets `value` and raises the run number; nothing while a current lease is held.
  void restore(const AiActionState& value);
  // The notifier is still its provider's live one and the lease belongs to its run.
  bool isCurrent(const AiActionLease& lease) const;

  // A lease of the current run, held until released.
  AiActionLease issueLease();
  void releaseLease() { lease_.reset(); }

  int runNumber() const { return runNumber_; }

 private:
  bool holdsCurrentLease() const { return lease_ && lease_->runNumber == runNumber_; }

  int runNumber_ = 0;
  std::optional<AiActionLease> lease_;
};

extern const toolkit::StateNotifierProvider<AiActionNotifier> aiActionStateProvider;

}  // namespace kestrune
