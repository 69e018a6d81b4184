#pragma once
// A change of one material of a 3D device model: its colour, and optionally its roughness and
// metallic values. A 3D device layer keeps one per material name.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

struct Device3DMaterialOverride {
  std::uint32_t color = 0xFFFFFFFF;  // ARGB
  std::optional<double> roughness{};
  std::optional<double> metallic{};

  // {"color" (the ARGB integer), "roughness" and "metallic" only when set}.
  nlohmann::ordered_json toJson() const;
  // "color" must be a number (its integer value, wrapped to 32 bits, is the colour); "roughness"
  // and "metallic" are read from any number and absent otherwise. Throws JsonFormatError when the
  // value is not an object or "color" is missing or not a number.
  static Device3DMaterialOverride fromJson(const nlohmann::ordered_json& value);
  // ARGB decimal + "/" + roughness + "/" + metallic, an absent value as "null":
  // "4294901760/0.4/null".
  std::string toString() const;

  bool operator==(const Device3DMaterialOverride&) const = default;
};

}  // namespace kestrune
