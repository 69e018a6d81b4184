#include "app/layers/editor_layer.h"

#include <stdexcept>

namespace kestrune {

namespace {
const std::shared_ptr<const LayerList::Items>& emptyItems() {
  static const auto empty = std::make_shared<const LayerList::Items>();
  return empty;
}
}  // namespace

LayerList::LayerList() : items_(emptyItems()) {}

LayerList::LayerList(Items items) : items_(std::make_shared<const Items>(std::move(items))) {}

EditorLayerPtr EditorLayer::withGroupChildren(LayerList) const {
  throw std::logic_error("withGroupChildren on a " + std::string(kindName()) + " layer, which is not a group");
}

}  // namespace kestrune

size_t std::hash<kestrune::LayerList>::operator()(const kestrune::LayerList& list) const noexcept {
  size_t seed = list.size();
  for (const auto& layer : list) {
    seed ^= std::hash<const void*>{}(layer.get()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}
