#pragma once
// Lenient readers of stored document records: they take any JSON value and answer none
// for a value of the wrong kind, never throwing.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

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
