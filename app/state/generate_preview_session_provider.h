#pragma once
// The preview of a generate run; its generation number tells a run's results from a later run's.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct GeneratePreviewSessionState {
  int generation = 0;
  std::optional<std::string> layerId;
  std::optional<std::string> prompt;

  // A state with that generation; every other field is empty.
  GeneratePreviewSessionState copyWith(std::optional<int> nextGeneration) const {
    GeneratePreviewSessionState next;
    next.generation = nextGeneration.value_or(generation);
    return next;
  }
  bool operator==(const GeneratePreviewSessionState&) const = default;
};

// Reset on page loads and the last close; cancelled on tab opens, closes and page
// switches.
class GeneratePreviewSessionNotifier : public toolkit::StateNotifier<GeneratePreviewSessionState> {
 public:
  GeneratePreviewSessionNotifier() : toolkit::StateNotifier<GeneratePreviewSessionState>(GeneratePreviewSessionState{}) {}
  // Both start the next generation with every other field empty; resetSession answers it.
  GeneratePreviewSessionState resetSession() {
    setState(state().copyWith(state().generation + 1));
    return state();
  }
  void cancel() { setState(state().copyWith(state().generation + 1)); }
};

extern const toolkit::StateNotifierProvider<GeneratePreviewSessionNotifier> generatePreviewSessionProvider;

}  // namespace kestrune
