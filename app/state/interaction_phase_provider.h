#pragma once
// Whether the user is in the middle of a gesture on the canvas.
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class InteractionPhase { idle, transforming, drawing, selecting, panning };

// Any phase but idle refuses edits from outside the editor; reset on page loads and the last close.
class InteractionPhaseNotifier : public toolkit::StateNotifier<InteractionPhase> {
 public:
  InteractionPhaseNotifier() : toolkit::StateNotifier<InteractionPhase>(InteractionPhase::idle) {}
  // Back to idle.
  void reset() { setState(InteractionPhase::idle); }
};

extern const toolkit::StateNotifierProvider<InteractionPhaseNotifier> interactionPhaseProvider;

}  // namespace kestrune
