/*
 * Turns loosely typed JSON numbers into the integers and reals that the fields store, and decides
 * when two JSON values count as the same. The field classes read through the first two functions,
 * where an empty optional means "leave the record alone". The schema's toJson relies on jsonEqual
 * to leave out default values.
 */
#include "app/generators/params_schema.h"

#include <cmath>

#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune::params_detail {

std::optional<std::int64_t> truncatedNumber(const ParamsJson& value) {
  if (!value.is_number()) return std::nullopt;
  // NaN and the infinities stop here and give none; a finite 1e300 passes on and saturates.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return std::nullopt;
  return json_read::truncatedInteger(value);
}

std::optional<double> realNumber(const ParamsJson& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::string realText(double value) { return doubleText(value); }

bool jsonEqual(const ParamsJson& a, const ParamsJson& b) {
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!jsonEqual(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number() && b.is_number()) {
    // One real operand makes both compare as doubles, so the integer 9007199254740993 equals
    // 9007199254740992.0.
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    // Two integers, either of which may be unsigned: equal only with the same sign and bits.
    const bool aNegative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool bNegative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (aNegative != bNegative) return false;
    if (aNegative) return a.get<std::int64_t>() == b.get<std::int64_t>();
    // Both are non-negative here, so the unsigned read is exact for either storage type.
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  return a == b;
}

}  // namespace kestrune::params_detail
