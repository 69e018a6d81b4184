#pragma once
// The puppet warp being edited on a layer: whether a session is open, the puppet it edits (the
// identity puppet while none is open) and the indices of the selected pins.
#include <set>

#include "app/layers/warp/puppet_spec.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PuppetEditState {
  bool isOpen = false;
  PuppetSpec puppet = PuppetSpec::identity();
  std::set<int> selectedPins;

  bool operator==(const PuppetEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class PuppetEditNotifier : public toolkit::StateNotifier<PuppetEditState> {
 public:
  PuppetEditNotifier() : toolkit::StateNotifier<PuppetEditState>(PuppetEditState{}) {}
};

extern const toolkit::StateNotifierProvider<PuppetEditNotifier> puppetEditStateProvider;

}  // namespace kestrune
