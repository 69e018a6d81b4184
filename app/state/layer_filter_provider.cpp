/*
 * Defines the layer filter's provider and the hash of its query.
 */
#include "app/state/layer_filter_provider.h"

#include "app/core/json_read.h"

namespace kestrune {

const toolkit::StateNotifierProvider<LayerFilterNotifier> layerFilterProvider(
    [](toolkit::Ref&) { return std::make_unique<LayerFilterNotifier>(); }, "layerFilter");

}  // namespace kestrune

std::size_t std::hash<kestrune::LayerFilterQuery>::operator()(const kestrune::LayerFilterQuery& q) const noexcept {
  std::size_t filters = q.filters.size();
  // Adding the scaled hashes gives the same sum whatever order the set iterates in; unsigned
  // overflow just wraps.
  for (const auto& f : q.filters) filters += std::hash<std::string>{}(f) * 0x9e3779b97f4a7c15ULL;
  std::size_t seed = 0;
  kestrune::hashCombine(seed, q.text);
  kestrune::hashCombine(seed, filters);
  return seed;
}
