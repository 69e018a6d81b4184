#pragma once
// Facet and Fragment, two pixelate kernels over small fixed neighbourhoods. Facet replaces every
// pixel by the mean of whichever of its four corner squares of side r + 1 has the least luma
// variance (luma (54 R + 183 G + 19 B) >> 8 of the premultiplied bytes), so flat areas merge
// while edges stay sharp. Fragment averages four copies of the picture shifted diagonally by
// the offset, rounding half up. Both repeat the edge pixels beyond the picture.
#include <QCoroTask>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Band functions (halo = radius or offset): w x (end - start) x 4 bytes; a radius or offset
// below 1 is taken as 1.
Bytes facetBand(const BandSlice& slice, int radius);
Bytes fragmentBand(const BandSlice& slice, int offset);
BandFunction facetWork(int radius);
BandFunction fragmentWork(int offset);

// The kernels over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read,
// FilterCancelledSignal when the probe stops the run.
QCoro::Task<toolkit::Image> facet(toolkit::Image image, int radius, FilterRunContext context);
QCoro::Task<toolkit::Image> fragment(toolkit::Image image, int offset, FilterRunContext context);

}  // namespace kestrune
