#pragma once
// Color Halftone: each colour channel is screened on its own square grid of cells, turned by
// that channel's screen angle about the content origin; every cell's alpha-weighted mean of the
// channel sets the size of a round dot centred in it (its area the mean times the cell's, growing
// past that to cover the whole cell at full value), drawn light on dark with one-pixel
// anti-aliased edges. Alpha is kept.
#include <QCoroTask>

#include <array>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The band function (halo halftonePad of the cell size): w x (end - start) x 4 bytes. `angles`
// are the screen angles of R, G and B in degrees; a cell size below 2 is taken as 2.
// FilterRefusal(kFilterCouldNotRead) when the origin, angles or cell size give no integer cells.
Bytes halftoneBand(const BandSlice& slice, const std::array<double, 3>& angles, double originX, double originY,
                   double cellSize);
BandFunction halftoneWork(std::array<double, 3> angles, double originX, double originY, double cellSize);

// The kernel over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read
// or the screens cannot be indexed; FilterCancelledSignal when the probe stops the run.
QCoro::Task<toolkit::Image> colorHalftone(toolkit::Image image, std::array<double, 3> angles,
                                          FilterRunContext context, double cellSize, double originX, double originY);

}  // namespace kestrune
