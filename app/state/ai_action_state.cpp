/*
 * Ties leases to a run number, so a restore makes leases of earlier runs stale, while a held
 * current lease blocks restores and makes snapshots idle.
 */
#include "app/state/ai_action_state.h"

namespace kestrune {

AiActionState AiActionNotifier::pageSnapshot() const {
  if (holdsCurrentLease()) return AiActionState::idle();
  return state();
}

void AiActionNotifier::restore(const AiActionState& value) {
  if (holdsCurrentLease()) return;
  ++runNumber_;
  setState(value);
}

// Only the number is compared, so releasing a lease does not change the answer.
bool AiActionNotifier::isCurrent(const AiActionLease& lease) const {
  return mounted() && lease.runNumber == runNumber_;
}

AiActionLease AiActionNotifier::issueLease() {
  lease_ = AiActionLease{runNumber_};
  return *lease_;
}

const toolkit::StateNotifierProvider<AiActionNotifier> aiActionStateProvider(
    [](toolkit::Ref&) { return std::make_unique<AiActionNotifier>(); }, "aiActionState");

}  // namespace kestrune
