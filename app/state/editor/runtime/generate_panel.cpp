/*
 * Hands the panel's id to the closer bound in floating_panels.
 */
#include "app/state/editor/runtime/generate_panel.h"

#include "app/state/editor/runtime/floating_panels.h"

namespace kestrune {

void GeneratePanel::close() { closeFloatingPanel(panelId); }

}  // namespace kestrune
