#pragma once
// Text set along a path instead of in a box.
#include <string>

namespace kestrune {

// Where the glyphs sit on the path: the baseline on it, the text above it (the bottom of the
// descent on the path), or below it (the top of the ascent on the path).
enum class PathBaseline { on, above, below };

const char* pathBaselineName(PathBaseline baseline);
std::string toString(PathBaseline baseline);  // "PathBaseline.above"

}  // namespace kestrune
