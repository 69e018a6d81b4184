/*
 * Steps the open liquify session back or forward by moving one stroke between its two counters.
 */
#include "app/state/liquify_session_provider.h"

namespace kestrune {

bool LiquifySessionNotifier::stepHistory(bool forward) {
  if (!state()) return false;
  LiquifySession next = *state();
  // Both references point into the copy: undoing with 3 applied and 1 undone gives 2 and 2,
  // keeping the total.
  int& from = forward ? next.undoneSteps : next.appliedSteps;
  int& to = forward ? next.appliedSteps : next.undoneSteps;
  if (from <= 0) return false;
  --from;
  ++to;
  setState(next);
  return true;
}

const toolkit::StateNotifierProvider<LiquifySessionNotifier> liquifySessionProvider(
    [](toolkit::Ref&) { return std::make_unique<LiquifySessionNotifier>(); }, "liquifySession");

}  // namespace kestrune
