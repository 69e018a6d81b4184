#pragma once
// The AI expand-fill run of the canvas edges.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class ExpandFillPhase { none, generating, reviewing };

struct ExpandFillState {
  ExpandFillPhase phase = ExpandFillPhase::none;
  std::optional<std::string> layerId;
  std::optional<std::string> errorMessage;

  static ExpandFillState idle() { return {}; }
  bool operator==(const ExpandFillState&) const = default;
};

// Generating counts as AI work in flight. Reset on page loads; dismissed on the last close,
// tab opens and page switches.
class ExpandFillNotifier : public toolkit::StateNotifier<ExpandFillState> {
 public:
  ExpandFillNotifier() : toolkit::StateNotifier<ExpandFillState>(ExpandFillState::idle()) {}
  // Sets the idle state and answers it.
  ExpandFillState resetSession() {
    setState(ExpandFillState::idle());
    return state();
  }
  // Back to idle, only when a run is under way or shown.
  void dismiss() {
    if (state().phase != ExpandFillPhase::none) setState(ExpandFillState::idle());
  }
};

extern const toolkit::StateNotifierProvider<ExpandFillNotifier> expandFillProvider;

}  // namespace kestrune
