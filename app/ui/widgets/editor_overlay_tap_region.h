#pragma once
// Puts an overlay surface (menu panel, popover, floating panel) into the editor's overlay
// tap group while the surface lives.
class QWidget;

namespace kestrune {

void editorOverlayTapRegion(QWidget* surface);
// True when a press on `widget` lands inside one of the group's surfaces.
bool isInEditorOverlay(const QWidget* widget);

}  // namespace kestrune
