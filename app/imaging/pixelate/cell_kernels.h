#pragma once
// The cell kernels: Crystallize (every pixel takes the mean colour of the cell whose jittered
// seed is nearest), Pointillize (every seed becomes an anti-aliased disc in the jittered mean
// colour of the pixels under it, over a background) and Mosaic (every pixel takes the mean of
// its square cell). Cells come from a CellGrid anchored at the content origin, so the pattern
// stays on the content whatever the padding, and every band builds its own tables from its
// slice, so any banding gives the same bytes.
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/kernels/cell_grid.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// floor(v) as a cell index, or none when v is not finite or so far out that index arithmetic
// could overflow (beyond +-2^53).
std::optional<std::int64_t> cellIndexOf(double v);

// Rows of context of Crystallize, Pointillize and Color Halftone: ceil(3 x cell) + 2; of Mosaic:
// ceil(cell) + 2. Both stop at 2^29 rows (a halo of that many rows already holds any image) and
// answer that for a size that is not finite.
int halftonePad(double cellSize);
int mosaicPad(double cellSize);

// FilterRefusal(kFilterCouldNotRead) unless every cell index of a width x height image under
// the grid (one ring of cells around included) is a safe integer.
void checkGridFits(const CellGrid& grid, std::int64_t width, std::int64_t height);

// The seeded points of a block of cells, row-major, in image pixels: entry (r, c) is cellSeed of
// cell (firstColumn + c, firstRow + r).
struct SeedTable {
  std::int64_t firstColumn = 0;
  std::int64_t firstRow = 0;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  std::vector<double> xs;
  std::vector<double> ys;
};

// Every cell that the rows sliceTop .. sliceEnd - 1 (all columns) touch, and one ring around.
SeedTable seedTableFor(const CellGrid& grid, std::int64_t width, std::int64_t sliceTop, std::int64_t sliceEnd,
                       std::int64_t seed);

// Five entries per cell, in cell order: sums of the R, G, B and A bytes (premultiplied) and the
// pixel count.
using CellSums = std::vector<double>;

// The cell's mean R, G, B, A, rounded half away from zero, into out[position .. position + 3];
// four zero bytes for a cell without pixels.
void meanInto(const CellSums& sums, std::int64_t cell, Bytes& out, std::size_t position);

// Pointillize's disc colours: four entries per table cell (premultiplied R, G, B and the disc
// alpha), the cell's mean colour with a seeded brightness and per-channel jitter; all zero for a
// cell that gathered no pixels or only transparent ones.
std::vector<double> _discColours(const SeedTable& table, const CellSums& sums, std::int64_t seed);

// Band functions: w x (end - start) x 4 bytes of output rows.
Bytes crystallizeBand(const BandSlice& slice, const CellGrid& grid, std::int64_t seed);
Bytes pointillizeBand(const BandSlice& slice, const CellGrid& grid, std::int64_t seed, std::uint32_t background);
Bytes mosaicBand(const BandSlice& slice, const CellGrid& grid);
// The same with their values bound, for the band runner.
BandFunction crystallizeWork(CellGrid grid, std::int64_t seed);
BandFunction pointillizeWork(CellGrid grid, std::int64_t seed, std::uint32_t background);
BandFunction mosaicWork(CellGrid grid);

// The kernels over CPU bands. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read
// or the grid lies too far out for its cell indices; FilterCancelledSignal when the probe stops
// the run. `background` is 32-bit ARGB; its alpha is not used.
QCoro::Task<toolkit::Image> crystallize(toolkit::Image image, CellGrid grid, FilterRunContext context,
                                        std::int64_t seed);
QCoro::Task<toolkit::Image> pointillize(toolkit::Image image, CellGrid grid, std::uint32_t background,
                                        FilterRunContext context, std::int64_t seed);
QCoro::Task<toolkit::Image> mosaic(toolkit::Image image, CellGrid grid, FilterRunContext context);

}  // namespace kestrune
