/*
 * Holds reflection settings as an immutable value, reads and writes them as JSON and derives
 * scaled copies. Perspective, stretch, skew and waterline angle are bounded while decoding; the
 * constructor stores what it is given.
 */
#include "app/layers/effects/kinds/reflection_effect.h"

#include "app/layers/effects/effect_json.h"

namespace kestrune {

ReflectionEffect::ReflectionEffect(EffectCommon common, ReflectionFields fields)
    : EffectKind(std::move(common)), ReflectionFields(std::move(fields)) {}

nlohmann::ordered_json ReflectionEffect::toJson() const {
  auto j = commonJson();
  j["gap"] = gap;
  j["length"] = length;
  j["style"] = reflectionStyleName(style);
  j["waterline"] = waterline;
  j["ripple"] = ripple;
  j["wavelength"] = wavelength;
  j["blur"] = blur;
  // Without a tint the key is left out, and fromJson then leaves the optional empty, so the
  // absence survives a round trip.
  if (tint) j["tint"] = tint->toArgb();
  j["tintAmount"] = tintAmount;
  j["seed"] = seed;
  j["perspective"] = perspective;
  j["stretch"] = stretch;
  j["skew"] = skew;
  j["waterlineAngle"] = waterlineAngle;
  return j;
}

std::shared_ptr<const ReflectionEffect> ReflectionEffect::copyWith(const Changes& c) const {
  ReflectionFields f = *this;
  if (c.gap) f.gap = *c.gap;
  if (c.ripple) f.ripple = *c.ripple;
  if (c.wavelength) f.wavelength = *c.wavelength;
  if (c.blur) f.blur = *c.blur;
  return std::make_shared<const ReflectionEffect>(changedCommon(c.common),
                                                  std::move(f));
}

LayerEffectPtr ReflectionEffect::scaledBy(double factor) const {
  // length is a fraction of the body's height and stretch multiplies it, so both already follow
  // the body's size; scaling them too would apply the factor twice.
  return copyWith(
      {.gap = gap * factor, .ripple = ripple * factor, .wavelength = wavelength * factor, .blur = blur * factor});
}

LayerEffectPtr ReflectionEffect::fromJson(const nlohmann::ordered_json& object) {
  // The candidates for matching a style by name; a new style has to be added here to be readable.
  static constexpr ReflectionStyle kStyles[] = {ReflectionStyle::mirror, ReflectionStyle::water,
                                                ReflectionStyle::ripple};
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 0.5, toolkit::BlendMode::srcOver);
  ReflectionFields f;
  f.gap = r.number("gap", 0);
  f.length = r.number("length", 0.6);
  f.style = effect_json::valueNamedOr(kStyles, reflectionStyleName, r.present("style"), ReflectionStyle::mirror);
  f.waterline = r.number("waterline", 1);
  f.ripple = r.number("ripple", 12);
  f.wavelength = r.number("wavelength", 40);
  f.blur = r.number("blur", 2);
  // Presence is tested first because 0 is a real colour, transparent black, and differs from
  // having no tint.
  if (r.present("tint")) {
    const std::int64_t argb = r.truncated("tint", 0);
    // Keeps the low 32 bits, so a negative number is accepted as well: -1 becomes 0xFFFFFFFF,
    // opaque white.
    f.tint = Color::fromArgb(static_cast<std::uint32_t>(static_cast<std::uint64_t>(argb) & 0xFFFFFFFFu));
  }
  f.tintAmount = r.number("tintAmount", 0.25);
  f.seed = r.truncated("seed", 0);
  f.perspective = r.clamped("perspective", 0, -1, 1);
  f.stretch = r.clamped("stretch", 1, 0.25, 2);
  f.skew = r.clamped("skew", 0, -60, 60);
  f.waterlineAngle = r.clamped("waterlineAngle", 0, -45, 45);
  return std::make_shared<const ReflectionEffect>(std::move(common), std::move(f));
}

}  // namespace kestrune
