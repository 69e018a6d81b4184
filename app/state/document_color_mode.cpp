/*
 * Turns a colour mode into text and reads one back from JSON.
 */
#include "app/state/document_color_mode.h"

namespace kestrune {

const char* documentColorModeName(DocumentColorMode mode) { return mode == DocumentColorMode::cmyk ? "cmyk" : "rgb"; }

std::string toString(DocumentColorMode mode) { return std::string("DocumentColorMode.") + documentColorModeName(mode); }

DocumentColorMode documentColorModeFromJson(const nlohmann::ordered_json& value) {
  // The type test must come first: get_ref throws on a non-string.
  if (value.is_string() && value.get_ref<const std::string&>() == "cmyk") return DocumentColorMode::cmyk;
  return DocumentColorMode::rgb;
}

}  // namespace kestrune
