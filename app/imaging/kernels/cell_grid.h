#pragma once
// The square cell grid of the cell kernels, anchored at the layer content's origin inside the
// filter input so that cells stay in place whatever the padding and the band boundaries, and
// the seeded hash that gives every cell the same jittered point on any worker.
#include <cstdint>

namespace kestrune {

struct CellGrid {
  double originX = 0;   // x of the corner of cell (0, 0), image pixels
  double originY = 0;
  double cellSize = 1;  // at least 1

  CellGrid() = default;
  // A size below 1 (or not a number) is used as 1.
  CellGrid(double originX, double originY, double cellSize);

  // The column whose span holds the centre of pixel column x: floor((x + 0.5 - originX) / cellSize).
  std::int64_t col(std::int64_t x) const;
  std::int64_t row(std::int64_t y) const;

  bool operator==(const CellGrid&) const = default;
};

// The 32-bit hash step of the cell kernels (xor-shift and multiply, modulo 2^32).
inline std::uint32_t mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

struct CellPoint {
  double x = 0;
  double y = 0;
};

// The seeded point of cell (column, row), between 0.1 and 0.9 of a cell from its top-left
// corner on each axis, in image pixels.
CellPoint cellSeed(const CellGrid& grid, std::int64_t column, std::int64_t row, std::int64_t seed);

}  // namespace kestrune
