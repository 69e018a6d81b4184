/*
 * Maps pixels to square cells by the position of their centres, and places one repeatable point in
 * each cell by hashing the seed with the cell's row and column.
 */
#include "app/imaging/kernels/cell_grid.h"

#include <cmath>

namespace kestrune {

CellGrid::CellGrid(double originX, double originY, double cellSize)
    : originX(originX), originY(originY), cellSize(cellSize >= 1 ? cellSize : 1) {}

std::int64_t CellGrid::col(std::int64_t x) const {
  // Floor rather than a plain cast, which would round towards zero and pull pixels just left of
  // the origin into column 0.
  return static_cast<std::int64_t>(std::floor((static_cast<double>(x) + 0.5 - originX) / cellSize));
}

std::int64_t CellGrid::row(std::int64_t y) const {
  return static_cast<std::int64_t>(std::floor((static_cast<double>(y) + 0.5 - originY) / cellSize));
}

CellPoint cellSeed(const CellGrid& grid, std::int64_t column, std::int64_t row, std::int64_t seed) {
  // Negative cells wrap modulo 2^32, so they hash like any others.
  const auto c = static_cast<std::uint32_t>(column), r = static_cast<std::uint32_t>(row);
  const auto s = static_cast<std::uint32_t>(seed);
  // Row and column enter at different steps, so cells (2, 3) and (3, 2) get different points.
  const std::uint32_t hx = mix32(mix32(mix32(s) ^ r) ^ c);
  const std::uint32_t hy = mix32(mix32(mix32(s ^ 0x5bd1e995u) ^ r) ^ c);
  return {grid.originX + (static_cast<double>(column) + 0.1 + 0.8 * hx / 4294967296.0) * grid.cellSize,
          grid.originY + (static_cast<double>(row) + 0.1 + 0.8 * hy / 4294967296.0) * grid.cellSize};
}

}  // namespace kestrune
