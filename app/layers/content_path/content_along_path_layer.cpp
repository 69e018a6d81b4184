/*
 * Places copies of an image layer along a path and paints them. The fields are the single source:
 * layoutArgs turns them into placement arguments, from which both the measured bounds and the
 * copies are computed, so the two stay in step. render strokes the path first and then draws the
 * template at each placed copy. Changes go through copyWith, which leaves this layer as it is and
 * returns a new one.
 */
#include "app/layers/content_path/content_along_path_layer.h"

#include <utility>

#include "app/core/value_errors.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

ContentAlongPathLayer::ContentAlongPathLayer(LayerCommon common, ContentAlongPathFields fields,
                                             std::optional<Rect> bounds)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {
  // Runs after fields_ is filled, which layoutArgs reads. The qualified name reaches the stored
  // member past the parameter of the same name.
  LayerCommon::bounds = bounds ? *bounds : measureContentAlongPathBounds(layoutArgs());
}

ContentPathLayoutArgs ContentAlongPathLayer::layoutArgs() const {
  toolkit::Size item;
  if (fields_.templateLayer) {
    const Rect box = fields_.templateLayer->bounds();
    item = toolkit::Size(box.width(), box.height());
  }
  return ContentPathLayoutArgs{.count = fields_.count,
                               .followPath = fields_.followPath,
                               .mode = fields_.mode,
                               .path = fields_.path,
                               .templateSize = item,
                               .endOffset = fields_.endOffset,
                               .itemScale = fields_.itemScale,
                               .perpendicularOffset = fields_.perpendicularOffset,
                               .spacingPx = fields_.spacingPx,
                               .startOffset = fields_.startOffset};
}

ContentPathLayout ContentAlongPathLayer::layout() const { return layoutContentAlongPath(layoutArgs()); }

Rect ContentAlongPathLayer::rasterBounds() const {
  const Rect own = paintBounds();
  // A stroke width of NaN fails the comparison and counts as no stroke.
  if (!fields_.showPath || !(fields_.pathStrokeWidth > 0) || fields_.path.anchors.size() < 2) return own;
  const toolkit::Rect path = fields_.path.toUiPath().getBounds();
  const double half = fields_.pathStrokeWidth / 2;
  // Half the stroke lies on each side of the path: a line from x 10 to 110 with a width of 4
  // covers 8 to 112.
  return grownToInclude(own, Rect{path.left - half, path.top - half, path.right + half, path.bottom + half});
}

void ContentAlongPathLayer::render(toolkit::Canvas& canvas, toolkit::Size pageSize) const {
  if (fields_.path.anchors.size() < 2) return;
  if (fields_.showPath && fields_.pathStrokeWidth > 0 && fields_.pathStroke) {
    const toolkit::Path path = fields_.path.toUiPath();
    toolkit::Paint stroke;
    // The fill is laid over the bare path's box, so a gradient spans the path without its stroke
    // width.
    applyFillToPaint(*fields_.pathStroke, path.getBounds(), stroke);
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = fields_.pathStrokeWidth;
    // Round caps and joins reach no further than half the width, which is the margin rasterBounds
    // adds.
    stroke.strokeCap = toolkit::StrokeCap::round;
    stroke.strokeJoin = toolkit::StrokeJoin::round;
    canvas.drawPath(path, stroke);
  }

  const ImageLayer* item = fields_.templateLayer.get();
  // Without a template the stroke above is still painted.
  if (!item) return;
  const ContentPathLayout placed = layout();
  if (placed.isEmpty()) return;
  const Rect box = item->bounds();
  const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  // Transforms act on the item in reverse order of these calls: its box centre goes to the origin,
  // is scaled and turned there, and then moves to the copy's position. save and restore keep one
  // copy's transform out of the next.
  for (const PlacedCopy& copy : placed.copies) {
    canvas.save();
    canvas.translate(copy.position.x, copy.position.y);
    if (copy.rotation != 0) canvas.rotate(copy.rotation);
    if (copy.scale != 1) canvas.scale(copy.scale, copy.scale);
    canvas.translate(-cx, -cy);
    item->render(canvas, pageSize);
    canvas.restore();
  }
}

EditorLayerPtr ContentAlongPathLayer::copyWith(const LayerCommonChanges& changes) const {
  return copyWith(ContentAlongPathChanges{.common = changes});
}

std::shared_ptr<const ContentAlongPathLayer> ContentAlongPathLayer::copyWith(
    const ContentAlongPathChanges& changes) const {
  auto copy = copiedWith(*this, changes.common);
  if (changes.path) copy->fields_.path = *changes.path;
  if (changes.itemScale) copy->fields_.itemScale = *changes.itemScale;
  // Null means keep, so a source can be replaced here but not cleared.
  if (changes.source) copy->fields_.source = changes.source;
  // Must follow the assignments above, because the measuring reads the copy's new path and scale.
  if (!changes.common.bounds && (changes.path || changes.itemScale)) {
    copy->LayerCommon::bounds = measureContentAlongPathBounds(copy->layoutArgs());
  }
  return copy;
}

std::shared_ptr<const ImageLayer> contentAlongPathTemplateOf(const EditorLayerPtr& layer) {
  // A null layer casts to null as well and so ends in the throw.
  if (auto image = std::dynamic_pointer_cast<const ImageLayer>(layer)) return image;
  throw ValueArgumentError("contentAlongPath template must be an ImageLayer");
}

}  // namespace kestrune
