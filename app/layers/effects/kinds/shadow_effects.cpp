/*
 * Converts drop and inner shadows to and from JSON and derives changed or scaled copies. The two
 * kinds share one writer and differ in their size key and their defaults. Following the global
 * light is stored here as a flag beside the offset; turning the offset towards the light's
 * direction is left to resolveGlobalLight, which builds its result with copyWith.
 */
#include "app/layers/effects/kinds/shadow_effects.h"

#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace shadow_effects_json {

using Json = nlohmann::ordered_json;

// The shadows' keys after the common ones; `sizeKey` is "spread" or "choke".
void write(Json& j, const FillStylePtr& fill, toolkit::Offset offset, bool useGlobalLight, double blur,
           const char* sizeKey, double size) {
  j["fillStyle"] = fill->toJson();
  j["offsetDx"] = offset.dx;
  j["offsetDy"] = offset.dy;
  // Written just when set; fromJson reads a missing key as false.
  if (useGlobalLight) j["useGlobalLight"] = true;
  j["blur"] = blur;
  // The key comes from the caller and must match the one its fromJson reads, or the size would
  // fall back to 0 on loading.
  j[sizeKey] = size;
}

}  // namespace shadow_effects_json

DropShadowEffect::DropShadowEffect(EffectCommon common, DropShadowFields fields)
    : EffectKind(std::move(common)), DropShadowFields(std::move(fields)) {}

nlohmann::ordered_json DropShadowEffect::toJson() const {
  auto j = commonJson();
  shadow_effects_json::write(j, fillStyle, offset, useGlobalLight, blur, "spread", spread);
  return j;
}

std::shared_ptr<const DropShadowEffect> DropShadowEffect::copyWith(const Changes& c) const {
  DropShadowFields f = *this;
  // A null fill means keep the present one, so write can rely on a copy having a fill whenever its
  // source had one.
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  if (c.offset) f.offset = *c.offset;
  if (c.blur) f.blur = *c.blur;
  if (c.spread) f.spread = *c.spread;
  return std::make_shared<const DropShadowEffect>(changedCommon(c.common),
                                                  std::move(f));
}

LayerEffectPtr DropShadowEffect::scaledBy(double factor) const {
  // Scaling both components keeps the direction: (3, 4) at factor 2 becomes (6, 8), and the length
  // goes from 5 to 10. A shadow that follows the light therefore keeps a correctly scaled length
  // when it is resolved later.
  return copyWith({.offset = offset * factor, .blur = blur * factor, .spread = spread * factor});
}

LayerEffectPtr DropShadowEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  DropShadowFields f;
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xCC000000);
  // The components fall back separately, so an object with just offsetDx 3 gives (3, 4).
  f.offset = toolkit::Offset(r.number("offsetDx", 0), r.number("offsetDy", 4));
  // The offset is read even for a follower, because its length still sets how far the shadow
  // falls.
  f.useGlobalLight = r.boolean("useGlobalLight", false);
  f.blur = r.number("blur", 8);
  f.spread = r.number("spread", 0);
  return std::make_shared<const DropShadowEffect>(std::move(common), std::move(f));
}

InnerShadowEffect::InnerShadowEffect(EffectCommon common, InnerShadowFields fields)
    : EffectKind(std::move(common)), InnerShadowFields(std::move(fields)) {}

nlohmann::ordered_json InnerShadowEffect::toJson() const {
  auto j = commonJson();
  shadow_effects_json::write(j, fillStyle, offset, useGlobalLight, blur, "choke", choke);
  return j;
}

std::shared_ptr<const InnerShadowEffect> InnerShadowEffect::copyWith(const Changes& c) const {
  InnerShadowFields f = *this;
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  if (c.offset) f.offset = *c.offset;
  if (c.blur) f.blur = *c.blur;
  if (c.choke) f.choke = *c.choke;
  // The flag is not part of Changes and comes along with the copied fields, so a resolved or
  // scaled shadow goes on following the light.
  return std::make_shared<const InnerShadowEffect>(changedCommon(c.common),
                                                   std::move(f));
}

LayerEffectPtr InnerShadowEffect::scaledBy(double factor) const {
  return copyWith({.offset = offset * factor, .blur = blur * factor, .choke = choke * factor});
}

LayerEffectPtr InnerShadowEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  InnerShadowFields f;
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xCC000000);
  // The fallbacks are smaller than the drop shadow's: 2 pixels down instead of 4, and a blur of 6
  // instead of 8.
  f.offset = toolkit::Offset(r.number("offsetDx", 0), r.number("offsetDy", 2));
  f.useGlobalLight = r.boolean("useGlobalLight", false);
  f.blur = r.number("blur", 6);
  f.choke = r.number("choke", 0);
  return std::make_shared<const InnerShadowEffect>(std::move(common), std::move(f));
}

}  // namespace kestrune
