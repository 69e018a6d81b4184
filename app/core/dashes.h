#pragma once
// Dashes and dots along paths. The number of pieces is bounded: a pattern so fine that a
// path would need more pieces than kMaxDashPieces is drawn as the undashed path (it would
// read as solid anyway), so a tiny dash length from a document cannot stall drawing. The first
// such refusal in a process is logged.
#include <vector>

#include "app/core/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

inline constexpr int kMaxDashPieces = 20000;

// Dashes from each contour's start; the last one is cut at the contour's end.
toolkit::Path dashPath(const toolkit::Path& path, double dash, double gap);
// Closed contours get a whole number of dashes spread so the pattern closes exactly; open
// contours are dashed as by dashPath. With `dots`, each dash is a 0.01 long dot.
toolkit::Path evenDashPath(const toolkit::Path& path, double dash, double gap, bool dots = false);
// Dot centres every `spacing` along each contour, moved `sideOffset` to the side.
std::vector<Point> evenDotCentres(const toolkit::Path& path, double spacing, double sideOffset = 0);

}  // namespace kestrune
