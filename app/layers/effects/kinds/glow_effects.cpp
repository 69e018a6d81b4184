/*
 * Converts outer glow, inner glow and satin settings to and from JSON and derives changed or
 * scaled copies. Decoding gathers the common part, the effect's own fields and the contour
 * settings, then hands the three to a constructor. copyWith takes the same route, starting from
 * the present object instead of from defaults, and scaledBy goes through copyWith. Writing starts
 * with the common keys and merges the contour keys in after the effect's own measures.
 */
#include "app/layers/effects/kinds/glow_effects.h"

#include <algorithm>

#include "app/layers/blend_mode_index.h"
#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace glow_effects_json {

using Json = nlohmann::ordered_json;
using effect_json::FieldReader;

// Without withRange the range stays at the struct's default, which the satin's constructor then
// replaces.
GlowContourSettings contourSettings(const FieldReader& r, bool withRange) {
  GlowContourSettings s;
  s.contour = effect_json::glowContourFromJson(r);
  s.contourAntiAliased = effect_json::contourAntiAliasedFromJson(r);
  if (withRange) s.range = effect_json::glowRangeFromJson(r);
  return s;
}

// Puts the contour keys on the same level as the effect's own, in the order contourJson gives
// them. A key already in j would be overwritten, so the names must not collide.
void appendContour(Json& j, const GlowContourJson& effect) {
  // This needs a named local: items() refers to the object without owning it, so looping over a
  // temporary's items could read a destroyed object.
  const Json contour = effect.contourJson();
  for (const auto& [key, value] : contour.items()) j[key] = value;
}

}  // namespace glow_effects_json

// --- outer glow

OuterGlowEffect::OuterGlowEffect(EffectCommon common, OuterGlowFields fields, GlowContourSettings contour)
    : EffectKind(std::move(common), std::move(contour)), OuterGlowFields(std::move(fields)) {}

nlohmann::ordered_json OuterGlowEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  j["blur"] = blur;
  j["spread"] = spread;
  glow_effects_json::appendContour(j, *this);
  return j;
}

std::shared_ptr<const OuterGlowEffect> OuterGlowEffect::copyWith(const Changes& c) const {
  OuterGlowFields f = *this;
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  // Presence is tested, not the value, so a change to 0 takes effect.
  if (c.blur) f.blur = *c.blur;
  if (c.spread) f.spread = *c.spread;
  // Changes has no contour entry, so the settings are copied out of this object. Leaving the
  // argument out would compile and silently reset the contour to its defaults.
  return std::make_shared<const OuterGlowEffect>(changedCommon(c.common), std::move(f),
                                                 GlowContourSettings(*this));
}

LayerEffectPtr OuterGlowEffect::scaledBy(double factor) const {
  // The fill, opacity and contour are not pixel measures and stay as they are; blur 16 and spread
  // 2 at factor 0.5 become 8 and 1.
  return copyWith({.blur = blur * factor, .spread = spread * factor});
}

LayerEffectPtr OuterGlowEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  OuterGlowFields f;
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xCCFFFFFF);
  f.blur = r.number("blur", 16);
  f.spread = r.number("spread", 0);
  return std::make_shared<const OuterGlowEffect>(std::move(common), std::move(f),
                                                 glow_effects_json::contourSettings(r, true));
}

// --- inner glow

InnerGlowEffect::InnerGlowEffect(EffectCommon common, InnerGlowFields fields, GlowContourSettings contour)
    : EffectKind(std::move(common), std::move(contour)), InnerGlowFields(std::move(fields)) {}

nlohmann::ordered_json InnerGlowEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  j["blur"] = blur;
  j["choke"] = choke;
  glow_effects_json::appendContour(j, *this);
  // The edge source is left out of the JSON, and fromJson reads a missing key as edge, so both
  // values survive a round trip.
  if (source == GlowSource::center) j["source"] = "center";
  return j;
}

std::shared_ptr<const InnerGlowEffect> InnerGlowEffect::copyWith(const Changes& c) const {
  InnerGlowFields f = *this;
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  if (c.blur) f.blur = *c.blur;
  if (c.choke) f.choke = *c.choke;
  return std::make_shared<const InnerGlowEffect>(changedCommon(c.common), std::move(f),
                                                 GlowContourSettings(*this));
}

LayerEffectPtr InnerGlowEffect::scaledBy(double factor) const {
  return copyWith({.blur = blur * factor, .choke = choke * factor});
}

LayerEffectPtr InnerGlowEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  InnerGlowFields f;
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xCCFFFFFF);
  f.blur = r.number("blur", 12);
  f.choke = r.number("choke", 0);
  GlowContourSettings contour = glow_effects_json::contourSettings(r, true);
  const auto* source = r.present("source");
  // A missing key, a value that is not a string and an unknown word all give edge. The is_string
  // test has to come before get_ref, which throws on a value of another type.
  f.source = source && source->is_string() && source->get_ref<const std::string&>() == "center" ? GlowSource::center
                                                                                                 : GlowSource::edge;
  return std::make_shared<const InnerGlowEffect>(std::move(common), std::move(f), std::move(contour));
}

// --- satin

SatinEffect::SatinEffect(EffectCommon common, SatinFields fields, GlowContourSettings contour)
    : EffectKind(std::move(common), std::move(contour)), SatinFields(std::move(fields)) {
  // Runs after the base has taken the caller's settings, so it overrides whatever range came in,
  // including one passed on by copyWith.
  range = 0.5;
}

nlohmann::ordered_json SatinEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  j["angleDeg"] = angleDeg;
  j["distance"] = distance;
  j["size"] = size;
  glow_effects_json::appendContour(j, *this);
  // ordered_json keeps insertion order, so moving this line above the contour keys would change
  // the written text.
  j["invert"] = invert;
  return j;
}

std::shared_ptr<const SatinEffect> SatinEffect::copyWith(const Changes& c) const {
  SatinFields f = *this;
  if (c.distance) f.distance = *c.distance;
  if (c.size) f.size = *c.size;
  return std::make_shared<const SatinEffect>(changedCommon(c.common), std::move(f),
                                             GlowContourSettings(*this));
}

LayerEffectPtr SatinEffect::scaledBy(double factor) const {
  return copyWith({.distance = distance * factor, .size = size * factor});
}

LayerEffectPtr SatinEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common;
  common.id = r.requiredText("id");
  common.isEnabled = r.boolean("isEnabled", true);
  common.opacity = r.clamped("opacity", 0.5, 0, 1);
  const std::int64_t index = r.integer("blendMode", blendModeIndex(toolkit::BlendMode::multiply));
  // Clamping first keeps the index within the table before the result is dereferenced: -3 becomes
  // 0, and an index that is too large becomes the last mode.
  common.blendMode = *blendModeAtIndex(std::clamp<std::int64_t>(index, 0, toolkit::kBlendModeCount - 1));
  SatinFields f;
  f.fillStyle = effect_json::fillOr(r, f.fillStyle);
  f.angleDeg = r.number("angleDeg", 19);
  // The 0..250 bound belongs to reading. The constructor does not repeat it, so distance 200
  // scaled by 2 is held as 400.
  f.distance = r.clamped("distance", 11, 0, 250);
  f.size = r.clamped("size", 14, 0, 250);
  GlowContourSettings contour = glow_effects_json::contourSettings(r, false);
  f.invert = r.boolean("invert", true);
  return std::make_shared<const SatinEffect>(std::move(common), std::move(f), std::move(contour));
}

}  // namespace kestrune
