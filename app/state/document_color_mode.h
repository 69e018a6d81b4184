#pragma once
// The colour mode of a document.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class DocumentColorMode { rgb, cmyk };

const char* documentColorModeName(DocumentColorMode mode);
std::string toString(DocumentColorMode mode);  // "DocumentColorMode.cmyk"
// "rgb" or "cmyk" exactly; every other value gives rgb.
DocumentColorMode documentColorModeFromJson(const nlohmann::ordered_json& value);

}  // namespace kestrune
