#pragma once
// Tiles: the image cut into the square cells of a grid, every cell moved as a tile by a seeded
// whole-pixel offset of at most a share of the cell size on each axis; the gaps between the
// tiles show a colour, transparency, the inverted image or the unchanged image. The offsets
// depend only on the seed and the tile's grid row and column, so bands agree on every tile that
// crosses their border and padding (which moves the grid origin) keeps each tile's offset.
#include <QCoroTask>

#include <cstdint>
#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/kernels/cell_grid.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class TilesFill { color, transparent, inverse, unaltered };
// "TilesFill." + the value's name.
std::string toString(TilesFill value);

// The rows of context a band needs: ceil(cellSize x (1 + maxOffset)) + 2, held to the rows an
// image of `height` can use.
int tilesHalo(const CellGrid& grid, double maxOffset, int height);

// The output rows of one band. `colour`: 32-bit ARGB, whose alpha byte is not used (the colour
// takes the alpha of the pixel under it); `maxOffset`: the largest shift as a share of the cell
// size (below 0, or not a number, as 0). FilterRefusal(kFilterCouldNotRead) for a grid whose
// origin or size is not finite or lies beyond any image.
Bytes tilesBand(const BandSlice& slice, const CellGrid& grid, TilesFill fill, std::uint32_t colour,
                std::int64_t seed, double maxOffset);
BandFunction tilesWork(const CellGrid& grid, TilesFill fill, std::uint32_t colour, std::int64_t seed,
                       double maxOffset);

// Over CPU bands; the failures of runPixelateBands, and tilesBand's refusal of an unusable grid.
QCoro::Task<toolkit::Image> tiles(toolkit::Image image, std::uint32_t colour, TilesFill fill, CellGrid grid,
                                  FilterRunContext context, std::int64_t seed, double maxOffset);

}  // namespace kestrune
