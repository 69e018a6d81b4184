/*
 * Holds a magnifier's values to their ranges once, on construction, so the getters and the
 * renderer can use them without checking again. Drawing is passed on to MagnifierRenderer.
 */
#include "app/layers/magnifier/magnifier_layer.h"

#include <utility>

#include "app/core/held_number.h"
#include "app/layers/magnifier/magnifier_renderer.h"

namespace kestrune {

namespace {

MagnifierFields heldFields(MagnifierFields f) {
  f.zoom = heldOrLow(f.zoom, 1.1, 16);
  // The comparison is false for NaN as well as for negatives, so both become 0; large radii are
  // limited later, in the lens path.
  f.cornerRadius = f.cornerRadius > 0 ? f.cornerRadius : 0;
  f.refraction = heldOrLow(f.refraction, 0, 3);
  f.surfaceReach = heldOrLow(f.surfaceReach, 0, 1);
  f.dispersion = heldOrLow(f.dispersion, 0, 1);
  f.borderWidth = heldOrLow(f.borderWidth, 0, 40);
  return f;
}

}  // namespace

MagnifierLayer::MagnifierLayer(LayerCommon common, MagnifierFields fields)
    : EditorLayer(std::move(common)), fields_(heldFields(fields)) {}

bool MagnifierLayer::hasGlass() const { return fields_.refraction > 0.001; }

void MagnifierLayer::render(toolkit::Canvas& canvas, toolkit::Size) const { MagnifierRenderer::paintRing(canvas, *this); }

EditorLayerPtr MagnifierLayer::copyWith(const LayerCommonChanges& changes) const {
  return copiedWith(*this, changes, MaterialInCopies::ignored);
}

}  // namespace kestrune
