#pragma once
// How a bevel's highlight or shadow is composited: one of the canvas's own blend modes, or an
// extended mode drawn by the extended blend program. Stored as "native:screen",
// "extended:vividLight".
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/layers/base/extended_blend_mode.h"
#include "toolkit/canvas/blend.h"

namespace kestrune {

struct NativeBlend {
  toolkit::BlendMode mode = toolkit::BlendMode::srcOver;
  bool operator==(const NativeBlend&) const = default;
};

struct ExtendedBlend {
  ExtendedBlendMode mode = ExtendedBlendMode::linearBurn;
  bool operator==(const ExtendedBlend&) const = default;
};

// Equal when of the same kind with the same mode.
using BlendChoice = std::variant<NativeBlend, ExtendedBlend>;

// "native:" + the mode's stored name ("srcOver", "screen" ...), or "extended:" + the name.
std::string encodeBlendChoice(const BlendChoice& choice);
// None for anything but a text "native:<one of the 29 names>" or "extended:<an extended
// mode>"; names are compared exactly.
std::optional<BlendChoice> decodeBlendChoice(const nlohmann::ordered_json& value);
// Over the kind's tag ("native", "extended") and the mode.
std::size_t blendChoiceHash(const BlendChoice& choice);

}  // namespace kestrune
