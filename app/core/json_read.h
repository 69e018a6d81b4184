#pragma once
// Strict readers for JSON fields: a present value of the wrong type fails the whole read
// with a JsonFormatError that names the key.
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

class JsonFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_read {

// The value at `key` when present and not null.
inline const nlohmann::json* present(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] inline void fail(const char* key, const char* expected) {
  throw JsonFormatError(std::string("\"") + key + "\" is not " + expected);
}

inline std::optional<bool> optBool(const nlohmann::json& o, const char* key) {
  const auto* v = present(o, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) fail(key, "a boolean");
  return v->get<bool>();
}

inline std::optional<double> optNumber(const nlohmann::json& o, const char* key) {
  const auto* v = present(o, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) fail(key, "a number");
  return v->get<double>();
}

inline std::optional<std::string> optString(const nlohmann::json& o, const char* key) {
  const auto* v = present(o, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, "a string");
  return v->get<std::string>();
}

// A JSON number (of either JSON flavour) truncated toward zero to a 64-bit integer (floats
// and large unsigned integers saturate at the range ends).
template <typename BasicJson>
int64_t truncatedInteger(const BasicJson& v) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.template get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<int64_t>();
  const double d = v.template get<double>();
  if (!(d == d)) return 0;
  // 2^63 is exactly representable: at or above it the value does not fit.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

inline std::optional<int64_t> optInteger(const nlohmann::json& o, const char* key) {
  const auto* v = present(o, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) fail(key, "a number");
  return truncatedInteger(*v);
}

}  // namespace json_read

// Mixes `value`'s hash into `seed` (the usual golden-ratio combine).
template <typename T>
void hashCombine(size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace kestrune
