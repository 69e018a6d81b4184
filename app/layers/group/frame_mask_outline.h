#pragma once
// The outline of a frame's mask layer, in the frame's coordinates: what the frame's border is
// stroked along and what text wraps around.
#include <optional>

#include "app/layers/editor_layer.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// A shape layer's outline, or a closed path layer's path of at least three anchors with its
// holes, each through the layer's transform. None for every other kind (text, images...) and
// for an open or shorter path: such a frame has no border, and text wraps around its box.
std::optional<toolkit::Path> frameMaskOutline(const EditorLayer& layer);

}  // namespace kestrune
