#pragma once
// The open liquify session of the canvas editor, or none. While it is open, undo and redo
// step inside it instead of the document history.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct LiquifySession {
  std::string layerId;
  int appliedSteps = 0;  // strokes in effect, oldest first
  int undoneSteps = 0;   // strokes taken back that a redo brings again

  bool operator==(const LiquifySession&) const = default;
};

class LiquifySessionNotifier : public toolkit::StateNotifier<std::optional<LiquifySession>> {
 public:
  LiquifySessionNotifier() : toolkit::StateNotifier<std::optional<LiquifySession>>(std::nullopt) {}

  // Take back the newest stroke / bring back the last one taken back. Each answers whether
  // the session moved: false without a session or without a step that way.
  bool undo() { return stepHistory(false); }
  bool redo() { return stepHistory(true); }
  bool stepHistory(bool forward);
};

extern const toolkit::StateNotifierProvider<LiquifySessionNotifier> liquifySessionProvider;

}  // namespace kestrune
