#pragma once
// The bevel and emboss painter (LayerEffectRenderer::paintBevelFromField and its helpers, in
// bevel_emboss_painter.cpp) and its installation into the effect renderer's parts.
#include "app/services/effects/layer_effect_renderer.h"

namespace kestrune {

// The transparent margin around the silhouette that a bevel's field needs: in steps of 32
// pixels, at least 32, so that small edits of size or stroke keep their field.
int bevelFieldPad(const BevelEmbossEffect& bevel, double strokeOuterEdge);

// Installs the bevel painter.
void installBevelEmbossPainter(EffectPassParts& parts);

}  // namespace kestrune
