#pragma once
// Where the copies of a content-along-path layer go: evenly spaced points of a vector path,
// either a fixed number of copies between two ends or one copy every so many units, each
// turned to the path's direction on request and shifted across it. Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/core/vector_path.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

enum class ContentSpacingMode { count, spacing };

const char* contentSpacingModeName(ContentSpacingMode mode);
// Exact names only.
std::optional<ContentSpacingMode> contentSpacingModeFromName(const std::string& name);

// The most copies a layout places, in either mode.
inline constexpr int kMaxContentCopies = 100000;

struct PlacedCopy {
  Point position;       // on the path, after the sideways shift
  double rotation = 0;  // radians; 0 when the copies do not follow the path
  double scale = 1;     // the effective item scale
  bool operator==(const PlacedCopy&) const = default;
};

struct ContentPathLayout {
  std::vector<PlacedCopy> copies{};  // in path order
  Rect bounds{};                     // holds every copy's turned item box; zero when empty
  bool isEmpty() const { return copies.empty(); }
};

struct ContentPathLayoutArgs {
  int count = 8;                 // copies in count mode, held to 1..100000
  bool followPath = true;        // turn every copy to the path's direction
  ContentSpacingMode mode = ContentSpacingMode::count;
  VectorPath path{};
  toolkit::Size templateSize{};  // the item's size before scaling
  double endOffset = 0;          // path length left empty at the end
  double itemScale = 1;          // not above 0 counts as 0.0001
  double perpendicularOffset = 0;  // across the path; positive is to the right of travel
  double spacingPx = 60;           // spacing mode; not above 0.001 counts as 1
  double startOffset = 0;          // path length left empty at the start
};

// The copies along the first contour of the path. No copies (the empty layout) for fewer than
// two anchors, a path without length (zero, or not a number), an end before the start, or no
// tangent anywhere. Offsets that are not numbers count as 0.
ContentPathLayout layoutContentAlongPath(const ContentPathLayoutArgs& args);

// The layout's bounds when it places copies; otherwise the path's own bounds; and the unit
// rectangle (0, 0, 1, 1) when that has no width or no height.
Rect measureContentAlongPathBounds(const ContentPathLayoutArgs& args);

}  // namespace kestrune
