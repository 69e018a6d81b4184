#pragma once
// Lenient readers of stored document records: they take any JSON value and answer none
// for a value of the wrong kind, never throwing.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

// The value as a real when it is a finite JSON number.
inline std::optional<double> finiteNumber(const nlohmann::ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// A JSON integer token as it stands, a finite real rounded half away from zero; none for
// anything else (also for reals beyond the 64-bit range).
inline std::optional<std::int64_t> roundedInteger(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const auto real = finiteNumber(value);
  if (!real) return std::nullopt;
  const double r = std::round(*real);
  if (r >= 9.2e18 || r <= -9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// The value whose name equals the given string exactly; none for a non-string or no match.
template <typename Values, typename NameOf>
auto byName(const Values& values, const nlohmann::ordered_json& value, NameOf nameOf)
    -> std::optional<typename Values::value_type> {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& v : values) {
    if (text == nameOf(v)) return v;
  }
  return std::nullopt;
}

// The member at `key`, or null when absent (or when the value is not an object).
inline const nlohmann::ordered_json& member(const nlohmann::ordered_json& object, const char* key) {
  static const nlohmann::ordered_json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

}  // namespace kestrune
