#pragma once
// The envelope warp being edited on a layer: whether a session is open and the warp it edits
// (the identity warp while none is open).
#include "app/layers/warp/warp_spec.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct WarpEditState {
  bool isOpen = false;
  WarpSpec warp;  // style none, every number 0, not vertical

  bool operator==(const WarpEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class WarpEditNotifier : public toolkit::StateNotifier<WarpEditState> {
 public:
  WarpEditNotifier() : toolkit::StateNotifier<WarpEditState>(WarpEditState{}) {}
};

extern const toolkit::StateNotifierProvider<WarpEditNotifier> warpEditStateProvider;

}  // namespace kestrune
