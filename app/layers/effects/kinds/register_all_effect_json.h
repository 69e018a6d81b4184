#pragma once
// Start-up's registration of the ten effect decoders with the EffectRegistry.

namespace kestrune {

// In this order: drop_shadow, outer_glow, inner_shadow, inner_glow, stroke, color_overlay,
// bevel_emboss, reflection, extrude, satin. Calling it again stores the same decoders.
void registerAllEffectJson();

}  // namespace kestrune
