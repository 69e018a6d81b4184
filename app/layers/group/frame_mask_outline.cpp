/*
 * Tries the layer as a shape, then as a path, and moves the built outline by the layer's own
 * transform, so that it lines up with the frame's other children.
 */
#include "app/layers/group/frame_mask_outline.h"

#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"

namespace kestrune {

std::optional<toolkit::Path> frameMaskOutline(const EditorLayer& layer) {
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) return shape->buildPath().transform(layer.transform);
  if (const auto* path = dynamic_cast<const PathLayer*>(&layer)) {
    const VectorPath& outline = path->fields().path;
    // Both checks come before buildPath, so a rejected path is never built.
    if (!outline.closed || outline.anchors.size() < 3) return std::nullopt;
    return path->buildPath().transform(layer.transform);
  }
  return std::nullopt;
}

}  // namespace kestrune
