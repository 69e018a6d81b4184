/*
 * Draws an SVG outline fitted into the layer's bounds. render() asks buildPath() for the fitted
 * outline, which takes the parsed one from rawPath(); the parse happens on first need and stays in
 * parsed_. Layers are changed by copying, and a copy has to drop that parse because its text may
 * differ.
 */
#include "app/layers/vector_icon/vector_icon_layer.h"

#include "app/core/svg_path.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/shape/outline_paint.h"

namespace kestrune {

VectorIconLayer::VectorIconLayer(LayerCommon common, std::string svgPath, toolkit::Size viewBox,
                                 FillStylePtr fillStyle, VectorIconLayerFields fields)
    : EditorLayer(std::move(common)),
      VectorIconLayerFields(std::move(fields)),
      svgPath(std::move(svgPath)),
      viewBox(viewBox),
      fillStyle(std::move(fillStyle)) {}

const std::shared_ptr<const toolkit::Path>& VectorIconLayer::rawPath() const {
  if (!parsed_) parsed_ = SvgPathCache::parse(svgPath);
  return parsed_;
}

toolkit::Path VectorIconLayer::buildPath() const {
  const Rect box = bounds();
  if (!isFiniteRect(box)) return toolkit::Path();
  return fitSvgPath(*rawPath(), viewBox, canvasRect(box));
}

void VectorIconLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const toolkit::Rect box = canvasRect(bounds());
  // An empty box returns before the path text is parsed.
  if (box.isEmpty()) return;
  paintFillThenStroke(canvas, buildPath(), fillStyle, strokeStyle, strokeWidth, box);
}

EditorLayerPtr VectorIconLayer::copyWith(const LayerCommonChanges& changes) const { return copyWith(changes, {}); }

std::shared_ptr<const VectorIconLayer> VectorIconLayer::copyWith(const LayerCommonChanges& changes,
                                                                 const VectorIconLayerChanges& own) const {
  auto copy = copiedWith(*this, changes);
  // rawPath() parses only while parsed_ is null, so a parse carried over would keep drawing the
  // old outline after svgPath changes below.
  copy->parsed_.reset();
  if (own.svgPath) copy->svgPath = *own.svgPath;
  if (own.viewBox) copy->viewBox = *own.viewBox;
  if (own.catalogId) copy->catalogId = *own.catalogId;
  // The starting value is this layer's own style, which the helper weighs against the given style
  // and the clear flag.
  copy->fillStyle = changedFill(fillStyle, own.fillStyle, own.clearFill);
  copy->strokeStyle = changedFill(strokeStyle, own.strokeStyle, own.clearStroke);
  if (own.strokeWidth) copy->strokeWidth = *own.strokeWidth;
  copy->specs = own.specs.appliedTo(copy->specs);
  return copy;
}

}  // namespace kestrune
