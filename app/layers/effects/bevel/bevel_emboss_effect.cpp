/*
 * Reads, writes, copies and scales the bevel and emboss effect. Loading first tells two JSON forms
 * apart by their keys: a legacy one with a single opacity and blend mode, and the current one
 * where highlight and shadow have their own. Both paths end in the same constructor, which
 * supplies a missing fill, so writing needs no null check. The writer emits keys that only the
 * current form has, so its output goes back through the current decoder.
 */
#include "app/layers/effects/bevel/bevel_emboss_effect.h"

#include "app/core/json_read.h"
#include "app/layers/blend_mode_index.h"
#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace bevel_emboss_json {

using Json = nlohmann::ordered_json;
using effect_json::FieldReader;

// The tables list what the reader can recognise by name. A new enumerator must be added here as
// well as to its name function, or its stored name reads as the fallback.
constexpr BevelStyle kStyles[] = {BevelStyle::inner, BevelStyle::outer, BevelStyle::emboss, BevelStyle::pillow,
                                  BevelStyle::strokeEmboss};
constexpr BevelTechnique kTechniques[] = {BevelTechnique::smooth, BevelTechnique::chiselHard,
                                          BevelTechnique::chiselSoft};
constexpr BevelDirection kDirections[] = {BevelDirection::up, BevelDirection::down};

// The keys the current form has and the legacy form lacks.
constexpr const char* kCurrentOnlyKeys[] = {
    "style",         "technique", "depthPercent", "direction", "altitude",       "useGlobalLight", "glossContour",
    "glossAntiAliased", "glossFromLight", "contour", "texture", "highlightBlend", "shadowBlend",
    "highlightOpacity", "shadowOpacity"};

// An integer 0..28 is that mode; anything else source-over.
toolkit::BlendMode lenientBlendMode(const FieldReader& r) {
  const Json* v = r.present("blendMode");
  // The JSON library holds a number written as 3.0 as floating point, so it gives source-over and
  // not mode 3.
  if (!v || !v->is_number_integer()) return toolkit::BlendMode::srcOver;
  return blendModeAtIndex(json_read::truncatedInteger(*v)).value_or(toolkit::BlendMode::srcOver);
}

// An object through the fill reader; anything else none.
FillStylePtr fillAt(const FieldReader& r, const char* key) {
  const Json* v = r.present(key);
  if (!v || !v->is_object()) return nullptr;
  return FillStyle::fromJson(*v);
}

double alphaOf(const FillStylePtr& fill) {
  // A null fill, or one that is not solid, fails the cast and counts as fully opaque.
  const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
  return solid ? solid->color.a : 1.0;
}

// Makes a new solid fill instead of altering the shared one, so the caller can still read the
// original alpha afterwards. Other fills, and null, come back as they are.
FillStylePtr opaque(const FillStylePtr& fill) {
  const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
  return solid ? std::make_shared<const SolidFill>(solid->color.withAlpha(1)) : fill;
}

BlendChoice blendChoiceAt(const FieldReader& r, const char* key, BlendChoice fallback) {
  const Json* v = r.present(key);
  return v ? decodeBlendChoice(*v).value_or(fallback) : fallback;
}

// Splits the single opacity and blend mode into highlight and shadow values and moves each solid
// fill's alpha into its opacity. The default highlight 0xCCFFFFFF has alpha 204/255 = 0.8, so with
// an opacity of 0.5 it becomes an opaque fill at 0.4.
LayerEffectPtr migrateLegacy(const FieldReader& r) {
  const double opacity = r.clamped("opacity", 1, 0, 1);
  const toolkit::BlendMode mode = lenientBlendMode(r);
  FillStylePtr highlight = fillAt(r, "highlightFill");
  // Reached when highlightFill is there but is not an object, since isLegacyJson() requires the
  // key. shadowFill may be absent altogether.
  if (!highlight) highlight = solidFill(0xCCFFFFFF);
  FillStylePtr shadow = fillAt(r, "shadowFill");
  if (!shadow) shadow = solidFill(0x99000000);
  BevelEmbossFields f;
  f.size = r.clamped("size", 5, 0, 250);
  // The legacy defaults differ from those in decode(): soften is 4 instead of 0 and the angle 135
  // degrees instead of 120. Sharing them would change the look of legacy objects that omit these
  // keys.
  f.soften = r.clamped("soften", 4, 0, 16);
  f.angle = r.number("angle", 3 * std::numbers::pi / 4);
  // The opacity is left out of common because it is multiplied into the two opacities below;
  // setting it here too would count it twice.
  EffectCommon common;
  common.id = r.requiredText("id");
  common.isEnabled = r.boolean("isEnabled", true);
  // decode() defaults this to true; off, the effect keeps to the angle read above.
  f.useGlobalLight = false;
  f.highlightFill = opaque(highlight);
  f.shadowFill = opaque(shadow);
  f.highlightBlend = NativeBlend{mode};
  f.shadowBlend = NativeBlend{mode};
  // Must read the alpha from the original fill, since the one in f is already opaque.
  f.highlightOpacity = alphaOf(highlight) * opacity;
  f.shadowOpacity = alphaOf(shadow) * opacity;
  return std::make_shared<const BevelEmbossEffect>(std::move(common), std::move(f));
}

LayerEffectPtr decode(const FieldReader& r) {
  EffectCommon common;
  common.id = r.requiredText("id");
  common.isEnabled = r.boolean("isEnabled", true);
  common.opacity = r.clamped("opacity", 1, 0, 1);
  common.blendMode = lenientBlendMode(r);
  BevelEmbossFields f;
  f.style = effect_json::valueNamedOr(kStyles, bevelStyleName, r.present("style"), BevelStyle::inner);
  f.technique =
      effect_json::valueNamedOr(kTechniques, bevelTechniqueName, r.present("technique"), BevelTechnique::smooth);
  // The numbers after the key are the default, the minimum and the maximum: a missing depth gives
  // 100 and a depth of 2000 gives 1000.
  f.depthPercent = r.clamped("depthPercent", 100, 1, 1000);
  f.direction = effect_json::valueNamedOr(kDirections, bevelDirectionName, r.present("direction"), BevelDirection::up);
  f.size = r.clamped("size", 5, 0, 250);
  f.soften = r.clamped("soften", 0, 0, 16);
  f.angle = r.number("angle", 2 * std::numbers::pi / 3);
  f.altitude = r.clamped("altitude", 30, 0, 90);
  f.useGlobalLight = r.boolean("useGlobalLight", true);
  f.glossAntiAliased = r.boolean("glossAntiAliased", false);
  f.glossFromLight = r.boolean("glossFromLight", false);
  if (const Json* gloss = r.present("glossContour")) f.glossContour = EffectContour::fromJson(*gloss);
  if (const Json* contour = r.present("contour")) f.contour = BevelContour::fromJson(*contour);
  // Unlike the two contours, the texture reader is called even when the key is absent, with a null
  // JSON value.
  f.texture = BevelTexture::fromJson(r.present("texture") ? *r.present("texture") : Json());
  // An absent fill, or one that is not an object, leaves the field alone; the constructor replaces
  // a null one.
  if (FillStylePtr fill = fillAt(r, "highlightFill")) f.highlightFill = std::move(fill);
  if (FillStylePtr fill = fillAt(r, "shadowFill")) f.shadowFill = std::move(fill);
  f.highlightBlend = blendChoiceAt(r, "highlightBlend", NativeBlend{toolkit::BlendMode::screen});
  f.shadowBlend = blendChoiceAt(r, "shadowBlend", NativeBlend{toolkit::BlendMode::multiply});
  f.highlightOpacity = r.clamped("highlightOpacity", 0.75, 0, 1);
  f.shadowOpacity = r.clamped("shadowOpacity", 0.75, 0, 1);
  return std::make_shared<const BevelEmbossEffect>(std::move(common), std::move(f));
}

}  // namespace bevel_emboss_json

// toJson() stores these names and decode() matches them, so changing one makes saved values read
// as the fallback. The return after the switch covers values outside the enumerators.
const char* bevelStyleName(BevelStyle v) {
  switch (v) {
    case BevelStyle::inner: return "inner";
    case BevelStyle::outer: return "outer";
    case BevelStyle::emboss: return "emboss";
    case BevelStyle::pillow: return "pillow";
    case BevelStyle::strokeEmboss: return "strokeEmboss";
  }
  return "inner";
}

const char* bevelTechniqueName(BevelTechnique v) {
  switch (v) {
    case BevelTechnique::smooth: return "smooth";
    case BevelTechnique::chiselHard: return "chiselHard";
    case BevelTechnique::chiselSoft: return "chiselSoft";
  }
  return "smooth";
}

const char* bevelDirectionName(BevelDirection v) { return v == BevelDirection::down ? "down" : "up"; }

// The type prefix sets these strings apart from the stored names, so decode() would not match
// them.
std::string toString(BevelStyle v) { return std::string("BevelStyle.") + bevelStyleName(v); }
std::string toString(BevelTechnique v) { return std::string("BevelTechnique.") + bevelTechniqueName(v); }
std::string toString(BevelDirection v) { return std::string("BevelDirection.") + bevelDirectionName(v); }

BevelEmbossEffect::BevelEmbossEffect(EffectCommon common, BevelEmbossFields fields)
    : EffectKind(std::move(common)), BevelEmbossFields(std::move(fields)) {
  // Tests the inherited member, because the fields argument has already been moved from.
  if (!highlightFill) highlightFill = solidFill(0xFFFFFFFF);
  if (!shadowFill) shadowFill = solidFill(0xFF000000);
}

nlohmann::ordered_json BevelEmbossEffect::toJson() const {
  nlohmann::ordered_json j = commonJson();
  j["style"] = bevelStyleName(style);
  j["technique"] = bevelTechniqueName(technique);
  j["depthPercent"] = depthPercent;
  j["direction"] = bevelDirectionName(direction);
  j["size"] = size;
  j["soften"] = soften;
  j["angle"] = angle;
  j["altitude"] = altitude;
  j["useGlobalLight"] = useGlobalLight;
  j["glossAntiAliased"] = glossAntiAliased;
  // Written only when true, which matches the reader's default of false.
  if (glossFromLight) j["glossFromLight"] = true;
  if (glossContour && !glossContour->isLinear()) j["glossContour"] = glossContour->toJson();
  if (contour) j["contour"] = contour->toJson();
  if (texture) j["texture"] = texture->toJson();
  j["highlightFill"] = highlightFill->toJson();
  j["shadowFill"] = shadowFill->toJson();
  j["highlightBlend"] = encodeBlendChoice(highlightBlend);
  j["shadowBlend"] = encodeBlendChoice(shadowBlend);
  j["highlightOpacity"] = highlightOpacity;
  j["shadowOpacity"] = shadowOpacity;
  return j;
}

std::shared_ptr<const BevelEmbossEffect> BevelEmbossEffect::copyWith(const Changes& c) const {
  // Takes only the fields part of this object. What the lines below do not mention, such as style,
  // technique and the fills, carries over unchanged.
  BevelEmbossFields f = *this;
  if (c.size) f.size = *c.size;
  if (c.soften) f.soften = *c.soften;
  if (c.angle) f.angle = *c.angle;
  if (c.altitude) f.altitude = *c.altitude;
  if (c.texture) f.texture = *c.texture;
  if (c.highlightBlend) f.highlightBlend = *c.highlightBlend;
  if (c.shadowBlend) f.shadowBlend = *c.shadowBlend;
  if (c.highlightOpacity) f.highlightOpacity = *c.highlightOpacity;
  if (c.shadowOpacity) f.shadowOpacity = *c.shadowOpacity;
  return std::make_shared<const BevelEmbossEffect>(changedCommon(c.common),
                                                   std::move(f));
}

LayerEffectPtr BevelEmbossEffect::scaledBy(double factor) const {
  Changes c;
  // Lengths scale while angles, opacities and depthPercent stay: with factor 2, a size of 5
  // becomes 10.
  c.size = size * factor;
  c.soften = soften * factor;
  if (texture) c.texture = texture->scaledBy(factor);
  return copyWith(c);
}

bool BevelEmbossEffect::isLegacyJson(const nlohmann::ordered_json& object) {
  if (!object.is_object() || !object.contains("highlightFill")) return false;
  // The presence of a current key decides, even when its value is null. Keys found in both forms,
  // such as size and angle, prove nothing and are not in the list.
  for (const char* key : bevel_emboss_json::kCurrentOnlyKeys) {
    if (object.contains(key)) return false;
  }
  return true;
}

LayerEffectPtr BevelEmbossEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  return isLegacyJson(object) ? bevel_emboss_json::migrateLegacy(r) : bevel_emboss_json::decode(r);
}

}  // namespace kestrune
