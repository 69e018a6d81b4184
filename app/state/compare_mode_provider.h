#pragma once
// The before/after compare of the editor: whether compare mode is on and whether the
// before-image is shown.
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct CompareState {
  bool isEnabled = false;
  bool isShowingBefore = false;

  bool operator==(const CompareState&) const = default;
};

class CompareModeNotifier : public toolkit::StateNotifier<CompareState> {
 public:
  CompareModeNotifier() : toolkit::StateNotifier<CompareState>(CompareState{}) {}

  // Switches compare mode off; when it is off already nothing changes and nobody is told.
  void disable() { setState(CompareState{}); }
};

extern const toolkit::StateNotifierProvider<CompareModeNotifier> compareModeProvider;

}  // namespace kestrune
