#pragma once
// A lens on the page: inside its shape it shows an enlarged copy of what lies under its centre,
// optionally through curved glass (refraction, dispersion, a bright rim), with a soft shadow and
// a coloured ring around its edge. It has no picture of its own: the document painter hands
// MagnifierRenderer::paint a snapshot of the page below it.
#include <memory>
#include <string_view>

#include "app/layers/editor_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The lens's own values with the defaults a stored lens without them reads as.
struct MagnifierFields {
  double zoom = 2;  // magnification, 1.1..16
  ShapeType shapeType = ShapeType::ellipse;  // star draws as an ellipse
  double cornerRadius = 0;   // rectangular lens, 0 or more
  double refraction = 0;     // 0..3; above 0.001 the lens is glass
  double surfaceReach = 0.45;  // 0..1
  double dispersion = 0;     // 0..1
  double borderWidth = 3;    // 0..40; 0 draws neither ring nor shadow
  toolkit::Color borderColor{0xE6111111};
};

class MagnifierLayer final : public EditorLayer {
 public:
  // Holds every number to its range (a value that is not a number takes the lower end); the
  // corner radius has no upper limit.
  MagnifierLayer(LayerCommon common, MagnifierFields fields);

  std::string_view kindName() const override { return "magnifier"; }
  const MagnifierFields& fields() const { return fields_; }
  double zoom() const { return fields_.zoom; }
  ShapeType shapeType() const { return fields_.shapeType; }
  double cornerRadius() const { return fields_.cornerRadius; }
  double refraction() const { return fields_.refraction; }
  double surfaceReach() const { return fields_.surfaceReach; }
  double dispersion() const { return fields_.dispersion; }
  double borderWidth() const { return fields_.borderWidth; }
  toolkit::Color borderColor() const { return fields_.borderColor; }

  // Refraction above 0.001.
  bool hasGlass() const;

  // Painted by itself, without a backdrop: the shadow and the ring only.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  // The common changes without the material ones (the material is carried over); the own
  // fields are carried over and the bounds are taken as given.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;

 private:
  MagnifierFields fields_;
};

}  // namespace kestrune
