#pragma once
// End caps of lines and open paths, the arc-length sampler of a line's centreline, and the
// one-piece tapered arrow outline. Nothing here keeps state; every path is made anew.
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

enum class ArrowCap { none, triangle, openV, dot, square, triangleNode };

const char* arrowCapName(ArrowCap cap);  // "openV"
std::optional<ArrowCap> arrowCapFromName(const std::string& name);
std::string toString(ArrowCap cap);  // "ArrowCap.openV"

// How far a cap of length L and width W can stand out from its tip: the padding the line and
// path layers add around their geometry.
double arrowCapReach(ArrowCap cap, double length, double width);

// Draws one cap at `tip`, `direction` pointing from the tip back into the line. Nothing is
// drawn for `none`, a length that is not positive, a direction shorter than 0.0001 or values
// that are not finite. Only triangle and openV use the width; only openV the line width.
void drawArrowCap(toolkit::Canvas& canvas, ArrowCap cap, toolkit::Color color, Point tip, Point direction,
                  double length, double lineWidth, double width);

struct CurveSample {
  Point point;
  Point tangent;    // unit direction of travel from start to end
  double distance;  // arc length from the start
  bool operator==(const CurveSample&) const = default;
};

// `count` samples evenly spaced by arc length along the straight line start -> end, or the
// quadratic through `control`; empty for a line shorter than 0.001 or a count below 2.
std::vector<CurveSample> sampleBaseCurve(Point start, Point end, std::optional<Point> control, int count);

// The filled outline of an arrow whose head is at `end`: a notched head and a shaft narrowing
// towards a round tail, as two contours turning the same way (non-zero fill). None when the
// arrow cannot be built: stroke, head length or head width not positive, a head narrower
// than the stroke, or a line shorter than 1.5 head lengths.
std::optional<toolkit::Path> buildTaperedArrowPath(Point start, Point end, std::optional<Point> control,
                                                   double headLength, double headWidth, double strokeWidth,
                                                   double taper);

namespace arrow_detail {
// Samples for the tapered arrow: 96 for a straight line, up to 288 as the curve turns.
int sampleCountFor(Point start, Point end, std::optional<Point> control);
// The sample at arc length `distance`, interpolated between its neighbours.
CurveSample sampleAt(const std::vector<CurveSample>& samples, double distance);
// Radians of turn per unit length at `index`; 0 at both ends.
double curvatureAt(const std::vector<CurveSample>& samples, std::size_t index);
}  // namespace arrow_detail

}  // namespace kestrune
