#pragma once
// Pixels lifted out of a layer and moved before they are dropped, or none.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct FloatingSelectionSession {
  std::string sourceLayerId;
  Point offset;

  bool operator==(const FloatingSelectionSession&) const = default;
};

// Never opened by this edition; the document sessions and the history hooks find it empty.
class FloatingSelectionNotifier : public toolkit::StateNotifier<std::optional<FloatingSelectionSession>> {
 public:
  FloatingSelectionNotifier() : toolkit::StateNotifier<std::optional<FloatingSelectionSession>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<FloatingSelectionNotifier> floatingSelectionProvider;

}  // namespace kestrune
