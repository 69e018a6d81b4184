/*
 * Holds the fixed list of checkerboard colour pairs and looks one up by id, with the first entry
 * as the fallback.
 */
#include "app/core/checker_presets.h"

namespace kestrune {

const std::vector<CheckerPreset>& CheckerPresets::all() {
  static const std::vector<CheckerPreset> presets = {
      {"dark", "Dark", 0xFF1A1A21u, 0xFF121217u},
      {"light", "Light", 0xFFF5F5F5u, 0xFFE8E8E8u},
      {"gray", "Neutral Gray", 0xFFCCCCCCu, 0xFF999999u},
      {"mocha", "Mocha", 0xFF5C4B4Bu, 0xFF3E2F2Fu},
      {"mauve", "Mauve", 0xFF4D3D6Bu, 0xFF3A2E52u},
  };
  return presets;
}

const CheckerPreset& CheckerPresets::byId(const std::optional<std::string>& id) {
  const auto& list = all();
  if (id) {
    for (const auto& p : list) {
      if (p.id == *id) return p;
    }
  }
  // "dark" must stay first in the list, because a missing or unmatched id gets whatever stands
  // there.
  return list.front();
}

}  // namespace kestrune
