/*
 * Turns blend modes into stored indexes and back by plain casts, with a table built once on first
 * use.
 */
#include "app/layers/blend_mode_index.h"

namespace kestrune {

const std::array<toolkit::BlendMode, toolkit::kBlendModeCount>& layerBlendModes() {
  static const auto modes = [] {
    std::array<toolkit::BlendMode, toolkit::kBlendModeCount> a{};
    for (int i = 0; i < toolkit::kBlendModeCount; ++i) a[i] = static_cast<toolkit::BlendMode>(i);
    return a;
  }();
  return modes;
}

int blendModeIndex(toolkit::BlendMode mode) { return static_cast<int>(mode); }

std::optional<toolkit::BlendMode> blendModeAtIndex(std::int64_t index) {
  // Checked while still signed 64-bit, since a negative index cast to size_t would land far past
  // the table.
  if (index < 0 || index >= toolkit::kBlendModeCount) return std::nullopt;
  return layerBlendModes()[static_cast<std::size_t>(index)];
}

}  // namespace kestrune
