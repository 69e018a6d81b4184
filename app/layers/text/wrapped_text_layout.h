#pragma once
// Text flowed row by row through the free horizontal slots that wrap obstacles leave in a
// fixed-width box. Each line is laid out on its own, at its own position and width.
//
// Coordinates are the text box's: origin at its top-left, x to the right, y down.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/text_wrap/wrap_obstacles.h"
#include "toolkit/canvas/text_painter.h"

namespace kestrune {

// The styled span of the content's code units [start, end), with the runs clipped to it.
using SpanFactory = std::function<toolkit::TextSpan(int start, int end)>;

// The line-height multiplier is applied neither above the first line nor below the last.
inline constexpr toolkit::TextHeightBehavior kFirstRowBehavior{false, false, toolkit::TextLeadingDistribution::proportional};
// The multiplier is applied above the first line but not below the last.
inline constexpr toolkit::TextHeightBehavior kLaterRowBehavior{true, false, toolkit::TextLeadingDistribution::proportional};

struct WrappedLine {
  toolkit::TextRange range;  // the characters on the line; start = end for an empty line
  Point offset;              // top-left relative to the box's top-left
  double width = 0;          // the width the line is laid out to
  double height = 0;
  bool isFirst = false;  // in the first row: painted with the first-row behaviour
  bool isLast = false;   // ends its paragraph: never justified
  bool operator==(const WrappedLine&) const = default;
};

struct WrappedTextLayout {
  std::vector<WrappedLine> lines;  // rows top to bottom, slots left to right within a row
  double height = 0;
  bool operator==(const WrappedTextLayout&) const = default;
};

// The content (UTF-16) flowed around the obstacles (in the box's coordinates) into a box of
// `width`. Rows without a free slot move down past the obstacles; below y 100000 obstacles are
// ignored; a slot that takes no character is given one (or a surrogate pair). Every row either
// places text or moves down by at least a unit, so the layout always ends.
WrappedTextLayout computeWrappedLayout(const std::u16string& content, const WrapObstacleList& obstacles,
                                       const SpanFactory& spans, toolkit::TextAlign align, double fontSize,
                                       double width);

// The x-intervals of a row band [top, bottom] of a box `width` wide that no obstacle blocks,
// left to right, each at least `minimumSlot` wide.
std::vector<std::pair<double, double>> freeSlots(const WrapObstacleList& obstacles, double bandTop, double bandBottom,
                                                 double minimumSlot, double width);

// The x extent of the polygons' outline within the open band (low, high), or none.
std::optional<std::pair<double, double>> bandExtent(const std::vector<WrapPolygon>& polygons, double low, double high);

// The next y to try when a row at y with advance a found no slot: below the obstacles that
// reach into the row (at most half a row at a time past a contour), at least y + max(a, 1).
double nextRowY(const WrapObstacleList& obstacles, double y, double advance);

// A painter of the span laid out with its minimum and maximum width both `width`.
toolkit::TextPainter fixedWidthPainter(toolkit::TextSpan span, toolkit::TextAlign align,
                                       toolkit::TextHeightBehavior behavior, double width);

}  // namespace kestrune
