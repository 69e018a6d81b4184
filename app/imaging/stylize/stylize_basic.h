#pragma once
// Four small stylize kernels of one shape: each makes the pixels it needs straight, computes every
// colour channel of an output pixel from the same channel of the input, premultiplies the result
// by the pixel's own alpha and keeps the alpha. They run in row bands and differ in the halo rows
// they ask for and in the per-channel rule:
//  - Solarize: s below 128 stays, else 255 - s (halo 0);
//  - Trace Contour: 0 on the border of the values inside the level (below it, or above it for
//    the upper edge), white elsewhere (halo 1);
//  - Find Edges: 255 minus half the Sobel gradient magnitude (halo 1);
//  - Emboss: the difference of two bilinear samples half the height apart along the angle,
//    around mid grey (halo ceil(height / 2) + 2).
// Neighbours outside the image repeat the edge pixels.
#include <QCoroTask>

#include <cstdint>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The luma of the stylize kernels, of straight values: (77 R + 150 G + 29 B) >> 8.
inline int stylizeLuma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// The band functions: the output rows start .. end - 1 of a slice (empty for an empty band).
Bytes solarizeBand(const BandSlice& slice);
Bytes traceContourBand(const BandSlice& slice, int level, bool upper);
Bytes findEdgesBand(const BandSlice& slice);
// `dx`, `dy`: the sample offset in pixels (a at +offset, b at -offset).
Bytes embossBand(const BandSlice& slice, double dx, double dy, double amount);

BandFunction traceContourWork(int level, bool upper);
BandFunction embossWork(double dx, double dy, double amount);

// The emboss sample offset of an angle in degrees and a height in pixels: (cos t, -sin t) x
// height / 2, y downwards so that positive angles point up; (0, 0) for values that are not finite.
struct EmbossOffset {
  double dx = 0;
  double dy = 0;
  int halo = 2;  // ceil(|height| / 2) + 2, held to the rows an image can have
};
EmbossOffset embossOffset(double angleDegrees, double height);

// Over CPU bands; the failures of runPixelateBands.
QCoro::Task<toolkit::Image> solarize(toolkit::Image image, FilterRunContext context);
QCoro::Task<toolkit::Image> traceContour(toolkit::Image image, int level, FilterRunContext context, bool upper);
QCoro::Task<toolkit::Image> findEdges(toolkit::Image image, FilterRunContext context);
// `amount`: the percentage / 100; `angle` in degrees; `height` in image pixels.
QCoro::Task<toolkit::Image> emboss(toolkit::Image image, FilterRunContext context, double amount, double angle,
                                   double height);

}  // namespace kestrune
