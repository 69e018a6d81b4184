/*
 * Passes this panel's id to the closer, if one is bound.
 */
#include "app/state/editor/runtime/layer_style_panel.h"

#include "app/state/editor/runtime/floating_panels.h"

namespace kestrune {

void LayerStylePanel::close() { closeFloatingPanel(panelId); }

}  // namespace kestrune
