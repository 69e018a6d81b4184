#pragma once
// The AI edit session of a layer: the results offered, whether a run is busy, and what it edits.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct AiEditSessionState {
  std::vector<std::string> resultIds;
  bool isBusy = false;
  std::optional<std::string> layerId;
  std::optional<std::string> prompt;

  static AiEditSessionState idle() { return {}; }
  bool operator==(const AiEditSessionState&) const = default;
};

// Reset on page loads and the last close; discarded on tab opens, closes and page switches.
class AiEditSessionNotifier : public toolkit::StateNotifier<AiEditSessionState> {
 public:
  AiEditSessionNotifier() : toolkit::StateNotifier<AiEditSessionState>(AiEditSessionState::idle()) {}
  void resetSession() { setState(AiEditSessionState::idle()); }
  void discard() { setState(AiEditSessionState::idle()); }
};

extern const toolkit::StateNotifierProvider<AiEditSessionNotifier> aiEditSessionProvider;

}  // namespace kestrune
