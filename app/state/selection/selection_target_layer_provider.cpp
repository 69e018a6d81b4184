/*
 * Defines the provider whose notifier starts without a target layer for selection edits.
 */
#include "app/state/selection/selection_target_layer_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<SelectionTargetLayerNotifier> selectionTargetLayerIdProvider(
    [](toolkit::Ref&) { return std::make_unique<SelectionTargetLayerNotifier>(); }, "selectionTargetLayerId");

}  // namespace kestrune
