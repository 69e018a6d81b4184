#pragma once
// Readers and writers shared by the adjustment set and its sub-models. Reads are strict about
// types (a present value of the wrong type throws JsonFormatError naming the key) and lenient
// about values: a number that is not finite reads as the caller's default, and integers are
// taken from finite numbers clamped to the 64-bit range before truncation.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/core/json_read.h"

namespace kestrune::adjustment_json {

using Json = nlohmann::ordered_json;

// The value at `key` when present and not null.
inline const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] inline void fail(const std::string& key, const char* expected) {
  throw JsonFormatError("\"" + key + "\" is not " + expected);
}

// Throws unless `json` is an object; `what` names the record in the message.
inline void requireObject(const Json& json, const char* what) {
  if (!json.is_object()) throw JsonFormatError(std::string(what) + " is not an object");
}

// A number (integer or float) as a double; `fallback` when it is not finite.
inline double numberValue(const Json& v, const std::string& key, double fallback) {
  if (!v.is_number()) fail(key, "a number");
  const double d = v.get<double>();
  return std::isfinite(d) ? d : fallback;
}

// The number at `key`; `fallback` when absent, null or not finite.
inline double number(const Json& object, const char* key, double fallback) {
  const Json* v = present(object, key);
  return v ? numberValue(*v, key, fallback) : fallback;
}

// A number truncated toward zero; floats are clamped to the 64-bit range first, and a float
// that is not finite gives `fallback`.
inline int64_t integerValue(const Json& v, const std::string& key, int64_t fallback) {
  if (!v.is_number()) fail(key, "a number");
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>();
  const double d = v.get<double>();
  if (!std::isfinite(d)) return fallback;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

inline int64_t integer(const Json& object, const char* key, int64_t fallback) {
  const Json* v = present(object, key);
  return v ? integerValue(*v, key, fallback) : fallback;
}

// A 32-bit ARGB colour: the number's integer value, low 32 bits kept.
inline Color color(const Json& object, const char* key, uint32_t fallback) {
  const Json* v = present(object, key);
  if (!v) return Color::fromArgb(fallback);
  return Color::fromArgb(static_cast<uint32_t>(static_cast<uint64_t>(integerValue(*v, key, fallback)) &
                                               0xFFFFFFFFu));
}

inline std::optional<std::string> string(const Json& object, const char* key) {
  const Json* v = present(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, "a string");
  return v->get<std::string>();
}

// The object at `key`, or null when absent or null; another type throws.
inline const Json* object(const Json& parent, const char* key) {
  const Json* v = present(parent, key);
  if (v && !v->is_object()) fail(key, "an object");
  return v;
}

// The array at `key`, or null when absent or null; another type throws.
inline const Json* array(const Json& parent, const char* key) {
  const Json* v = present(parent, key);
  if (v && !v->is_array()) fail(key, "a list");
  return v;
}

// Colours are written as non-negative 32-bit ARGB integers.
inline Json colorJson(const Color& c) { return Json(static_cast<uint64_t>(c.toArgb())); }

}  // namespace kestrune::adjustment_json
