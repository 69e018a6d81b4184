#pragma once
// Traces the outlines of a body's alpha for the strokes that follow its edge: marching squares
// over the pixel centres with sub-pixel crossings, loops simplified to within 0.35 px, and
// every loop turned so that the body lies on the left of its direction of travel on screen
// (outer outlines counter-clockwise, holes clockwise). installAlphaContourTracer makes it the
// tracer of StrokeContourCache: each trace reads the prepared image on the UI thread and traces
// a copy of its pixels on a worker.
#include <QCoroTask>

#include <cstdint>
#include <vector>

#include "app/services/effects/stroke_contour_cache.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The loops of the alpha above 127.5 of `rgba` (4 bytes a pixel, row-major, no padding), in
// the image's pixel coordinates (pixel (i, j) covers [i, i + 1] x [j, j + 1]). Loops of fewer
// than 3 points or shorter than 2 px are left out. Pure; runs on any thread.
std::vector<ContourLoop> traceAlphaContours(const std::vector<std::uint8_t>& rgba, int width, int height);
// One closed sub-path per loop of at least three points (non-zero fill).
toolkit::Path contoursToPath(const std::vector<ContourLoop>& loops);

// The steps of traceAlphaContours.
ContourLoop _simplifyClosed(const ContourLoop& points);
ContourLoop simplifyOpen(const ContourLoop& points);
double segmentDistance(Point p, Point a, Point b);
double loopPerimeter(const ContourLoop& loop);
bool _bodyOnNormalSide(const ContourLoop& loop, const std::vector<std::uint8_t>& rgba, int width, int height);

// StrokeContourCache's tracer: prepares the image, traces a copy of its pixels on a worker,
// shifts the loops by the prepare offset and builds their path.
QCoro::Task<TracedContour> traceStrokeContour(toolkit::Image image, PrepareTrace prepare);

void installAlphaContourTracer(StrokeContourCache& cache);
void installAlphaContourTracer();

}  // namespace kestrune
