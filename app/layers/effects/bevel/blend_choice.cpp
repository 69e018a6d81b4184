/*
 * Converts a blend choice to its stored text and back, and hashes it. Both directions use the mode
 * name tables of the two enums, so a text that encoding produces decodes to an equal choice.
 */
#include "app/layers/effects/bevel/blend_choice.h"

#include <functional>

#include "app/core/json_read.h"

namespace kestrune {

std::string encodeBlendChoice(const BlendChoice& choice) {
  if (const auto* native = std::get_if<NativeBlend>(&choice)) {
    return std::string("native:") + toolkit::blendModeName(native->mode);
  }
  return std::string("extended:") + extendedBlendModeName(std::get<ExtendedBlend>(choice).mode);
}

std::optional<BlendChoice> decodeBlendChoice(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Both views point into the JSON value's own string, so they are valid only while it lives.
  const std::string_view head(text.data(), colon);
  const std::string_view rest(text.data() + colon + 1, text.size() - colon - 1);
  // An unknown prefix or mode name falls through to the empty result, leaving the default to the
  // caller.
  if (head == "native") {
    if (const auto mode = toolkit::blendModeFromName(rest)) return NativeBlend{*mode};
  } else if (head == "extended") {
    if (const auto mode = extendedBlendModeFromName(rest)) return ExtendedBlend{*mode};
  }
  return std::nullopt;
}

std::size_t blendChoiceHash(const BlendChoice& choice) {
  const bool native = std::holds_alternative<NativeBlend>(choice);
  // The tag keeps modes with equal numbers apart, such as clear and linearBurn.
  std::size_t seed = std::hash<std::string>{}(native ? "native" : "extended");
  hashCombine(seed, native ? static_cast<int>(std::get<NativeBlend>(choice).mode)
                           : static_cast<int>(std::get<ExtendedBlend>(choice).mode));
  return seed;
}

}  // namespace kestrune
