#pragma once
// The key of a font face: its weight in decimal digits, followed by "i" when italic ("400",
// "700i"). Installed, embedded and bundled faces, font dependencies and glyph bearings all
// name faces by it.
#include <string>

namespace kestrune {

std::string fontFaceKey(int weight, bool italic);

// The form under which the registries of fonts loaded at run time match family names:
// lower-cased, so "Inter", "inter" and "INTER" are one family.
std::string familyMatchKey(const std::string& family);

}  // namespace kestrune
