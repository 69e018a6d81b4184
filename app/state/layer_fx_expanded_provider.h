#pragma once
// The layers whose effect lists are unfolded in the layers panel.
#include <set>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// Cleared on page loads and the last close.
class LayerFxExpandedNotifier : public toolkit::StateNotifier<std::set<std::string>> {
 public:
  LayerFxExpandedNotifier() : toolkit::StateNotifier<std::set<std::string>>(std::set<std::string>{}) {}
  // Folds every list; an empty set stays as it is and notifies nobody.
  void clear() {
    if (!state().empty()) setState({});
  }
};

extern const toolkit::StateNotifierProvider<LayerFxExpandedNotifier> layerFxExpandedProvider;

}  // namespace kestrune
