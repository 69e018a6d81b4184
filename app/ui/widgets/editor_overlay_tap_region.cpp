/*
 * Puts surfaces into the tap group kEditorOverlayTapGroup and tells whether a widget belongs to
 * it.
 */
#include "app/ui/widgets/editor_overlay_tap_region.h"

#include "app/core/overlay_tap_group.h"

namespace kestrune {

void editorOverlayTapRegion(QWidget* surface) { toolkit::addTapRegion(surface, kEditorOverlayTapGroup); }

bool isInEditorOverlay(const QWidget* widget) { return toolkit::isInTapGroup(widget, kEditorOverlayTapGroup); }

}  // namespace kestrune
