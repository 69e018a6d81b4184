#pragma once
// The live selection mask of the active page, or none.
#include <optional>

#include "app/state/selection/selection_region.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace selection_mask {

// Written directly by the document sessions; no operations of its own. Named like the
// layer selection's notifier, in a namespace of its own.
class SelectionNotifier : public toolkit::StateNotifier<std::optional<SelectionRegion>> {
 public:
  SelectionNotifier() : toolkit::StateNotifier<std::optional<SelectionRegion>>(std::nullopt) {}
};

}  // namespace selection_mask

extern const toolkit::StateNotifierProvider<selection_mask::SelectionNotifier> selectionMaskProvider;

}  // namespace kestrune
