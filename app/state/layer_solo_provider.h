#pragma once
// One layer shown alone: the layer, and the visibility every layer had before, to give back.
#include <map>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct LayerSoloState {
  std::optional<std::string> soloedLayerId;
  std::map<std::string, bool> savedVisibility;  // layer id -> visible

  bool operator==(const LayerSoloState&) const = default;
};

class LayerSoloNotifier : public toolkit::StateNotifier<LayerSoloState> {
 public:
  explicit LayerSoloNotifier(toolkit::ProviderContainer& container)
      : toolkit::StateNotifier<LayerSoloState>(LayerSoloState{}), container_(&container) {}

  // Gives every layer of the live document its saved visibility (a layer without a saved
  // entry keeps its own) and ends the solo. Nothing happens while no layer is soloed.
  void restoreAndClear();

 private:
  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<LayerSoloNotifier> layerSoloProvider;

}  // namespace kestrune
