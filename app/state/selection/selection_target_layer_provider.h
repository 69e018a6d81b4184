#pragma once
// The layer that selection edits of the active page target, or none.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// Written directly by the document sessions; no operations of its own.
class SelectionTargetLayerNotifier : public toolkit::StateNotifier<std::optional<std::string>> {
 public:
  SelectionTargetLayerNotifier() : toolkit::StateNotifier<std::optional<std::string>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<SelectionTargetLayerNotifier> selectionTargetLayerIdProvider;

}  // namespace kestrune
