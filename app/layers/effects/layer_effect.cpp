/*
 * Holds the name tables of the effect enums and the parts of effect JSON that several kinds share.
 * Parsing a name runs through the same function that writes it, so a renamed value changes in both
 * directions at once. A kind's toJson starts from commonJson and adds its own keys, and its
 * copyWith takes the common fields from changedCommon.
 */
#include "app/layers/effects/layer_effect.h"

#include "app/layers/blend_mode_index.h"
#include "app/layers/effects/effect_json.h"

namespace kestrune {

const char* effectCategoryName(EffectCategory v) {
  switch (v) {
    case EffectCategory::outer: return "outer";
    case EffectCategory::inner: return "inner";
    case EffectCategory::fill: return "fill";
    case EffectCategory::border: return "border";
  }
  // Reached only by a value outside the enum; the cases have no default, so a compiler can warn
  // when a new value lacks one.
  return "outer";
}

const char* glowSourceName(GlowSource v) { return v == GlowSource::center ? "center" : "edge"; }

const char* reflectionStyleName(ReflectionStyle v) {
  switch (v) {
    case ReflectionStyle::mirror: return "mirror";
    case ReflectionStyle::water: return "water";
    case ReflectionStyle::ripple: return "ripple";
  }
  return "mirror";
}

const char* textureSourceName(TextureSource v) {
  switch (v) {
    case TextureSource::bundled: return "bundled";
    case TextureSource::library: return "library";
    case TextureSource::cloud: return "cloud";
  }
  return "bundled";
}

const char* textureFitName(TextureFit v) { return v == TextureFit::cover ? "cover" : "tile"; }

std::optional<ReflectionStyle> reflectionStyleFromName(std::string_view name) {
  // A new style must be added to this list as well as to the switch, or its name is written but
  // not read back.
  static constexpr ReflectionStyle values[] = {ReflectionStyle::mirror, ReflectionStyle::water,
                                               ReflectionStyle::ripple};
  return effect_json::valueNamed(values, reflectionStyleName, name);
}

std::optional<TextureSource> textureSourceFromName(std::string_view name) {
  static constexpr TextureSource values[] = {TextureSource::bundled, TextureSource::library, TextureSource::cloud};
  return effect_json::valueNamed(values, textureSourceName, name);
}

std::optional<TextureFit> textureFitFromName(std::string_view name) {
  static constexpr TextureFit values[] = {TextureFit::tile, TextureFit::cover};
  return effect_json::valueNamed(values, textureFitName, name);
}

std::string toString(EffectCategory v) { return std::string("EffectCategory.") + effectCategoryName(v); }
std::string toString(GlowSource v) { return std::string("GlowSource.") + glowSourceName(v); }
std::string toString(ReflectionStyle v) { return std::string("ReflectionStyle.") + reflectionStyleName(v); }
std::string toString(TextureSource v) { return std::string("TextureSource.") + textureSourceName(v); }
std::string toString(TextureFit v) { return std::string("TextureFit.") + textureFitName(v); }

EffectCommon LayerEffect::changedCommon(const EffectCommonChanges& c) const {
  // The id has no entry in the changes, so a copy keeps the identity of its source.
  return EffectCommon{id, c.isEnabled.value_or(isEnabled), c.opacity.value_or(opacity),
                      c.blendMode.value_or(blendMode)};
}

nlohmann::ordered_json LayerEffect::commonJson() const {
  nlohmann::ordered_json j;
  // ordered_json keeps insertion order, so the order of these assignments is the order of the text
  // that comparisons rely on.
  j["type"] = type();
  j["id"] = id;
  j["isEnabled"] = isEnabled;
  j["opacity"] = opacity;
  j["blendMode"] = blendModeIndex(blendMode);
  return j;
}

bool GlowContourJson::hasContour() const {
  if (contour && !contour->isLinear()) return true;
  // Anti-aliasing alone does not count here, although contourJson still writes it.
  return hasRangeSetting() && !(range == 0.5);
}

nlohmann::ordered_json GlowContourJson::contourJson() const {
  // Starting from an explicit object gives {} rather than null when no setting is written; a glow
  // with range 0.3 alone gives {"range": 0.3}.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (contour && !contour->isLinear()) j["contour"] = contour->toJson();
  if (contourAntiAliased) j["contourAntiAliased"] = true;
  if (hasRangeSetting() && range != 0.5) j["range"] = range;
  return j;
}

}  // namespace kestrune
