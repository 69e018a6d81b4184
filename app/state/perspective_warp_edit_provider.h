#pragma once
// The perspective warp being edited on a layer: whether a session is open.
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PerspectiveWarpEditState {
  bool isOpen = false;

  bool operator==(const PerspectiveWarpEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class PerspectiveWarpEditNotifier : public toolkit::StateNotifier<PerspectiveWarpEditState> {
 public:
  PerspectiveWarpEditNotifier() : toolkit::StateNotifier<PerspectiveWarpEditState>(PerspectiveWarpEditState{}) {}

};

extern const toolkit::StateNotifierProvider<PerspectiveWarpEditNotifier> perspectiveWarpEditStateProvider;

}  // namespace kestrune
