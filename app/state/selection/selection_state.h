#pragma once
// The layer selection of a page: the set of selected layer ids, the primary layer (the
// one panels show) and the anchor of range selections. The order of the ids plays no part.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct SelectionState {
  std::unordered_set<std::string> selectedIds;
  std::optional<std::string> primaryId;
  std::optional<std::string> anchorId;

  bool isEmpty() const { return selectedIds.empty(); }
  // Same ids in any order, and equal primary and anchor ids.
  bool operator==(const SelectionState&) const = default;
};

namespace selection {

// The live layer selection of the active page. The document sessions write it directly:
// it has no operations of its own.
class SelectionNotifier : public toolkit::StateNotifier<SelectionState> {
 public:
  SelectionNotifier() : toolkit::StateNotifier<SelectionState>(SelectionState{}) {}
};

}  // namespace selection

extern const toolkit::StateNotifierProvider<selection::SelectionNotifier> selectionProvider;

}  // namespace kestrune

template <>
struct std::hash<kestrune::SelectionState> {
  // Order-independent over the ids.
  size_t operator()(const kestrune::SelectionState& s) const noexcept;
};
