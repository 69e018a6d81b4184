#pragma once
// The document's global light written into the effects that follow it (bevels and shadows
// with useGlobalLight), so painters and cache keys see self-contained effects and a change of
// the light changes the effects' JSON.
#include "app/layers/effects/layer_effect.h"
#include "app/layers/global_light.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The list with every follower resolved; the very list object when nothing changes.
EffectList resolveGlobalLightAll(const EffectList& effects, const GlobalLight& light);
// A bevel that follows takes the light's angle (in radians) and altitude; a shadow that
// follows keeps its offset's length and takes the direction away from the light. The effect
// itself when that changes nothing, and for every other effect.
LayerEffectPtr resolveGlobalLight(const LayerEffectPtr& effect, const GlobalLight& light);
// (-cos a * distance, sin a * distance) for a = the light's angle: on screen (y down) the
// shadow falls away from the light.
toolkit::Offset shadowOffsetFor(const GlobalLight& light, double distance);
// A bevel, drop shadow or inner shadow with useGlobalLight set.
bool followsGlobalLight(const LayerEffect& effect);

}  // namespace kestrune
