/*
 * Reads, writes and copies the colour overlay, whose one setting beyond the common ones is its
 * fill. Changes produce a new const object, so an effect already shared stays as it was.
 */
#include "app/layers/effects/kinds/color_overlay_effect.h"

#include "app/layers/effects/effect_json.h"

namespace kestrune {

ColorOverlayEffect::ColorOverlayEffect(EffectCommon common, ColorOverlayFields fields)
    : EffectKind(std::move(common)), ColorOverlayFields(std::move(fields)) {}

nlohmann::ordered_json ColorOverlayEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  return j;
}

std::shared_ptr<const ColorOverlayEffect> ColorOverlayEffect::copyWith(const Changes& c) const {
  ColorOverlayFields f = *this;
  // Null means "keep", so a copy can replace the fill but cannot remove it, and toJson can go on
  // dereferencing it.
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  return std::make_shared<const ColorOverlayEffect>(changedCommon(c.common),
                                                    std::move(f));
}

// shared_from_this needs an effect that a shared_ptr already owns, as fromJson and copyWith
// produce.
LayerEffectPtr ColorOverlayEffect::scaledBy(double) const { return shared_from_this(); }

LayerEffectPtr ColorOverlayEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  ColorOverlayFields f;
  // The same colour is the default in ColorOverlayFields, so the two must change together.
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xFF6C5CE7);
  return std::make_shared<const ColorOverlayEffect>(std::move(common), std::move(f));
}

}  // namespace kestrune
