/*
 * Converts a stroke to and from JSON and makes changed copies of it. Reading goes through
 * fromJson, which replaces unusable dash and position values before the effect is built, while
 * toJson leaves out dash and offset settings that hold their defaults. Copies start from the
 * current fields, so the original object stays as it was, and scaling is one such copy.
 */
#include "app/layers/effects/kinds/stroke_effect.h"

#include <algorithm>

#include "app/layers/effects/effect_json.h"

namespace kestrune {

namespace stroke_effect_json {

using effect_json::FieldReader;

// 0 for a non-number or a number not above 0, else at least 0.5.
double dashLengthFrom(const FieldReader& r, const char* key) {
  const auto* v = r.present(key);
  if (!v || !v->is_number()) return 0;
  const double length = v->get<double>();
  // A stored 0.2 becomes 0.5, while -3 becomes 0, which leaves the length to be derived from the
  // width.
  return length > 0 ? std::max(length, 0.5) : 0;
}

StrokePosition positionFrom(const FieldReader& r) {
  static constexpr StrokePosition kPositions[] = {StrokePosition::inside, StrokePosition::outside,
                                                  StrokePosition::center};
  const std::optional<std::string> name = r.text("position");
  if (!name) return StrokePosition::center;
  // Matching through strokePositionName, which toJson also uses, keeps the written and accepted
  // names in step.
  return effect_json::valueNamed(kPositions, strokePositionName, *name).value_or(StrokePosition::center);
}

}  // namespace stroke_effect_json

StrokeEffect::StrokeEffect(EffectCommon common, StrokeFields fields)
    : EffectKind(std::move(common)), StrokeFields(std::move(fields)) {}

nlohmann::ordered_json StrokeEffect::toJson() const {
  auto j = commonJson();
  j["fillStyle"] = fillStyle->toJson();
  j["width"] = width;
  j["position"] = strokePositionName(position);
  // The keys from here on are optional: fromJson fills a missing one with solid or 0, so leaving
  // out a default loses nothing.
  if (dashStyle != StrokeDashStyle::solid) j["dashStyle"] = strokeDashStyleName(dashStyle);
  if (dashLength > 0) j["dashLength"] = dashLength;
  if (dashGap > 0) j["dashGap"] = dashGap;
  if (offset != 0) j["offset"] = offset;
  return j;
}

std::shared_ptr<const StrokeEffect> StrokeEffect::copyWith(const Changes& c) const {
  // Copies the StrokeFields part of this object. Position and dash style have no entry in Changes,
  // so they carry over.
  StrokeFields f = *this;
  if (c.fillStyle) f.fillStyle = c.fillStyle;
  if (c.width) f.width = *c.width;
  if (c.dashLength) f.dashLength = *c.dashLength;
  if (c.dashGap) f.dashGap = *c.dashGap;
  if (c.offset) f.offset = *c.offset;
  return std::make_shared<const StrokeEffect>(changedCommon(c.common), std::move(f));
}

LayerEffectPtr StrokeEffect::scaledBy(double factor) const {
  return copyWith({.width = width * factor,
                   .dashLength = dashLength * factor,
                   .dashGap = dashGap * factor,
                   .offset = offset * factor});
}

LayerEffectPtr StrokeEffect::fromJson(const nlohmann::ordered_json& object) {
  using namespace stroke_effect_json;
  const FieldReader r(object, kType);
  EffectCommon common = effect_json::readCommon(r, 1, toolkit::BlendMode::srcOver);
  StrokeFields f;
  f.fillStyle = effect_json::fillOrLegacyColor(r, 0xFF000000);
  f.width = r.number("width", 2);
  f.position = positionFrom(r);
  const std::optional<std::string> dash = r.text("dashStyle");
  f.dashStyle = dash ? strokeDashStyleFromName(*dash) : StrokeDashStyle::solid;
  f.dashLength = dashLengthFrom(r, "dashLength");
  f.dashGap = dashLengthFrom(r, "dashGap");
  f.offset = r.clamped("offset", 0, -200, 200);
  return std::make_shared<const StrokeEffect>(std::move(common), std::move(f));
}

}  // namespace kestrune
