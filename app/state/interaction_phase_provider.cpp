/*
 * Defines the provider whose factory builds a phase notifier that starts at idle.
 */
#include "app/state/interaction_phase_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<InteractionPhaseNotifier> interactionPhaseProvider(
    [](toolkit::Ref&) { return std::make_unique<InteractionPhaseNotifier>(); }, "interactionPhase");

}  // namespace kestrune
