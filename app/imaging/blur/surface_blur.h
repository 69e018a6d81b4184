#pragma once
// The edge-preserving surface blur: every colour channel of every pixel becomes a weighted mean
// of the same channel over the square window of radius r, a neighbour weighing its alpha times
// (t - |x - v|) for values x within t of the centre's v and nothing beyond. Exact integer
// arithmetic; the window's edge rows and columns repeat at the image border.
//
// Per band, two-level histograms (256 values and 16 coarse bins of 16 with their moments) keep
// a pixel's cost independent of the radius; window entries are synced lazily, only for the
// bins a query reads.
#include <QCoroTask>

#include <cstdint>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Channel mask bits; channels outside the mask are copied.
inline constexpr int kSurfaceRed = 1;
inline constexpr int kSurfaceGreen = 2;
inline constexpr int kSurfaceBlue = 4;
inline constexpr int kSurfaceRgb = 7;

// The output rows start .. end - 1 of one band: w x (end - start) x 4 bytes. A threshold below
// 1 is taken as 1 and a negative radius as 0.
Bytes surfaceBlurRows(const BandSlice& slice, int channelMask, int radius, int threshold);
// surfaceBlurRows with its parameters bound, for runInBands (halo = radius).
BandFunction surfaceBlurWork(int channelMask, int radius, int threshold);

// All three colour channels over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels
// cannot be read; FilterCancelledSignal when the probe stops the run.
QCoro::Task<toolkit::Image> surfaceBlur(toolkit::Image image, int radius, FilterRunContext context, int threshold);
// Surface blur of radius max(1, round(scale x 2)) and threshold 12.
QCoro::Task<toolkit::Image> despeckle(toolkit::Image image, FilterRunContext context, double scale);

}  // namespace kestrune
