/*
 * Defines the provider whose notifier starts with every effect list folded.
 */
#include "app/state/layer_fx_expanded_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<LayerFxExpandedNotifier> layerFxExpandedProvider(
    [](toolkit::Ref&) { return std::make_unique<LayerFxExpandedNotifier>(); }, "layerFxExpanded");

}  // namespace kestrune
