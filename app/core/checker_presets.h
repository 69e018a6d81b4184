#pragma once
// The colour pairs of the transparency checkerboard the user can choose from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct CheckerPreset {
  std::string id;
  std::string name;
  uint32_t colorA;  // the lighter square
  uint32_t colorB;
  bool operator==(const CheckerPreset&) const = default;
};

class CheckerPresets {
 public:
  static const std::vector<CheckerPreset>& all();
  // The preset with that id; "dark" for an unknown, empty or missing id.
  static const CheckerPreset& byId(const std::optional<std::string>& id);
};

}  // namespace kestrune
