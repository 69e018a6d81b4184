#pragma once
// The stroke effect's painters (LayerEffectRenderer::paintSolidStroke and paintTracedStroke, in
// stroke_painter.cpp) and their installation into the effect renderer's parts.
#include "app/services/effects/layer_effect_renderer.h"

namespace kestrune {

// The dash and gap lengths a stroke is drawn with: its own when above 0, else dashes of
// max(4, 3w), gaps of max(4, 2w) and, between dots, max(2, w).
struct StrokeDashLengths {
  double dash = 0;
  double dashGap = 0;
  double dotGap = 0;
};
StrokeDashLengths strokeDashLengths(const StrokeEffect& stroke);

// Installs the two stroke painters and the traced-outline lookup of StrokeContourCache.
void installStrokePainters(EffectPassParts& parts);

}  // namespace kestrune
