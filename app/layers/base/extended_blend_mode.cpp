/*
 * Answers name, label, group and program number for each extended blend mode. One table row per
 * mode, found by the enum's value, serves the first three, and the enum value itself is the
 * number. Reading a name goes the other way, by trying the modes in turn, so both directions use
 * the same spelling.
 */
#include "app/layers/base/extended_blend_mode.h"

namespace kestrune {

namespace extended_blend_detail {

struct ExtendedBlendInfo {
  const char* name;
  const char* label;
  ExtendedBlendGroup group;
};

// Indexed by the mode's declaration order, which is also its program number.
constexpr ExtendedBlendInfo kExtendedBlendInfo[] = {
    {"linearBurn", "Linear Burn", ExtendedBlendGroup::darken},
    {"linearDodge", "Linear Dodge (Add)", ExtendedBlendGroup::lighten},
    {"linearLight", "Linear Light", ExtendedBlendGroup::contrast},
    {"vividLight", "Vivid Light", ExtendedBlendGroup::contrast},
    {"pinLight", "Pin Light", ExtendedBlendGroup::contrast},
    {"hardMix", "Hard Mix", ExtendedBlendGroup::contrast},
    {"subtract", "Subtract", ExtendedBlendGroup::inversion},
    {"divide", "Divide", ExtendedBlendGroup::inversion},
    {"darkerColor", "Darker Color", ExtendedBlendGroup::darken},
    {"lighterColor", "Lighter Color", ExtendedBlendGroup::lighten},
    {"dissolve", "Dissolve", ExtendedBlendGroup::normal},
};

// A value outside the table gets row 0, linearBurn, so the result always refers to a real row. A
// negative value turns into a huge unsigned index and takes the same way out.
const ExtendedBlendInfo& infoOf(ExtendedBlendMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return kExtendedBlendInfo[i < std::size(kExtendedBlendInfo) ? i : 0];
}

}  // namespace extended_blend_detail

const std::array<ExtendedBlendMode, 11>& extendedBlendModes() {
  using M = ExtendedBlendMode;
  // Must list each mode of the enum: extendedBlendModeFromName searches only this list, so a mode
  // left out could be written by name but not read back.
  static constexpr std::array<ExtendedBlendMode, 11> modes{
      M::linearBurn, M::linearDodge, M::linearLight, M::vividLight,   M::pinLight, M::hardMix,
      M::subtract,   M::divide,      M::darkerColor, M::lighterColor, M::dissolve};
  return modes;
}

const char* extendedBlendModeName(ExtendedBlendMode mode) { return extended_blend_detail::infoOf(mode).name; }

std::optional<ExtendedBlendMode> extendedBlendModeFromName(std::string_view name) {
  for (ExtendedBlendMode mode : extendedBlendModes()) {
    if (name == extendedBlendModeName(mode)) return mode;
  }
  return std::nullopt;
}

std::string toString(ExtendedBlendMode mode) { return std::string("ExtendedBlendMode.") + extendedBlendModeName(mode); }

// Reordering the enum changes these numbers, so the table rows and the blend program have to move
// with it.
int extendedBlendShaderNumber(ExtendedBlendMode mode) { return static_cast<int>(mode); }

const char* extendedBlendModeLabel(ExtendedBlendMode mode) { return extended_blend_detail::infoOf(mode).label; }

ExtendedBlendGroup extendedBlendGroupOf(ExtendedBlendMode mode) { return extended_blend_detail::infoOf(mode).group; }

const char* extendedBlendGroupName(ExtendedBlendGroup group) {
  switch (group) {
    case ExtendedBlendGroup::normal: return "normal";
    case ExtendedBlendGroup::darken: return "darken";
    case ExtendedBlendGroup::lighten: return "lighten";
    case ExtendedBlendGroup::contrast: return "contrast";
    case ExtendedBlendGroup::inversion: return "inversion";
  }
  // Reached only by a value that is none of the enumerators, such as a number cast to the enum.
  return "normal";
}

}  // namespace kestrune
