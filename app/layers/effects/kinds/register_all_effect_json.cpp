/*
 * Ties the concrete effect classes to the registry, which picks a decoder by the type name in the
 * JSON. It has to run before effects are decoded, since the registry throws for a type it does not
 * hold.
 */
#include "app/layers/effects/kinds/register_all_effect_json.h"

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/effect_registry.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"

namespace kestrune {

// A new kind needs its own line here, or its JSON is refused.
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
