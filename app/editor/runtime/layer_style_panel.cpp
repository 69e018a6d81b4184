/*
 * Closes the panel by handing its panelId to closeFloatingPanel.
 */
#include "app/editor/runtime/layer_style_panel.h"

#include "app/editor/runtime/floating_panels.h"

namespace kestrune {

void LayerStylePanel::close() { closeFloatingPanel(panelId); }

}  // namespace kestrune
