#pragma once
// The layer selection of a page: the set of selected layer ids, the primary layer (the
// one panels show) and the anchor of range selections. The order of the ids plays no part.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

namespace kestrune {

struct SelectionState {
  std::unordered_set<std::string> selectedIds;
  std::optional<std::string> primaryId;
  std::optional<std::string> anchorId;

  bool isEmpty() const { return selectedIds.empty(); }
  // Same ids in any order, and equal primary and anchor ids.
  bool operator==(const SelectionState&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::SelectionState> {
  // Order-independent over the ids.
  size_t operator()(const kestrune::SelectionState& s) const noexcept;
};
