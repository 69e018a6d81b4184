/*
 * Cuts the digest out of a pattern reference and turns a digest into its entry name.
 */
#include "app/services/patterns/pattern_ref.h"

namespace kestrune {

// The size check keeps substr from throwing on shorter text, which gives an empty digest; the
// prefix itself is not checked.
std::string userPatternSha(std::string_view ref) { return std::string(ref.size() > 5 ? ref.substr(5) : std::string_view{}); }

std::string userPatternEntryName(const std::string& sha) { return "patterns/" + sha + ".png"; }

}  // namespace kestrune
