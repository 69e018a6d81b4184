/*
 * Pins the edge cases of the geometry helpers, mostly as tables of input and expected result:
 * borders, NaN, empty input, index limits and fallbacks. Floating-point results are compared
 * exactly, which works because the inputs give exact values.
 */
#include "app/core/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

const std::vector<Point> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

struct PolygonCase {
  Point point;
  std::vector<Point> polygon;
  bool inside;
};

TEST(PointInPolygon, Table) {
  // The vertex (5, 5) cuts a notch into the side at y = 10. From (5, 8) the ray meets sides at x =
  // 8 and x = 10, two flips, so the point is outside.
  const std::vector<Point> concave = {{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}};
  const PolygonCase cases[] = {
      {{5, 5}, kSquare, true},
      {{-1, 5}, kSquare, false},
      {{11, 5}, kSquare, false},
      {{5, -0.1}, kSquare, false},
      {{5, 5}, {}, false},
      {{5, 8}, concave, false},  // in the notch
      {{2, 6}, concave, true},
      // On the left edge: strict x comparison counts the crossing, on the right it does not.
      {{0, 5}, kSquare, true},
      {{10, 5}, kSquare, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointInPolygon(c.point, c.polygon), c.inside) << c.point.x << "," << c.point.y;
  }
}

TEST(BoundsOfPoints, EmptyNaNAndNormal) {
  EXPECT_EQ(boundsOfPoints({}), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(boundsOfPoints({{3, -2}, {-1, 7}, {2, 2}}), (Rect{-1, -2, 3, 7}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN spoils only its own axis: the first point still gives y = 4 and the second x = 1.
  EXPECT_EQ(boundsOfPoints({{nan, 4}, {1, nan}, {5, 6}}), (Rect{1, 4, 5, 6}));
}

TEST(GridTriangleIndices, ThreeByTwoAndCacheSharing) {
  auto list = gridTriangleIndices(3, 2);
  ASSERT_TRUE(list);
  // The first cell starts at vertex 0 and gives 0, 1, 3 and 3, 1, 4; the second repeats the
  // pattern from vertex 1.
  EXPECT_EQ(*list, (std::vector<uint16_t>{0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}));
  // Equal pointers, not just equal contents, show that the cache answered.
  EXPECT_EQ(gridTriangleIndices(3, 2).get(), list.get());
  // Both grids have six vertices, so a cache key made from the product alone would fail here.
  EXPECT_NE(gridTriangleIndices(2, 3).get(), list.get());
}

TEST(GridTriangleIndices, RefusesGridsOutsideSixteenBitIndices) {
  struct Case {
    int c, r;
    bool ok;
  };
  // 257 x 256 is 65792 vertices, too many; 65536 x 1 fits the limit but has no second row to form
  // triangles.
  const Case cases[] = {{256, 256, true}, {257, 256, false}, {65536, 1, false},
                        {1, 5, false},    {5, 1, false},     {0, 0, false},
                        {2, 2, true},     {-3, 4, false}};
  for (const auto& c : cases) {
    auto list = gridTriangleIndices(c.c, c.r);
    EXPECT_EQ(list != nullptr, c.ok) << c.c << "x" << c.r;
  }
  auto full = gridTriangleIndices(256, 256);
  ASSERT_TRUE(full);
  // 255 x 255 cells of six indices each, ending on the largest value 16 bits can hold.
  EXPECT_EQ(full->size(), 255u * 255u * 6u);
  EXPECT_EQ(full->back(), 65535);
}

TEST(GridRestPositions, Layout) {
  // Width 10 over two gaps steps by 5; height 20 over one gap steps by 20.
  EXPECT_EQ(gridRestPositions(Rect{0, 0, 10, 20}, 3, 2),
            (std::vector<float>{0, 0, 5, 0, 10, 0, 0, 20, 5, 20, 10, 20}));
  // A single column or row has no step.
  EXPECT_EQ(gridRestPositions(Rect{1, 2, 10, 20}, 1, 2), (std::vector<float>{1, 2, 1, 20}));
  EXPECT_TRUE(gridRestPositions(Rect{0, 0, 1, 1}, 0, 3).empty());
}

TEST(SanitizeDocumentDpi, Table) {
  using nlohmann::json;
  // Both bounds, 1 and 10000, are kept as they are, while 0.5 and 10001 fall back to 96.
  const std::pair<json, double> cases[] = {
      {json(nullptr), 96},   {json("300"), 96},   {json(0), 96},      {json(0.5), 96},
      {json(10001), 96},     {json(std::numeric_limits<double>::infinity()), 96},
      {json(1), 1},          {json(72), 72},      {json(10000), 10000}, {json(300.5), 300.5},
      {json(true), 96},      {json(json::array()), 96},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeDocumentDpi(in), want) << in.dump();
}

TEST(DocumentUnit, NamesRoundTripAndUnknownIsPx) {
  for (auto u : {DocumentUnit::px, DocumentUnit::inch, DocumentUnit::cm, DocumentUnit::mm,
                 DocumentUnit::pt}) {
    EXPECT_EQ(documentUnitFromName(documentUnitName(u)), u);
  }
  EXPECT_EQ(documentUnitName(DocumentUnit::inch), "inch");
  EXPECT_EQ(documentUnitFromName("furlong"), DocumentUnit::px);
}

}  // namespace
}  // namespace kestrune
