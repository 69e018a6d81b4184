#pragma once
// The id of the layer whose mask is being edited, or none.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// Left on every page load.
class MaskEditNotifier : public toolkit::StateNotifier<std::optional<std::string>> {
 public:
  MaskEditNotifier() : toolkit::StateNotifier<std::optional<std::string>>(std::nullopt) {}

  // Leaves mask editing.
  void exit() { setState(std::nullopt); }
};

extern const toolkit::StateNotifierProvider<MaskEditNotifier> maskEditTargetProvider;

}  // namespace kestrune
