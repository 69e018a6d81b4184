#pragma once
// The quick-mask session: the selection is painted as a mask while it is open.
#include <optional>

#include "app/state/selection/selection_region.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct QuickMaskSession {
  // The selection mask when the session opened.
  std::optional<SelectionRegion> selectionBefore;

  bool operator==(const QuickMaskSession&) const = default;
};

// Set to none on every page load.
class QuickMaskNotifier : public toolkit::StateNotifier<std::optional<QuickMaskSession>> {
 public:
  QuickMaskNotifier() : toolkit::StateNotifier<std::optional<QuickMaskSession>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<QuickMaskNotifier> quickMaskProvider;

}  // namespace kestrune
