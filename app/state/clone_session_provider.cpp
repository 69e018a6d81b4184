/*
 * Creates the notifier behind the clone session, which starts with none open.
 */
#include "app/state/clone_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<CloneSessionNotifier> cloneSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<CloneSessionNotifier>(); }, "cloneSession");

}  // namespace kestrune
