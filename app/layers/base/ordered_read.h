#pragma once
// Readers of the layer values' stored maps (nlohmann::ordered_json): a present member and the
// checks the strict readers share. Failures are JsonFormatError naming the key.
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/json_read.h"

namespace kestrune::ordered_read {

// The member at `key` when the value is an object that has it and it is not null.
inline const nlohmann::ordered_json* present(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

inline std::optional<bool> optBool(const nlohmann::ordered_json& object, const char* key) {
  const auto* v = present(object, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) json_read::fail(key, "a boolean");
  return v->get<bool>();
}

// A number that is finite, as a double; none for anything else.
inline std::optional<double> finiteNumber(const nlohmann::ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A finite number with its fraction dropped, saturated to the 32-bit range; none for anything
// else.
inline std::optional<int> truncatedInt(const nlohmann::ordered_json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const std::int64_t v = value.get<std::int64_t>();
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    return static_cast<int>(v > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : v);
  }
  const auto d = finiteNumber(value);
  if (!d) return std::nullopt;
  const double t = std::trunc(*d);
  return static_cast<int>(t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t);
}

// A finite number rounded to the nearest integer (halves away from zero) and then clamped to
// [low, high]; none for anything else.
inline std::optional<int> roundedClamped(const nlohmann::ordered_json& value, int low, int high) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const std::int64_t v = value.get<std::int64_t>();
    return static_cast<int>(v < low ? low : v > high ? high : v);
  }
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(high) ? high : static_cast<int>(v) < low ? low : static_cast<int>(v);
  }
  const auto d = finiteNumber(value);
  if (!d) return std::nullopt;
  const double r = std::round(*d);
  return static_cast<int>(r < low ? low : r > high ? high : r);
}

}  // namespace kestrune::ordered_read
