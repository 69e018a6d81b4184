#pragma once
// The strict reader of a stored ARGB colour field.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/core/color/json_numbers.h"
#include "app/core/json_read.h"

namespace kestrune {

// The colour at `key` of an object: the low 32 bits of an integer; `fallback` when the key is
// absent or null. Any other value throws JsonFormatError ("\"key\" is not an integer").
inline std::uint32_t argbAt(const nlohmann::ordered_json& object, const char* key, std::uint32_t fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  const std::optional<std::uint32_t> argb = json_numbers::low32(*it);
  if (!argb) json_read::fail(key, "an integer");
  return *argb;
}

}  // namespace kestrune
