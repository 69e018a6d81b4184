#pragma once
// The puppet warp being edited on a layer: whether a session is open.
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PuppetEditState {
  bool isOpen = false;

  bool operator==(const PuppetEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class PuppetEditNotifier : public toolkit::StateNotifier<PuppetEditState> {
 public:
  PuppetEditNotifier() : toolkit::StateNotifier<PuppetEditState>(PuppetEditState{}) {}

};

extern const toolkit::StateNotifierProvider<PuppetEditNotifier> puppetEditStateProvider;

}  // namespace kestrune
