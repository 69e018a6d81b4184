/*
 * Draws a rectangle, ellipse or star layer from its fields. The constructor holds skew and star
 * values to their ranges, and buildPath turns the fields and the layer's bounds into an outline.
 * Painting, the mask and the raster bounds of a skewed rectangle all go through buildPath, so they
 * agree on the shape. Changes are made on a copy, which copyWith fills in and returns as const.
 */
#include "app/layers/shape/shape_layer.h"

#include <algorithm>
#include <cmath>

#include "app/layers/base/layer_rects.h"
#include "app/layers/shape/outline_paint.h"
#include "app/layers/shape/shape_geometry.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

double shapeLayerClampOrLow(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

}  // namespace

const char* shapeTypeName(ShapeType type) {
  switch (type) {
    case ShapeType::rectangle: return "rectangle";
    case ShapeType::ellipse: return "ellipse";
    case ShapeType::star: return "star";
  }
  // Reached only by a value outside the enumerators.
  return "rectangle";
}

// Compares against shapeTypeName, so the two directions cannot drift apart; a new type must also
// be added to this list. The match is exact, and an unknown name gives nullopt.
std::optional<ShapeType> shapeTypeFromName(std::string_view name) {
  for (ShapeType type : {ShapeType::rectangle, ShapeType::ellipse, ShapeType::star}) {
    if (name == shapeTypeName(type)) return type;
  }
  return std::nullopt;
}

std::string toString(ShapeType type) { return std::string("ShapeType.") + shapeTypeName(type); }

// The fields are moved into the base first and corrected in the body. Corner radii and stroke
// width are left as given: buildRectanglePath limits the radii against the current box, and the
// painting code checks the width.
ShapeLayer::ShapeLayer(LayerCommon common, ShapeType shapeType, FillStylePtr fillStyle, ShapeLayerFields fields)
    : EditorLayer(std::move(common)),
      ShapeLayerFields(std::move(fields)),
      shapeType(shapeType),
      fillStyle(std::move(fillStyle)) {
  skewX = shapeLayerClampOrLow(skewX, -45, 45);
  skewY = shapeLayerClampOrLow(skewY, -45, 45);
  starPoints = std::clamp(starPoints, 3, 20);
  starInnerRatio = shapeLayerClampOrLow(starInnerRatio, 0, 1);
  starOuterRounding = shapeLayerClampOrLow(starOuterRounding, 0, 1);
  starInnerRounding = shapeLayerClampOrLow(starInnerRounding, 0, 1);
}

toolkit::Path ShapeLayer::buildPath() const {
  const toolkit::Rect box = canvasRect(bounds());
  toolkit::Path path;
  if (box.isEmpty()) return path;
  switch (shapeType) {
    case ShapeType::star:
      // When the roundings are linked, the outer value serves both and the stored inner one is
      // ignored but kept.
      return buildStarPath(box, starPoints, starInnerRatio,
                           isStarRoundingLinked ? starOuterRounding : starInnerRounding, starOuterRounding);
    case ShapeType::ellipse:
      path.addOval(box);
      return path;
    case ShapeType::rectangle:
      break;
  }
  // The radii go clockwise, bottom right before bottom left.
  return buildRectanglePath(box, cornerTopLeft, cornerTopRight, cornerBottomRight, cornerBottomLeft,
                            {.skewXDeg = skewX,
                             .skewYDeg = skewY,
                             .tlStyle = cornerStyleTopLeft,
                             .trStyle = cornerStyleTopRight,
                             .brStyle = cornerStyleBottomRight,
                             .blStyle = cornerStyleBottomLeft});
}

void ShapeLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const toolkit::Rect box = canvasRect(bounds());
  if (box.isEmpty()) return;
  paintFillThenStroke(canvas, buildPath(), fillStyle, strokeStyle, strokeWidth, box);
}

// Starts from paintBounds, widens it to a skewed outline, then adds room for the stroke.
Rect ShapeLayer::rasterBounds() const {
  Rect p = paintBounds();
  // A skew moves corners of the rectangle outside the box, and the body paints them.
  if (shapeType == ShapeType::rectangle && (skewX != 0 || skewY != 0)) {
    const toolkit::Path outline = buildPath();
    if (!outline.isEmpty()) {
      const toolkit::Rect b = outline.getBounds();
      p = grownToInclude(p, Rect{b.left, b.top, b.right, b.bottom});
    }
  }
  // The same test as in paintFillThenStroke, so the bounds grow only when a stroke is drawn.
  if (!strokeStyle || !(strokeWidth > 0) || !std::isfinite(strokeWidth)) return p;
  // The stroke is centred on the outline and its round joins reach no further than half its width;
  // one more unit is added as margin. A width of 6 grows each side by 4.
  const double grow = strokeWidth / 2 + 1;
  return Rect{p.left - grow, p.top - grow, p.right + grow, p.bottom + grow};
}

EditorLayerPtr ShapeLayer::copyWith(const LayerCommonChanges& changes) const { return copyWith(changes, {}); }

std::shared_ptr<const ShapeLayer> ShapeLayer::copyWith(const LayerCommonChanges& changes,
                                                       const ShapeLayerChanges& own) const {
  auto copy = copiedWith(*this, changes);
  // An absent value leaves the copied field as it is.
  auto pick = [](auto& field, const auto& given) {
    if (given) field = *given;
  };
  // Styles need changedFill because a null style is a valid value: clearing, replacing and keeping
  // are separate outcomes.
  copy->fillStyle = changedFill(fillStyle, own.fillStyle, own.clearFill);
  copy->strokeStyle = changedFill(strokeStyle, own.strokeStyle, own.clearStroke);
  pick(copy->strokeWidth, own.strokeWidth);
  pick(copy->cornerTopLeft, own.cornerTopLeft);
  pick(copy->cornerTopRight, own.cornerTopRight);
  pick(copy->cornerBottomLeft, own.cornerBottomLeft);
  pick(copy->cornerBottomRight, own.cornerBottomRight);
  pick(copy->isCornerRadiusLinked, own.isCornerRadiusLinked);
  pick(copy->cornerStyleTopLeft, own.cornerStyleTopLeft);
  pick(copy->cornerStyleTopRight, own.cornerStyleTopRight);
  pick(copy->cornerStyleBottomLeft, own.cornerStyleBottomLeft);
  pick(copy->cornerStyleBottomRight, own.cornerStyleBottomRight);
  copy->specs = own.specs.appliedTo(copy->specs);
  return copy;
}

// Fills the outline in opaque white whatever the layer's own styles are, and leaves the stroke out
// of the mask.
void ShapeMask::paintAlpha(toolkit::Canvas& canvas, const ShapeLayer& layer) {
  if (canvasRect(layer.bounds()).isEmpty()) return;
  canvas.drawPath(layer.buildPath(), toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
}

}  // namespace kestrune
