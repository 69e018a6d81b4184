#pragma once
// Safe readers of JSON numbers: no float-to-integer conversion of a value that does
// not fit, so hostile documents cannot cause undefined behaviour.
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace kestrune::json_numbers {

// The low 32 bits of a JSON integer (signed or unsigned); none for anything else.
inline std::optional<std::uint32_t> low32(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>() & 0xFFFFFFFFu);
  if (v.is_number_integer()) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.get<std::int64_t>()) & 0xFFFFFFFFu);
  }
  return std::nullopt;
}

// A JSON number truncated toward zero to a 64-bit integer; integers are taken exactly. None
// for anything else, a value that is not finite, or one outside the 64-bit range.
inline std::optional<std::int64_t> truncatedInt64(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (!v.is_number_float()) return std::nullopt;
  const double t = std::trunc(v.get<double>());
  // 2^63 is exactly representable; anything at or above it does not fit (NaN fails both).
  if (!(t < 9223372036854775808.0 && t >= -9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// A finite JSON number as a double.
inline std::optional<double> finite(const nlohmann::ordered_json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Rounds half away from zero; none when the value is not finite or the result does
// not fit a 64-bit signed integer.
inline std::optional<std::int64_t> roundToInt64(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  double r = std::round(d);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// A JSON number rounded to a 64-bit integer; integers are taken exactly.
inline std::optional<std::int64_t> roundedInt64(const nlohmann::ordered_json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) return roundToInt64(v.get<double>());
  return std::nullopt;
}

}  // namespace kestrune::json_numbers
