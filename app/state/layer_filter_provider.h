#pragma once
// The filter bar of the layers panel: whether it is open and what it filters by.
#include <cstddef>
#include <string>
#include <unordered_set>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct LayerFilterQuery {
  std::string text;
  std::unordered_set<std::string> filters;  // order plays no part

  bool operator==(const LayerFilterQuery&) const = default;
};

struct LayerFilterState {
  bool isOpen = false;
  LayerFilterQuery query;

  // The flag false, the text "" and no filters.
  static LayerFilterState closed() { return {}; }
  bool operator==(const LayerFilterState&) const = default;
};

// Closed on page loads and the last close.
class LayerFilterNotifier : public toolkit::StateNotifier<LayerFilterState> {
 public:
  LayerFilterNotifier() : toolkit::StateNotifier<LayerFilterState>(LayerFilterState::closed()) {}

  // Sets the closed state and answers it.
  LayerFilterState close() {
    setState(LayerFilterState::closed());
    return state();
  }
};

extern const toolkit::StateNotifierProvider<LayerFilterNotifier> layerFilterProvider;

}  // namespace kestrune

template <>
struct std::hash<kestrune::LayerFilterQuery> {
  // The text with an order-independent hash of the filters.
  std::size_t operator()(const kestrune::LayerFilterQuery& q) const noexcept;
};
