#pragma once
// The rendering intent of the document's CMYK colour management.
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

enum class CmykIntent { relativeColorimetric, perceptual };

inline const char* cmykIntentName(CmykIntent intent) {
  return intent == CmykIntent::perceptual ? "perceptual" : "relativeColorimetric";
}

// "CmykIntent.perceptual", for logs.
inline std::string toString(CmykIntent intent) { return std::string("CmykIntent.") + cmykIntentName(intent); }

// Exact names only (case included).
inline std::optional<CmykIntent> cmykIntentFromName(std::string_view name) {
  if (name == "relativeColorimetric") return CmykIntent::relativeColorimetric;
  if (name == "perceptual") return CmykIntent::perceptual;
  return std::nullopt;
}

}  // namespace kestrune
