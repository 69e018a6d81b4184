#pragma once
// The square-window median over premultiplied RGBA8: every byte (R, G, B and A alike, every
// pixel counting once whatever its alpha) becomes the median of the same byte over the window
// of radius r, the (N / 2 + 1)-th smallest of its N = (2r + 1)^2 values; the window's edge rows
// and columns repeat at the image border. With a threshold (Dust & Scratches) a byte takes the
// median only where the two differ by more than the threshold. Colour bytes are then capped at
// the new alpha, so the output stays valid premultiplied data.
//
// Per band, two-level histograms (256 values in 16 coarse bins) slide along the rows and
// columns, so a pixel's cost barely depends on the radius.
#include <QCoroTask>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The output rows start .. end - 1 of one band: w x (end - start) x 4 bytes. A negative
// threshold takes the median everywhere; a negative radius is taken as 0.
Bytes medianRows(const BandSlice& slice, int radius, int threshold);
// medianRows with its parameters bound, for runInBands (halo = radius).
BandFunction medianWork(int radius, int threshold);

// The median over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read;
// FilterCancelledSignal when the probe stops the run.
QCoro::Task<toolkit::Image> medianFilter(toolkit::Image image, int radius, FilterRunContext context,
                                         int threshold = -1);

}  // namespace kestrune
