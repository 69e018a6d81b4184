/*
 * Reads effect fields from JSON objects under one set of rules for missing, null and mistyped
 * values. FieldReader looks up each key through present(), falls back when nothing is there and
 * throws through typeError() when the type is wrong. The free functions build on it for the common
 * fields, fills and glow settings. The glow readers are more lenient and replace unusable values
 * instead of throwing.
 */
#include "app/layers/effects/effect_json.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"
#include "app/layers/blend_mode_index.h"

namespace kestrune::effect_json {

FieldReader::FieldReader(const Json& object, std::string kind) : object_(object), kind_(std::move(kind)) {
  if (!object_.is_object()) throw ValueTypeError(kind_ + ": not an object");
}

// Treats an explicit null like a missing key, so both lead to the caller's fallback. The pointer
// refers into the JSON object and is not a copy.
const Json* FieldReader::present(const char* key) const {
  const auto it = object_.find(key);
  return it == object_.end() || it->is_null() ? nullptr : &*it;
}

// Callers use the value right after calling this, so it must never return.
void FieldReader::typeError(const char* key, const char* expected) const {
  throw ValueTypeError(kind_ + ": \"" + key + "\" is not " + expected);
}

double FieldReader::number(const char* key, double fallback) const {
  const Json* v = present(key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(key, "a number");
  return v->get<double>();
}

double FieldReader::clamped(const char* key, double fallback, double lo, double hi) const {
  const double v = number(key, fallback);
  // NaN is tested first because clamp would pass it through. The fallback for a missing key is
  // clamped as well, while the one for NaN is returned as given.
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

bool FieldReader::boolean(const char* key, bool fallback) const {
  const Json* v = present(key);
  if (!v) return fallback;
  if (!v->is_boolean()) typeError(key, "a boolean");
  return v->get<bool>();
}

std::int64_t FieldReader::integer(const char* key, std::int64_t fallback) const {
  const Json* v = present(key);
  if (!v) return fallback;
  // Goes by the stored JSON type, so 3.0 is rejected although its value is whole; truncated()
  // accepts it.
  if (!v->is_number_integer()) typeError(key, "an integer");
  return json_read::truncatedInteger(*v);
}

std::int64_t FieldReader::truncated(const char* key, std::int64_t fallback) const {
  const Json* v = present(key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(key, "a number");
  return json_read::truncatedInteger(*v);
}

std::optional<std::uint32_t> FieldReader::argb(const char* key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) typeError(key, "an integer");
  // Keeps the low 32 bits. Negative numbers take the line below and wrap, so -16777216 and
  // 4278190080 both give 0xFF000000.
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>() & 0xFFFFFFFFu);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()) & 0xFFFFFFFFu);
}

std::string FieldReader::requiredText(const char* key) const {
  const Json* v = present(key);
  // Missing, null and mistyped values all fail here, as there is no fallback to use.
  if (!v || !v->is_string()) typeError(key, "a text");
  return v->get<std::string>();
}

std::optional<std::string> FieldReader::text(const char* key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) typeError(key, "a text");
  return v->get<std::string>();
}

EffectCommon readCommon(const FieldReader& r, double opacityDefault, toolkit::BlendMode blendDefault) {
  EffectCommon c;
  c.id = r.requiredText("id");
  c.isEnabled = r.boolean("isEnabled", true);
  c.opacity = r.number("opacity", opacityDefault);
  // The default goes in as an index, so it passes the same range check as a stored value.
  const std::int64_t index = r.integer("blendMode", blendModeIndex(blendDefault));
  const std::optional<toolkit::BlendMode> mode = blendModeAtIndex(index);
  if (!mode) {
    throw ValueRangeError(r.kind() + ": \"blendMode\" " + std::to_string(index) + " is outside 0..28");
  }
  c.blendMode = *mode;
  return c;
}

// A present "fillStyle" wins over "color", and legacyArgb applies only when both are missing or
// null.
FillStylePtr fillOrLegacyColor(const FieldReader& r, std::uint32_t legacyArgb) {
  if (const Json* fill = r.present("fillStyle")) {
    if (!fill->is_object()) r.typeError("fillStyle", "an object");
    return FillStyle::fromJson(*fill);
  }
  return solidFill(r.argb("color").value_or(legacyArgb));
}

FillStylePtr fillOr(const FieldReader& r, FillStylePtr fallback) {
  if (const Json* fill = r.present("fillStyle")) {
    if (!fill->is_object()) r.typeError("fillStyle", "an object");
    return FillStyle::fromJson(*fill);
  }
  return fallback;
}

// No value means that the key is missing or null. Anything else gives a contour, with unusable
// content read as the linear one.
std::optional<EffectContour> glowContourFromJson(const FieldReader& r) {
  const Json* v = r.present("contour");
  if (!v) return std::nullopt;
  return EffectContour::fromJson(*v);
}

bool contourAntiAliasedFromJson(const FieldReader& r) {
  const Json* v = r.present("contourAntiAliased");
  // A value of another type counts as false and does not throw, unlike FieldReader::boolean().
  return v && v->is_boolean() && v->get<bool>();
}

double glowRangeFromJson(const FieldReader& r) {
  const Json* v = r.present("range");
  if (!v || !v->is_number()) return 0.5;
  const double range = v->get<double>();
  // Numbers outside the range move to its nearest end: 0 gives 0.01 and 3 gives 1.
  return std::isnan(range) ? 0.5 : std::clamp(range, 0.01, 1.0);
}

}  // namespace kestrune::effect_json
