/*
 * Works on its own by-value copy of the specs and returns it; a field with neither a clear flag
 * nor a new value passes through unchanged.
 */
#include "app/layers/vector_layer_specs.h"

namespace kestrune {

VectorLayerSpecs VectorLayerSpecChanges::appliedTo(VectorLayerSpecs specs) const {
  if (clearDistortQuad) {
    specs.distortQuad.reset();
  } else if (distortQuad) {
    specs.distortQuad = *distortQuad;
  }
  if (clearWarp) {
    specs.warp.reset();
  } else if (warp) {
    specs.warp = *warp;
  }
  if (clearTextWrap) {
    specs.textWrap.reset();
  } else if (textWrap) {
    specs.textWrap = textWrap;
  }
  return specs;
}

}  // namespace kestrune
