/*
 * Keeps the settings of an extrusion as an immutable value, with a JSON form and changed or scaled
 * copies. Decoding and copying both end in the constructor, which bounds depth and shade, so
 * scaled copies are bounded too. The direction stays in degrees and becomes a vector on request.
 */
#include "app/layers/effects/kinds/extrude_effect.h"

#include <algorithm>
#include <cmath>

#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace extrude_effect_limits {

// NaN has no place in 0..max: it reads as 0.
double clampedOrZero(double v, double max) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, max); }

}  // namespace extrude_effect_limits

ExtrudeEffect::ExtrudeEffect(EffectCommon common, ExtrudeFields fields)
    : EffectKind(std::move(common)), ExtrudeFields(std::move(fields)) {
  // The bound sits here because copyWith and scaledBy pass raw values: depth 300 scaled by 2
  // arrives as 600 and is stored as 400.
  depth = extrude_effect_limits::clampedOrZero(depth, 400);
  shade = extrude_effect_limits::clampedOrZero(shade, 1);
}

nlohmann::ordered_json ExtrudeEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  j["depth"] = depth;
  j["directionDeg"] = directionDeg;
  j["shade"] = shade;
  return j;
}

std::shared_ptr<const ExtrudeEffect> ExtrudeEffect::copyWith(const Changes& c) const {
  ExtrudeFields f = *this;
  if (c.depth) f.depth = *c.depth;
  return std::make_shared<const ExtrudeEffect>(changedCommon(c.common), std::move(f));
}

LayerEffectPtr ExtrudeEffect::scaledBy(double factor) const { return copyWith({.depth = depth * factor}); }

LayerEffectPtr ExtrudeEffect::fromJson(const nlohmann::ordered_json& object) {
  const effect_json::FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  ExtrudeFields f;
  f.fillStyle = effect_json::fillOr(r, f.fillStyle);
  f.depth = r.clamped("depth", 24, 0, 400);
  f.directionDeg = r.number("directionDeg", 90);
  f.shade = r.clamped("shade", 0.35, 0, 1);
  return std::make_shared<const ExtrudeEffect>(std::move(common), std::move(f));
}

toolkit::Offset ExtrudeEffect::unitDirection() const {
  // 90 degrees gives (6e-17, 1) rather than an exact (0, 1), because pi / 2 is rounded.
  const double a = directionDeg * M_PI / 180;
  return {std::cos(a), std::sin(a)};
}

}  // namespace kestrune
