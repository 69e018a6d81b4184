#pragma once
// The strict field readers of the effect and material decoders: a key that is absent or null
// gives its default, a value of the wrong JSON type fails the read with a ValueTypeError that
// names the kind and the key. Number keys take integers and reals; integer keys ("blendMode",
// the legacy "color", colours) refuse reals, 3.0 included.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/core/value_errors.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune::effect_json {

using Json = nlohmann::ordered_json;

class FieldReader {
 public:
  // Throws ValueTypeError when `object` is not an object. `kind` prefixes the messages.
  FieldReader(const Json& object, std::string kind);

  const Json& object() const { return object_; }
  const std::string& kind() const { return kind_; }
  // The value at `key` when present and not null.
  const Json* present(const char* key) const;
  bool has(const char* key) const { return object_.contains(key); }

  double number(const char* key, double fallback) const;
  // The number clamped into lo..hi; a NaN gives the fallback.
  double clamped(const char* key, double fallback, double lo, double hi) const;
  bool boolean(const char* key, bool fallback) const;
  std::int64_t integer(const char* key, std::int64_t fallback) const;
  // A number truncated toward zero (saturating at the ends of the 64-bit range).
  std::int64_t truncated(const char* key, std::int64_t fallback) const;
  // A 32-bit ARGB colour stored as an integer (its low 32 bits).
  std::optional<std::uint32_t> argb(const char* key) const;
  std::string requiredText(const char* key) const;
  std::optional<std::string> text(const char* key) const;

  [[noreturn]] void typeError(const char* key, const char* expected) const;

 private:
  const Json& object_;
  std::string kind_;
};

// The first of `values` whose name is `text`; none when no value has that name.
template <typename E, std::size_t N>
std::optional<E> valueNamed(const E (&values)[N], const char* (*name)(E), std::string_view text) {
  for (E v : values) {
    if (text == name(v)) return v;
  }
  return std::nullopt;
}

// The first of `values` whose name is the JSON text; `fallback` for another text or a value
// that is not a text.
template <typename E, std::size_t N>
E valueNamedOr(const E (&values)[N], const char* (*name)(E), const Json* json, E fallback) {
  if (!json || !json->is_string()) return fallback;
  return valueNamed(values, name, json->get_ref<const std::string&>()).value_or(fallback);
}

// "id" (a required text), "isEnabled" (default true), "opacity", and "blendMode" as a stored
// index; an index outside 0..28 fails with a ValueRangeError.
EffectCommon readCommon(const FieldReader& r, double opacityDefault, toolkit::BlendMode blendDefault);

// "fillStyle" through the fill reader (a value that is not an object fails); absent, the
// legacy key "color" as a solid fill (absent: `legacyArgb`).
FillStylePtr fillOrLegacyColor(const FieldReader& r, std::uint32_t legacyArgb);
// "fillStyle" through the fill reader; absent, `fallback`.
FillStylePtr fillOr(const FieldReader& r, FillStylePtr fallback);

// "contour" when present and not null (the contour reader, which never fails); else none.
std::optional<EffectContour> glowContourFromJson(const FieldReader& r);
// "contourAntiAliased": true for the JSON value true only.
bool contourAntiAliasedFromJson(const FieldReader& r);
// "range": 0.5 for anything but a number, else the number clamped into 0.01..1.
double glowRangeFromJson(const FieldReader& r);

}  // namespace kestrune::effect_json
