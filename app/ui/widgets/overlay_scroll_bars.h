#pragma once
// Scroll bars drawn over a scroll area's content, as desktop lists show them, instead of
// beside it: the content keeps the area's whole width, and the bar is a thin handle at the
// right edge that shows while the list scrolls or the pointer is over it.
class QAbstractScrollArea;

namespace kestrune {

void useOverlayScrollBars(QAbstractScrollArea* area);

}  // namespace kestrune
