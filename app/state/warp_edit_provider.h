#pragma once
// The envelope warp being edited on a layer: whether a session is open.
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct WarpEditState {
  bool isOpen = false;

  bool operator==(const WarpEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class WarpEditNotifier : public toolkit::StateNotifier<WarpEditState> {
 public:
  WarpEditNotifier() : toolkit::StateNotifier<WarpEditState>(WarpEditState{}) {}

};

extern const toolkit::StateNotifierProvider<WarpEditNotifier> warpEditStateProvider;

}  // namespace kestrune
