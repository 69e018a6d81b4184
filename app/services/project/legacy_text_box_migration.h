#pragma once
// Text boxes saved by older builds can be shorter than their text; on load they grow to it.
#include "app/layers/editor_layer.h"

namespace kestrune::project {

// Each text layer with a line height, not set on a path and with content, whose measured text
// is more than 0.5 taller than its box, becomes a copy whose box keeps its left, top and width
// and takes the measured height; groups and frames are entered (a group whose children change
// is copied with the new children). Smart-object contents and collage cells are not entered.
// The very list comes back when nothing changed.
LayerList growLegacyTextBoxes(const LayerList& layers);

}  // namespace kestrune::project
