#pragma once
// The perspective warp being edited on a layer: whether a session is open, the warp as the
// session found it and the warp being edited (both empty while none is open).
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PerspectiveWarpEditState {
  bool isOpen = false;
  PerspectiveWarpSpec initial = PerspectiveWarpSpec::empty();
  PerspectiveWarpSpec spec = PerspectiveWarpSpec::empty();

  bool operator==(const PerspectiveWarpEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class PerspectiveWarpEditNotifier : public toolkit::StateNotifier<PerspectiveWarpEditState> {
 public:
  PerspectiveWarpEditNotifier() : toolkit::StateNotifier<PerspectiveWarpEditState>(PerspectiveWarpEditState{}) {}
};

extern const toolkit::StateNotifierProvider<PerspectiveWarpEditNotifier> perspectiveWarpEditStateProvider;

}  // namespace kestrune
