/*
 * Writes the light's direction into bevels and shadows that follow it. The list function goes
 * entry by entry through the single-effect function, which first tests for a follower and then
 * branches on its concrete type. Both return what they were given if the values already match, so
 * callers can detect a change by identity.
 */
#include "app/layers/effects/kinds/global_light_resolution.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"

namespace kestrune {

toolkit::Offset shadowOffsetFor(const GlobalLight& light, double distance) {
  const double a = light.angle * std::numbers::pi / 180;
  return toolkit::Offset(-std::cos(a) * distance, std::sin(a) * distance);
}

bool followsGlobalLight(const LayerEffect& effect) {
  if (const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(&effect)) return bevel->useGlobalLight;
  if (const auto* drop = dynamic_cast<const DropShadowEffect*>(&effect)) return drop->useGlobalLight;
  if (const auto* inner = dynamic_cast<const InnerShadowEffect*>(&effect)) return inner->useGlobalLight;
  return false;
}

LayerEffectPtr resolveGlobalLight(const LayerEffectPtr& effect, const GlobalLight& light) {
  if (!effect || !followsGlobalLight(*effect)) return effect;
  if (const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(effect.get())) {
    const double angle = light.angle * std::numbers::pi / 180;
    if (bevel->angle == angle && bevel->altitude == light.altitude) return effect;
    return bevel->copyWith({.angle = angle, .altitude = light.altitude});
  }
  if (const auto* drop = dynamic_cast<const DropShadowEffect*>(effect.get())) {
    // A zero length can give products of -0.0, which compare equal to 0, so such a shadow comes
    // back as the same object.
    const toolkit::Offset offset = shadowOffsetFor(light, drop->offset.distance());
    return offset == drop->offset ? effect : drop->copyWith({.offset = offset});
  }
  // The test at the top admits three types and two have returned by now, so a static cast is
  // enough. A further following type must be handled above this line.
  const auto& inner = static_cast<const InnerShadowEffect&>(*effect);
  const toolkit::Offset offset = shadowOffsetFor(light, inner.offset.distance());
  return offset == inner.offset ? effect : inner.copyWith({.offset = offset});
}

EffectList resolveGlobalLightAll(const EffectList& effects, const GlobalLight& light) {
  if (std::none_of(effects.begin(), effects.end(),
                   [](const LayerEffectPtr& e) { return e && followsGlobalLight(*e); })) {
    return effects;
  }
  std::optional<EffectList::Items> copy;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    LayerEffectPtr resolved = resolveGlobalLight(effects[i], light);
    // Null entries resolve to null and are skipped here as well.
    if (resolved == effects[i]) continue;
    // The items are copied at the first change, so a list whose followers already match costs no
    // copy.
    if (!copy) copy = effects.items();
    (*copy)[i] = std::move(resolved);
  }
  return copy ? EffectList(std::move(*copy)) : effects;
}

}  // namespace kestrune
