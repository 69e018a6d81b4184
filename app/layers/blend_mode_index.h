#pragma once
// The stored form of a blend mode: its index 0..28 in the canvas's mode list (0 clear, 3
// srcOver, 24 multiply, 28 luminosity), the same for layers, effects and every other stored
// "blendMode". The order of toolkit::BlendMode is that list and never changes.
#include <array>
#include <cstdint>
#include <optional>

#include "toolkit/canvas/blend.h"

namespace kestrune {

// The modes by their stored index.
const std::array<toolkit::BlendMode, toolkit::kBlendModeCount>& layerBlendModes();
int blendModeIndex(toolkit::BlendMode mode);
// None for an index outside 0..28.
std::optional<toolkit::BlendMode> blendModeAtIndex(std::int64_t index);

}  // namespace kestrune
