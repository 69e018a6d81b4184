/*
 * Defines the provider whose notifier starts with no layer-style edit open.
 */
#include "app/state/layer_style_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<LayerStyleEditNotifier> layerStyleEditProvider(
    [](toolkit::Ref&) { return std::make_unique<LayerStyleEditNotifier>(); }, "layerStyleEdit");

}  // namespace kestrune
