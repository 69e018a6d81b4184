/*
 * Draws a band in two passes: first the fill for every output pixel, then the source pixels of
 * each grid cell copied over it at a hashed whole-pixel shift. The shift depends on the seed and
 * the cell's row and column alone, and cells are drawn in the same row by row order in every band,
 * so bands agree on moved and overlapping tiles without sharing state. The task entry point checks
 * the grid, sizes the halo and passes the bound band function to the runner, which supplies the
 * slices.
 */
#include "app/imaging/stylize/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/imaging/other/hsb_hsl.h"

namespace kestrune {

namespace {

// Grids past this many pixels from the image cannot be placed exactly in doubles.
constexpr double kFarthestGrid = 4503599627370496.0;  // 2^52

// Finite is not enough: an origin of 1e300 is refused too. From 2^52 on, neighbouring doubles are
// at least a whole pixel apart, so the half-pixel term in the cell edges would be lost.
bool usable(const CellGrid& grid) {
  return std::isfinite(grid.originX) && std::isfinite(grid.originY) && std::isfinite(grid.cellSize) &&
         std::abs(grid.originX) <= kFarthestGrid && std::abs(grid.originY) <= kFarthestGrid &&
         grid.cellSize <= kFarthestGrid;
}

// The comparison is false for a NaN, which therefore becomes 0 like a negative share. The upper
// cap keeps the share's product with the cell size finite.
double shareOf(double maxOffset) { return maxOffset > 0 ? std::min(maxOffset, kFarthestGrid) : 0.0; }

// A pixel bound given as a real, held to lo .. hi before it becomes an integer.
std::int64_t heldBound(double v, std::int64_t lo, std::int64_t hi) {
  // Converting a double that does not fit the integer type is undefined, so the clamp has to come
  // before the cast.
  return static_cast<std::int64_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// Mixing between the two indices makes their order count, so cell (1, 2) and cell (2, 1) get
// different values. Negative indices wrap to 32 bits, which is well defined.
std::uint32_t tilesChain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  return mix32(mix32(mix32(s) ^ static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b));
}

}  // namespace

std::string toString(TilesFill value) {
  switch (value) {
    case TilesFill::color:
      return "TilesFill.color";
    case TilesFill::transparent:
      return "TilesFill.transparent";
    case TilesFill::inverse:
      return "TilesFill.inverse";
    case TilesFill::unaltered:
      return "TilesFill.unaltered";
  }
  return "TilesFill.color";
}

int tilesHalo(const CellGrid& grid, double maxOffset, int height) {
  const double halo = std::ceil(grid.cellSize * (1 + shareOf(maxOffset))) + 2;
  // Clamping as a double first keeps a huge cell from overflowing the int: a cell of 1e12 in an 80
  // row image gives 82. A negative height counts as 0, which keeps the lower limit from exceeding
  // the upper one.
  return static_cast<int>(std::clamp(halo, 2.0, static_cast<double>(std::max(height, 0)) + 2));
}

Bytes tilesBand(const BandSlice& slice, const CellGrid& grid, TilesFill fill, std::uint32_t colour,
                std::int64_t seed, double maxOffset) {
  if (!usable(grid)) throw FilterRefusal(kFilterCouldNotRead);
  if (slice.width <= 0 || slice.end <= slice.start) return {};
  const std::int64_t w = slice.width, start = slice.start, end = slice.end;
  const double share = shareOf(maxOffset), cs = grid.cellSize;
  Bytes out(static_cast<std::size_t>(w * (end - start) * 4));
  // The gaps' fill.
  const int rc = (colour >> 16) & 0xff, gc = (colour >> 8) & 0xff, bc = colour & 0xff;
  std::uint8_t* o = out.data();
  for (std::int64_t y = start; y < end; ++y) {
    const std::uint8_t* src = slice.bytes.data() + slice.rowStart(y) * 4;
    for (std::int64_t x = 0; x < w; ++x, o += 4, src += 4) {
      const int a = src[3];
      switch (fill) {
        case TilesFill::color:
          o[0] = static_cast<std::uint8_t>(premultiply(rc, a));
          o[1] = static_cast<std::uint8_t>(premultiply(gc, a));
          o[2] = static_cast<std::uint8_t>(premultiply(bc, a));
          o[3] = static_cast<std::uint8_t>(a);
          break;
        case TilesFill::transparent:
          std::memset(o, 0, 4);
          break;
        case TilesFill::inverse:
          // In premultiplied bytes the inverse of a channel is alpha minus the channel: alpha 200
          // with 50 gives 150. The floor at 0 stops a channel larger than its alpha from wrapping
          // round.
          for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>(std::max(a - src[k], 0));
          o[3] = static_cast<std::uint8_t>(a);
          break;
        case TilesFill::unaltered:
          std::memcpy(o, src, 4);
          break;
      }
    }
  }
  // The tiles, a ring of one beyond the image on each side.
  const SliceRows held = sliceRows(slice);
  const auto reach = static_cast<std::int64_t>(std::min(std::ceil(cs * share), 2.0 * kFarthestGrid));
  // A tile can enter the band from up to `reach` rows away, so the cells to visit cover that
  // margin too, held to the rows the slice contains.
  const std::int64_t firstRow = grid.row(std::max(held.sliceTop, start - reach - 1)) - 1;
  const std::int64_t lastRow = grid.row(std::min(held.sliceEnd - 1, end + reach)) + 1;
  // Every column is visited, since the slice spans the full width and a sideways shift can bring a
  // tile from either side.
  const std::int64_t firstCol = grid.col(0) - 1, lastCol = grid.col(w - 1) + 1;
  const auto seedBits = static_cast<std::uint32_t>(seed);
  const double span = share * cs;
  const std::int64_t h = slice.height;
  for (std::int64_t i = firstRow; i <= lastRow; ++i) {
    // A row belongs to the cell that holds its centre. With cell 7.3 and origin -2.25, cell 1
    // starts at 5.05, so its first row is ceil(4.55) = 5. The bottom uses the same formula for the
    // next cell, so neighbours neither overlap nor leave a row out.
    const std::int64_t top = heldBound(std::ceil(i * cs + grid.originY - 0.5), held.sliceTop, held.sliceEnd);
    const std::int64_t bottom = heldBound(std::ceil((i + 1) * cs + grid.originY - 0.5), held.sliceTop, held.sliceEnd);
    for (std::int64_t j = firstCol; j <= lastCol; ++j) {
      // Each hash divided by 2^32 lies in 0 up to but not including 1, and is then spread over
      // -span to span. The changed seed gives the vertical shift its own sequence, so tiles do not
      // move along a diagonal.
      const double ux = tilesChain(seedBits, i, j) / 4294967296.0, uy = tilesChain(seedBits ^ 0x2545F491u, i, j) / 4294967296.0;
      // A shift past the image lands nothing, whatever its size.
      const std::int64_t dx = heldBound(std::round((ux * 2 - 1) * span), -(w + 1), w + 1);
      const std::int64_t dy = heldBound(std::round((uy * 2 - 1) * span), -(h + 1), h + 1);
      const std::int64_t left = heldBound(std::ceil(j * cs + grid.originX - 0.5), 0, w);
      const std::int64_t right = heldBound(std::ceil((j + 1) * cs + grid.originX - 0.5), 0, w);
      // The source columns are cut so that their target stays in the row: with w = 30, a tile at
      // 24 to 30 and dx = 3, only columns 24 to 26 are copied, to 27 to 29.
      const std::int64_t fromCol = std::max(left, -dx), toCol = std::min(right, w - dx);
      // Must come before the copy, where a negative count would turn into a huge unsigned size.
      if (fromCol >= toCol) continue;
      const std::int64_t fromRow = std::max(top, start - dy), toRow = std::min(bottom, end - dy);
      // Where tiles overlap the later cell wins, so the loop order is part of the result and must
      // be the same in every band.
      for (std::int64_t k = fromRow; k < toRow; ++k) {
        // The target row counts from the band's first row, but the source row counts from the
        // slice's first row, which includes the halo.
        std::memcpy(out.data() + ((k + dy - start) * w + fromCol + dx) * 4,
                    slice.bytes.data() + ((k - held.sliceTop) * w + fromCol) * 4,
                    static_cast<std::size_t>(toCol - fromCol) * 4);
      }
    }
  }
  return out;
}

BandFunction tilesWork(const CellGrid& grid, TilesFill fill, std::uint32_t colour, std::int64_t seed,
                       double maxOffset) {
  // Everything is captured by value, so the band function stays valid after the caller's grid is
  // gone.
  return [=](const BandSlice& slice) { return tilesBand(slice, grid, fill, colour, seed, maxOffset); };
}

QCoro::Task<toolkit::Image> tiles(toolkit::Image image, std::uint32_t colour, TilesFill fill, CellGrid grid,
                                  FilterRunContext context, std::int64_t seed, double maxOffset) {
  if (!usable(grid)) throw FilterRefusal(kFilterCouldNotRead);
  // The height has to be read before the image is moved into the runner below.
  const int halo = tilesHalo(grid, maxOffset, image.height());
  co_return co_await runPixelateBands(std::move(image), halo, std::move(context),
                                      tilesWork(grid, fill, colour, seed, maxOffset));
}

}  // namespace kestrune
