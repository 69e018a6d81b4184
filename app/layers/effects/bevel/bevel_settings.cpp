/*
 * Reads, writes, hashes and scales the bevel's contour and texture settings. Reading is lenient:
 * each value is type-checked before it is fetched, and a bad one gives a default, though a texture
 * without a usable pattern is rejected outright. Writing leaves out some values that equal the
 * default, which reading then restores. The contour's range is limited in its constructor, but the
 * texture's numbers only in its reader, so scaled textures may exceed the limits.
 */
#include "app/layers/effects/bevel/bevel_settings.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"

namespace kestrune {

namespace bevel_settings_json {

using Json = nlohmann::ordered_json;

// True for a literal false alone. A missing key, a 0 or a text does not count, so the negated call
// gives a flag that defaults to true.
bool isFalse(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && !it->get<bool>();
}

// The counterpart for flags that default to false: the number 1 or the text "yes" does not turn
// them on.
bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The finite number at `key` clamped into lo..hi, else the fallback.
double finiteClamped(const Json& object, const char* key, double fallback, double lo, double hi) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  // The finite test has to come first: std::clamp would let a NaN through and turn an infinity
  // into a bound instead of the fallback.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace bevel_settings_json

// Inside the initializers, contour and range name the parameters, not the members. A range of -2
// becomes 0.01 and 3 becomes 1, but infinity becomes 0.5. The members are public, so a later
// assignment skips this limit.
BevelContour::BevelContour(bool enabled, std::optional<EffectContour> contour, bool antiAliased, double range)
    : enabled(enabled),
      contour(contour ? std::move(*contour) : EffectContour::linear()),
      antiAliased(antiAliased),
      range(std::isfinite(range) ? std::clamp(range, 0.01, 1.0) : 0.5) {}

BevelContour BevelContour::fromJson(const nlohmann::ordered_json& value) {
  using namespace bevel_settings_json;
  if (value.is_string()) return BevelContour(true, EffectContour::fromJson(value));
  if (!value.is_object()) return BevelContour();
  const auto contour = value.find("contour");
  const auto range = value.find("range");
  // The range is passed on as read, since the constructor clamps it.
  return BevelContour(!isFalse(value, "enabled"),
                      contour == value.end() ? EffectContour::linear() : EffectContour::fromJson(*contour),
                      isTrue(value, "antiAliased"),
                      range != value.end() && range->is_number() ? range->get<double>() : 0.5);
}

nlohmann::ordered_json BevelContour::toJson() const {
  nlohmann::ordered_json j;
  j["enabled"] = enabled;
  j["contour"] = contour.toJson();
  if (antiAliased) j["antiAliased"] = true;
  j["range"] = range;
  return j;
}

std::size_t BevelContour::hashCode() const {
  std::size_t seed = std::hash<bool>{}(enabled);
  hashCombine(seed, contour.hashCode());
  hashCombine(seed, antiAliased);
  hashCombine(seed, range);
  return seed;
}

std::optional<BevelTexture> BevelTexture::fromJson(const nlohmann::ordered_json& value) {
  using namespace bevel_settings_json;
  if (!value.is_object()) return std::nullopt;
  const auto pattern = value.find("pattern");
  // The order of the tests matters: get_ref throws on a value that is not a string.
  if (pattern == value.end() || !pattern->is_string() || pattern->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  BevelTexture t;
  t.pattern = pattern->get<std::string>();
  if (const auto offset = value.find("offset"); offset != value.end() && offset->is_array() && offset->size() == 2) {
    const auto& dx = (*offset)[0];
    const auto& dy = (*offset)[1];
    // Both coordinates are taken or neither: [3,"x"] leaves the offset at zero rather than giving
    // (3, 0).
    if (dx.is_number() && dy.is_number() && std::isfinite(dx.get<double>()) && std::isfinite(dy.get<double>())) {
      t.offset = toolkit::Offset(dx.get<double>(), dy.get<double>());
    }
  }
  t.enabled = !isFalse(value, "enabled");
  t.seamless = !isFalse(value, "seamless");
  t.invert = isTrue(value, "invert");
  t.linkWithLayer = !isFalse(value, "linkWithLayer");
  t.scale = finiteClamped(value, "scale", 100, 1, 1000);
  t.depth = finiteClamped(value, "depth", 100, -1000, 1000);
  return t;
}

// An omitted key must mean the same as the reader's default, so a changed default has to be
// changed in both places.
nlohmann::ordered_json BevelTexture::toJson() const {
  nlohmann::ordered_json j;
  j["enabled"] = enabled;
  j["pattern"] = pattern;
  if (!seamless) j["seamless"] = false;
  j["scale"] = scale;
  j["depth"] = depth;
  if (invert) j["invert"] = true;
  if (!linkWithLayer) j["linkWithLayer"] = false;
  if (offset != toolkit::Offset::zero()) j["offset"] = nlohmann::ordered_json::array({offset.dx, offset.dy});
  return j;
}

BevelTexture BevelTexture::copyWith(double newScale, toolkit::Offset newOffset) const {
  BevelTexture t = *this;
  t.scale = newScale;
  t.offset = newOffset;
  return t;
}

// Depth is not a length and stays. A scale of 100 times 20 gives 2000, which would be clamped to
// 1000 if saved and read again.
BevelTexture BevelTexture::scaledBy(double factor) const { return copyWith(scale * factor, offset * factor); }

// Covers the same fields as the defaulted equality. Equality picks up a new field by itself; this
// list does not.
std::size_t BevelTexture::hashCode() const {
  std::size_t seed = std::hash<bool>{}(enabled);
  hashCombine(seed, pattern);
  hashCombine(seed, seamless);
  hashCombine(seed, scale);
  hashCombine(seed, depth);
  hashCombine(seed, invert);
  hashCombine(seed, linkWithLayer);
  hashCombine(seed, offset.dx);
  hashCombine(seed, offset.dy);
  return seed;
}

}  // namespace kestrune
