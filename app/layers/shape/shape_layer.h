#pragma once
// The parametric vector shape of a page: a rectangle (a radius and a corner style per corner, an
// optional skew), an ellipse or a star, filled and optionally stroked with fill styles inside the
// layer's local box. Its outline (buildPath) is the one source of the shape's geometry: the body,
// frame masks and text wrap all draw it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/fill_style.h"
#include "app/layers/editor_layer.h"
#include "app/layers/shape/corner_style.h"
#include "app/layers/vector_layer_specs.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class ShapeType { rectangle, ellipse, star };

const char* shapeTypeName(ShapeType type);
// The type of exactly this name (case-sensitive); none for any other text.
std::optional<ShapeType> shapeTypeFromName(std::string_view name);
std::string toString(ShapeType type);  // "ShapeType.star"

// The shape's own fields beside its type and fill, with their defaults. The corner and skew fields
// act on rectangles only, the star fields on stars only; every field is kept whatever the type.
struct ShapeLayerFields {
  FillStylePtr strokeStyle{};  // null: no stroke
  double strokeWidth = 2;      // the stroke is drawn only when greater than 0
  // Corner radii, stored as given; the outline holds them to what the box accepts.
  double cornerTopLeft = 0;
  double cornerTopRight = 0;
  double cornerBottomLeft = 0;
  double cornerBottomRight = 0;
  bool isCornerRadiusLinked = true;  // the editor edits the four radii as one; the outline ignores it
  CornerStyle cornerStyleTopLeft = CornerStyle::round;
  CornerStyle cornerStyleTopRight = CornerStyle::round;
  CornerStyle cornerStyleBottomLeft = CornerStyle::round;
  CornerStyle cornerStyleBottomRight = CornerStyle::round;
  double skewX = 0;  // degrees, -45..45
  double skewY = 0;  // degrees, -45..45
  int starPoints = 5;              // 3..20
  double starInnerRatio = 0.5;     // 0..1: inner vertices at this fraction of the outer radius
  double starOuterRounding = 0;    // 0..1
  double starInnerRounding = 0;    // 0..1
  bool isStarRoundingLinked = true;  // the inner vertices take the outer rounding
  VectorLayerSpecs specs{};
};

// The arguments of ShapeLayer::copyWith beside the common ones: a field left as none keeps its
// value; clearFill and clearStroke empty their style and win over a style given beside them.
// Type, skew, the star fields, the puppet, the pivot and the preview flag cannot change in a copy:
// they are set only when a layer is constructed.
struct ShapeLayerChanges {
  std::optional<FillStylePtr> fillStyle{};
  bool clearFill = false;
  std::optional<FillStylePtr> strokeStyle{};
  bool clearStroke = false;
  std::optional<double> strokeWidth{};
  std::optional<double> cornerTopLeft{};
  std::optional<double> cornerTopRight{};
  std::optional<double> cornerBottomLeft{};
  std::optional<double> cornerBottomRight{};
  std::optional<bool> isCornerRadiusLinked{};
  std::optional<CornerStyle> cornerStyleTopLeft{};
  std::optional<CornerStyle> cornerStyleTopRight{};
  std::optional<CornerStyle> cornerStyleBottomLeft{};
  std::optional<CornerStyle> cornerStyleBottomRight{};
  VectorLayerSpecChanges specs{};
};

class ShapeLayer final : public EditorLayer, public ShapeLayerFields {
 public:
  // Holds skewX and skewY to -45..45, starPoints to 3..20 and the star ratio and roundings to 0..1
  // (a value that is not a number takes the lower bound); everything else is stored as given.
  ShapeLayer(LayerCommon common, ShapeType shapeType, FillStylePtr fillStyle, ShapeLayerFields fields = {});

  ShapeType shapeType;
  FillStylePtr fillStyle;  // null: not filled

  std::string_view kindName() const override { return "shape"; }

  // A new outline in layer-local coordinates; empty for an empty box.
  toolkit::Path buildPath() const;
  // Fill, then the stroke centred on the outline; gradients laid out on the box. The page size is
  // not read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;
  // paintBounds (with the corners a skew moves outside the box) grown by half the stroke and a
  // pixel when a stroke is drawn.
  Rect rasterBounds() const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const ShapeLayer> copyWith(const LayerCommonChanges& changes, const ShapeLayerChanges& own) const;

  const DistortQuad* distortQuad() const override { return specs.distortQuadOrNull(); }
  const WarpSpec* warp() const override { return specs.warpOrNull(); }
  const PuppetSpec* puppet() const override { return specs.puppetOrNull(); }
  const TextWrap* textWrap() const override { return specs.textWrap.get(); }
};

class ShapeMask {
 public:
  // The shape's outline as a solid opaque white silhouette; fill, stroke, opacity and effects are
  // ignored. The caller applies the layer's transform around it. Nothing for an empty box.
  static void paintAlpha(toolkit::Canvas& canvas, const ShapeLayer& layer);
};

}  // namespace kestrune
