#pragma once
// Where a layer's mask is drawn: the enabled mask with the rectangle of the space its anchor is
// given in, and the rectangle on the layer (layer-local; page coordinates for adjustment
// layers) onto which the plane is laid.
#include <optional>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/layer_mask.h"

namespace kestrune {

struct ActiveMask {
  LayerMask mask;  // shares the layer's plane
  Rect source;     // the space of the mask's anchor rectangle
};

// The layer's mask when it has one that is enabled and its source space has a width and a
// height above 0; none otherwise.
std::optional<ActiveMask> activeMaskOf(const EditorLayer& layer);

// The source space stretched onto the layer's box, and the plane where its anchor lies in it;
// for a layer masked in page space the anchor rectangle itself. Empty (0, 0, 0, 0) for a source
// without width or height, or when the result is not finite.
Rect maskDestRectOf(const EditorLayer& layer, const LayerMask& mask, const Rect& source);

}  // namespace kestrune
