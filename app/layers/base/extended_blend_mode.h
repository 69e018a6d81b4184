#pragma once
// The eleven blend modes the canvas does not offer, drawn by the extended blend program over
// what lies below (a layer's extended blend, a bevel's highlight or shadow blend).
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class ExtendedBlendMode {
  linearBurn, linearDodge, linearLight, vividLight, pinLight, hardMix, subtract, divide, darkerColor,
  lighterColor, dissolve
};

// The families the blend mode menu groups the modes in.
enum class ExtendedBlendGroup { normal, darken, lighten, contrast, inversion };

// In declaration order.
const std::array<ExtendedBlendMode, 11>& extendedBlendModes();
const char* extendedBlendModeName(ExtendedBlendMode mode);  // "vividLight"
// The mode of exactly that name; none for any other text, the canvas's own modes included.
std::optional<ExtendedBlendMode> extendedBlendModeFromName(std::string_view name);
// "ExtendedBlendMode.vividLight"
std::string toString(ExtendedBlendMode mode);

// The number by which the extended blend program knows the mode: 0 (linearBurn) to 10
// (dissolve) in declaration order. The painter passes -1 for a layer without an extended mode.
int extendedBlendShaderNumber(ExtendedBlendMode mode);
inline constexpr int kNoExtendedBlendShaderNumber = -1;
// "Linear Burn", "Darker Color" ...
const char* extendedBlendModeLabel(ExtendedBlendMode mode);
ExtendedBlendGroup extendedBlendGroupOf(ExtendedBlendMode mode);
const char* extendedBlendGroupName(ExtendedBlendGroup group);

}  // namespace kestrune
