/*
 * Pins the hash and the seeded points to exact values, since any change to the mixing would move
 * the cells of existing results. The other cases check the range of the points and which cell a
 * pixel centre falls in.
 */
#include "app/imaging/kernels/cell_grid.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Mix32, IsTheFixedHashStep) {
  EXPECT_EQ(mix32(0), 0u);
  // This is the y hash of cell (0, 0) with seed 0. It gives 0.1 + 0.8 x 596165549 / 2^32 = 0.21104
  // of a cell, the 2.1104 expected below for size 10.
  EXPECT_EQ(mix32(mix32(mix32(0x5bd1e995u))), 596165549u);
}

TEST(CellSeed, KnownPoints) {
  struct Case {
    CellGrid grid;
    std::int64_t column, row, seed;
    double x, y;
  };
  const Case cases[] = {
      {CellGrid(0, 0, 10), 0, 0, 0, 1.0, 2.1104448679834604},
      {CellGrid(0, 0, 10), 3, 2, 1, 32.98627405241132, 23.213415659964088},
      {CellGrid(0, 0, 10), -1, 0, 0, -5.7684925608336926, 7.461186246946454},
  };
  for (const Case& c : cases) {
    const CellPoint p = cellSeed(c.grid, c.column, c.row, c.seed);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.column << "," << c.row;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.column << "," << c.row;
  }
  // Anchored at the origin: the same cell moves with it.
  const CellPoint moved = cellSeed(CellGrid(3.5, -2, 10), 3, 2, 1);
  EXPECT_DOUBLE_EQ(moved.x, 32.98627405241132 + 3.5);
  EXPECT_DOUBLE_EQ(moved.y, 23.213415659964088 - 2);
}

TEST(CellSeed, StaysInTheMiddleOfItsCell) {
  const CellGrid grid(0.25, 0.75, 7);
  for (std::int64_t c = -20; c <= 20; c += 3) {
    for (std::int64_t r = -20; r <= 20; r += 5) {
      const CellPoint p = cellSeed(grid, c, r, 12345);
      const double fx = (p.x - grid.originX) / grid.cellSize - static_cast<double>(c);
      const double fy = (p.y - grid.originY) / grid.cellSize - static_cast<double>(r);
      // Dividing the position back out can round slightly below 0.1, hence the tolerance.
      EXPECT_GE(fx, 0.1 - 1e-9);
      EXPECT_LT(fx, 0.9);
      EXPECT_GE(fy, 0.1 - 1e-9);
      EXPECT_LT(fy, 0.9);
    }
  }
}

// With origin 3.5 and size 4, the centre of pixel 3 lies exactly on the corner and belongs to
// column 0, while pixel 2 gives -0.25 and so column -1.
TEST(CellGridTest, PixelCentresPickTheirCell) {
  const CellGrid grid(3.5, 0, 4);
  EXPECT_EQ(grid.col(3), 0);
  EXPECT_EQ(grid.col(2), -1);
  EXPECT_EQ(grid.col(7), 1);
  EXPECT_EQ(grid.col(-1), -1);
  EXPECT_EQ(grid.row(3), 0);
  EXPECT_EQ(grid.row(4), 1);
  EXPECT_EQ(CellGrid(0, 0, 0.4).cellSize, 1);
  EXPECT_EQ(CellGrid(0, 0, -3).cellSize, 1);
  EXPECT_EQ(CellGrid(0, 0, 2.5).cellSize, 2.5);
}

}  // namespace
}  // namespace kestrune
