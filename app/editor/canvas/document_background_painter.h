#pragma once
// The document's background fill under the layers of a page: export flattening paints it
// first and hands it to the sibling compositor as the page's base.
#include "app/core/fill_style.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Fills `rect` with a solid fill's colour or a gradient fill laid over the rectangle; a sweep
// gradient turns once, from angle 0 to a full turn, about its centre within the rectangle.
void paintDocumentBackground(toolkit::Canvas& canvas, const toolkit::Rect& rect, const FillStyle& fill);

}  // namespace kestrune
