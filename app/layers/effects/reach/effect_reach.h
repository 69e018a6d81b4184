#pragma once
// How far a layer's enabled effects paint outside the body's rectangle, in the layer's local
// units, and the alpha with which the document painter composites a layer. The effect
// renderer grows its pass images by the reach, the layer's render bounds and the painter their
// rectangles.
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

class BevelEmbossEffect;
class EditorLayer;
class ReflectionEffect;
class StrokeEffect;

// The reach of the effects for a body of that height and width: the largest reach of an
// enabled effect (one that is not a number counts nothing); never below 0. Inner effects,
// the satin and the colour overlay reach nothing.
double effectOutwardReach(const EffectList& effects, double height, double width);

// The largest outer edge of the enabled strokes, at least 0.
double outwardStrokeReach(const EffectList& effects);

// Where a stroke's outer edge lies off the body's edge (positive outside): its offset, plus
// its width outside, half its width centred, nothing inside.
double strokeOuterEdge(const StrokeEffect& stroke);

// How far a bevel's band extends outside the body's edge, given the outer edge of the stroke
// it may emboss.
double bevelOutwardBand(const BevelEmbossEffect& bevel, double strokeOuterEdge);

// The height of the part of a body of `height` above the water: the waterline clamped to
// 0..1, times the height.
double reflectionAboveWaterHeight(double waterline, double height);

// True when an effect is enabled or the layer has a material: the effect renderer then draws
// the body alone at the fill opacity, and the effects keep the layer's opacity.
bool separatesFill(const EditorLayer& layer);

// The alpha the painter composites the layer with: its opacity when it separates its fill,
// else opacity x fill opacity (the layer fades as a whole).
double compositeAlphaFor(const EditorLayer& layer);

// The alpha of the body inside the effect renderer's passes: the fill opacity when the layer
// separates its fill, else 1 (the painter has folded it into the composite alpha).
double bodyAlphaFor(const EditorLayer& layer);

}  // namespace kestrune
