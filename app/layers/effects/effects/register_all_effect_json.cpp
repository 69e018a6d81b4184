/*
 * Fills the effect registry with the decoders of ten effect kinds, each stored under that kind's
 * own kType. It has to run before the first EffectRegistry::fromJson, which throws for a type
 * without a decoder. A second run stores the same decoders again, so it changes nothing.
 */
#include "app/layers/effects/effects/register_all_effect_json.h"

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/effect_registry.h"
#include "app/layers/effects/effects/color_overlay_effect.h"
#include "app/layers/effects/effects/extrude_effect.h"
#include "app/layers/effects/effects/glow_effects.h"
#include "app/layers/effects/effects/reflection_effect.h"
#include "app/layers/effects/effects/shadow_effects.h"
#include "app/layers/effects/effects/stroke_effect.h"

namespace kestrune {

void registerAllEffectJson() {
  registerEffectKind<DropShadowEffect>();
  registerEffectKind<OuterGlowEffect>();
  registerEffectKind<InnerShadowEffect>();
  registerEffectKind<InnerGlowEffect>();
  registerEffectKind<StrokeEffect>();
  registerEffectKind<ColorOverlayEffect>();
  registerEffectKind<BevelEmbossEffect>();
  registerEffectKind<ReflectionEffect>();
  registerEffectKind<ExtrudeEffect>();
  registerEffectKind<SatinEffect>();
}

}  // namespace kestrune
