#pragma once
// The layer-style edit of the canvas editor while its panel is open, or none.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct LayerStyleEdit {
  std::string layerId;
  // Puts the layer's style back as it was when the edit opened; supplied by whoever opens
  // the edit. Compared by identity.
  std::shared_ptr<const std::function<void()>> restoreOriginal;

  bool operator==(const LayerStyleEdit&) const = default;
};

class LayerStyleEditNotifier : public toolkit::StateNotifier<std::optional<LayerStyleEdit>> {
 public:
  LayerStyleEditNotifier() : toolkit::StateNotifier<std::optional<LayerStyleEdit>>(std::nullopt) {}

  // Ends the edit (the style stays as it is).
  void end() { setState(std::nullopt); }
};

extern const toolkit::StateNotifierProvider<LayerStyleEditNotifier> layerStyleEditProvider;

}  // namespace kestrune
