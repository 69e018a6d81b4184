/*
 * Defines the layer selection provider and the hash that gives equal selections equal values.
 */
#include "app/state/selection/selection_state.h"

#include "app/core/json_read.h"

namespace kestrune {

const toolkit::StateNotifierProvider<selection::SelectionNotifier> selectionProvider(
    [](toolkit::Ref&) { return std::make_unique<selection::SelectionNotifier>(); }, "selection");

}  // namespace kestrune

size_t std::hash<kestrune::SelectionState>::operator()(const kestrune::SelectionState& s) const noexcept {
  size_t ids = s.selectedIds.size();
  // Addition gives the same sum in whatever order the set is walked, which equal sets need not
  // share.
  for (const auto& id : s.selectedIds) ids += std::hash<std::string>{}(id) * 0x9e3779b97f4a7c15ULL;
  size_t seed = 0;
  kestrune::hashCombine(seed, ids);
  // A missing id goes in as 1, so the hash still takes a value for it.
  kestrune::hashCombine(seed, s.primaryId ? std::hash<std::string>{}(*s.primaryId) : size_t{1});
  kestrune::hashCombine(seed, s.anchorId ? std::hash<std::string>{}(*s.anchorId) : size_t{1});
  return seed;
}
