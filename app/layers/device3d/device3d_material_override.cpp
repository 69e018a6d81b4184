/*
 * Converts a material override to and from its JSON form and writes it as text. Reading is strict
 * about the colour and lenient about the rest: a bad colour throws, while an unusable roughness or
 * metallic value simply becomes absent. Writing leaves out absent values, so an override written
 * and read again keeps the difference between absent and zero.
 */
#include "app/layers/device3d/device3d_material_override.h"

#include <cmath>
#include <limits>

#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

namespace {

// The colour of a stored number: its integer value (the fraction dropped, saturated to 64 bits;
// 0 when not finite), of which the low 32 bits are the colour.
std::uint32_t argbOf(const nlohmann::ordered_json& value) {
  // The JSON library counts unsigned values as integers too, so they are taken out first; negative
  // ones reach the next line, where -1 becomes 0xFFFFFFFF.
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
  const double d = std::trunc(value.get<double>());
  if (!std::isfinite(d)) return 0;
  // The range is tested before the cast because converting a double outside the 64-bit range is
  // undefined. 1e300 becomes the largest value, whose low 32 bits are 0xFFFFFFFF; -1e300 becomes
  // the smallest, whose low bits are 0.
  const std::int64_t whole = d >= 9223372036854775808.0    ? std::numeric_limits<std::int64_t>::max()
                             : d <= -9223372036854775808.0 ? std::numeric_limits<std::int64_t>::min()
                                                           : static_cast<std::int64_t>(d);
  return static_cast<std::uint32_t>(whole);
}

std::optional<double> optionalNumber(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

nlohmann::ordered_json Device3DMaterialOverride::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["color"] = color;
  if (roughness) out["roughness"] = *roughness;
  if (metallic) out["metallic"] = *metallic;
  return out;
}

Device3DMaterialOverride Device3DMaterialOverride::fromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) throw JsonFormatError("a material override is not an object");
  const auto color = value.find("color");
  if (color == value.end() || !color->is_number()) throw JsonFormatError("\"color\" is not a number");
  return Device3DMaterialOverride{argbOf(*color), optionalNumber(value, "roughness"), optionalNumber(value, "metallic")};
}

std::string Device3DMaterialOverride::toString() const {
  return std::to_string(color) + "/" + (roughness ? doubleText(*roughness) : "null") + "/" +
         (metallic ? doubleText(*metallic) : "null");
}

}  // namespace kestrune
