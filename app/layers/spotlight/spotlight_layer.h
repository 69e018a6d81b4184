#pragma once
// A spotlight dims the whole page except one shape: it covers the page with a translucent
// overlay and cuts a hole, with an optionally soft edge, where the layer's box lies. Unlike
// most layers it paints far outside its box: the overlay reaches every edge of the page
// whatever the layer's position, rotation or scale.
#include <string_view>

#include "app/layers/editor_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The spotlight's own values with the defaults a stored spotlight without them reads as.
struct SpotlightFields {
  ShapeType shapeType = ShapeType::ellipse;  // rectangle cuts the box; ellipse and star its inscribed oval
  double darkness = 0.6;                     // opacity of the overlay, 0..1
  double feather = 24;                       // blur sigma of the hole's edge in local units, 0..400
  toolkit::Color overlayColor{0xFF000000};   // its own alpha is replaced by the darkness
};

class SpotlightLayer final : public EditorLayer {
 public:
  // Holds darkness to 0..1 and feather to 0..400 (a value that is not a number takes 0).
  SpotlightLayer(LayerCommon common, SpotlightFields fields);

  std::string_view kindName() const override { return "spotlight"; }
  const SpotlightFields& fields() const { return fields_; }
  ShapeType shapeType() const { return fields_.shapeType; }
  double darkness() const { return fields_.darkness; }
  double feather() const { return fields_.feather; }
  toolkit::Color overlayColor() const { return fields_.overlayColor; }

  // The page rectangle (0, 0, page width, page height) in the layer's local space: its corners
  // mapped through the inverse of the transform's affine part, boxed; the page rectangle itself
  // when the transform has no inverse.
  Rect documentRectInLocal(toolkit::Size pageSize) const;

  // While a page is being painted (CanvasRenderContext::pageSize), the box grown to the page
  // rectangle in local space, which the overlay covers; the box itself outside a paint.
  Rect rasterBounds() const override;

  // The overlay over the page with the hole cut out. Nothing for a box without area.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  // The common changes without the material ones (the material is carried over); the own
  // fields are carried over and the bounds are taken as given.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;

 private:
  SpotlightFields fields_;
};

}  // namespace kestrune
