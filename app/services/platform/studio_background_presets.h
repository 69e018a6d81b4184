#pragma once
// The named backgrounds (gradients and flat colours) the app-icon studio offers as swatches.
#include <string>
#include <utility>
#include <vector>

#include "app/core/fill_style.h"

namespace kestrune {

struct StudioBackgroundPreset {
  std::string name;
  FillStylePtr fill;
  std::string category;
  bool operator==(const StudioBackgroundPreset& o) const {
    return name == o.name && category == o.category && fillStylesEqual(fill, o.fill);
  }
};

class StudioBackgroundPresets {
 public:
  static const std::vector<StudioBackgroundPreset>& presets();
  static const std::vector<std::string>& categories();
  static std::vector<StudioBackgroundPreset> byCategory(const std::string& category);
  // One pair per category that has presets, in the order of `categories`.
  static std::vector<std::pair<std::string, std::vector<StudioBackgroundPreset>>> grouped();
};

}  // namespace kestrune
