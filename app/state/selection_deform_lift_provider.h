#pragma once
// The selection lifted for a free transform, or none.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct SelectionDeformLiftSession {
  std::string layerId;
  Rect bounds;

  bool operator==(const SelectionDeformLiftSession&) const = default;
};

// Never opened by this edition; the document sessions and the history hooks find it empty.
class SelectionDeformLiftNotifier : public toolkit::StateNotifier<std::optional<SelectionDeformLiftSession>> {
 public:
  SelectionDeformLiftNotifier() : toolkit::StateNotifier<std::optional<SelectionDeformLiftSession>>(std::nullopt) {}
  void end() { setState(std::nullopt); }
};

extern const toolkit::StateNotifierProvider<SelectionDeformLiftNotifier> selectionDeformLiftProvider;

}  // namespace kestrune
