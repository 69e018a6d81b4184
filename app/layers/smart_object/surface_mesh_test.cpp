/*
 * Tests the surface mesh value in four areas: its bounds and vertex count, its JSON form, the
 * refusal of malformed input, and its mapping from one box to another. The refusal test also
 * counts log lines, since a dropped mesh must leave one message unless the value was null.
 */
#include "app/layers/smart_object/surface_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

TEST(SurfaceMesh, EnvelopeSpansThePointsAndIgnoresNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The point without an x still bounds y, the one without a y still bounds x.
  const SurfaceMesh mesh{1, 1, {10, 5, nan, 40, -3, 7, 12, nan}};
  // The bottom of 40 comes from the point without an x, and the right side of 12 from the one
  // without a y. Skipping a whole point because of one NaN would give 7 and 10 instead.
  EXPECT_EQ(mesh.envelope(), (Rect{-3, 5, 12, 40}));
  EXPECT_EQ(mesh.vertexCount(), 4);
}

TEST(SurfaceMesh, EnvelopeOfNoPointsIsTheInvertedInfiniteBox) {
  // With no points the starting bounds come back unchanged. The signs are checked as well because
  // isinf accepts either infinity.
  const Rect r = SurfaceMesh{1, 1, {}}.envelope();
  EXPECT_TRUE(std::isinf(r.left) && r.left > 0);
  EXPECT_TRUE(std::isinf(r.top) && r.top > 0);
  EXPECT_TRUE(std::isinf(r.right) && r.right < 0);
  EXPECT_TRUE(std::isinf(r.bottom) && r.bottom < 0);
}

TEST(SurfaceMesh, VertexCountDoesNotOverflow) {
  // Adding 1 to this column count as an int would overflow, so the widening must come before the
  // addition. The product is 2^62, which fits in a signed 64-bit number.
  EXPECT_EQ((SurfaceMesh{2147483647, 2147483647, {}}.vertexCount()), 2147483648LL * 2147483648LL);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

using nlohmann::ordered_json;

// The stored form of a cols x rows grid with every point at (i, -i).
ordered_json gridJson(long long cols, long long rows) {
  ordered_json points = ordered_json::array();
  const long long n = 2 * (cols + 1) * (rows + 1);
  // For one cell this gives 0, -1, 2, -3, 4, -5, 6, -7, where i counts numbers rather than
  // vertices.
  for (long long i = 0; i < n; ++i) points.push_back(static_cast<double>(i % 2 ? -i : i));
  return ordered_json{{"cols", cols}, {"rows", rows}, {"points", points}};
}

TEST(SurfaceMeshJson, RoundTripsItsGridAndKeyOrder) {
  const SurfaceMesh mesh{2, 1, {0, 0, 5, 0, 10.5f, 0, 0, 4, 5, 4.25f, 10, 4}};
  const ordered_json json = mesh.toJson();
  // The text is compared whole, so both the key order and the trailing .0 of whole coordinates are
  // part of the stored form.
  EXPECT_EQ(json.dump(), R"({"cols":2,"rows":1,"points":[0.0,0.0,5.0,0.0,10.5,0.0,0.0,4.0,5.0,4.25,10.0,4.0]})");
  // Parsing yields unsigned counts, while gridJson stores signed ones; fromJson has to accept both
  // kinds.
  const auto back = SurfaceMesh::fromJson(toolkit::parseJsonText<ordered_json>(json.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, mesh);
  EXPECT_EQ(std::hash<SurfaceMesh>{}(*back), std::hash<SurfaceMesh>{}(mesh));
}

TEST(SurfaceMeshJson, ReadsTheLargestGridAndRefusesEveryFault) {
  EXPECT_TRUE(SurfaceMesh::fromJson(gridJson(255, 255)));  // 65536 vertices
  toolkit::testing::CapturedLog log;
  struct Case {
    const char* name;
    ordered_json json;
  };
  ordered_json twoPointZero = gridJson(2, 2);
  twoPointZero["cols"] = 2.0;
  ordered_json infinite = gridJson(1, 1);
  // JSON text has no infinity, so this value is put straight into the parsed form.
  infinite["points"][3] = std::numeric_limits<double>::infinity();
  ordered_json text = gridJson(1, 1);
  text["points"][0] = "1";
  ordered_json beyondFloat = gridJson(1, 1);
  beyondFloat["points"][5] = 1e300;
  ordered_json shortList = gridJson(1, 1);
  shortList["points"].erase(shortList["points"].size() - 1);
  ordered_json huge = gridJson(1, 1);
  huge["cols"] = 4000000000ULL;  // refused by the cap before the list is looked at
  ordered_json negative = gridJson(1, 1);
  negative["rows"] = -1;
  // In the first case each count is below the cap, but 257 x 256 = 65792 vertices exceed 65536, so
  // only the check on the product can refuse it.
  const Case cases[] = {
      {"256 x 255 cells", gridJson(256, 255)},
      {"cols 2.0", twoPointZero},
      {"cols 0", gridJson(0, 3)},
      {"negative rows", negative},
      {"an infinite point", infinite},
      {"a point as text", text},
      {"a point beyond the float range", beyondFloat},
      {"one number short", shortList},
      {"four billion cols", huge},
      {"points not a list", ordered_json{{"cols", 1}, {"rows", 1}, {"points", ordered_json::object()}}},
      {"a list", ordered_json::array({1, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SurfaceMesh::fromJson(c.json)) << c.name;
  }
  // Comparing with the number of cases shows that each refusal logs once; a new case is counted
  // without further changes.
  EXPECT_EQ(log.count("surface mesh dropped - "), static_cast<int>(std::size(cases)));
  EXPECT_FALSE(SurfaceMesh::fromJson(ordered_json()));
  EXPECT_EQ(log.count("surface mesh dropped - "), static_cast<int>(std::size(cases)));  // null says nothing
}

TEST(SurfaceMeshMapping, FollowsTheBoxAndKeepsItselfWhenItCannot) {
  const SurfaceMesh mesh{1, 1, {10, 20, 30, 20, 10, 60, 30, 60}};
  const Rect box{10, 20, 30, 60};
  // Twice as wide, moved right by 5: every x offset from the left edge doubles.
  const SurfaceMesh wider = mesh.mapped(box, Rect{15, 20, 55, 60});
  // The scale is 40 / 20 = 2, so x 30 becomes 2 * (30 - 10) + 15 = 55.
  EXPECT_EQ(wider.points, (std::vector<float>{15, 20, 55, 20, 15, 60, 55, 60}));
  EXPECT_EQ(wider.cols, 1);
  // Mirrored: the points flip across the box.
  EXPECT_EQ(mesh.mapped(box, Rect{30, 20, 10, 60}).points, (std::vector<float>{30, 20, 10, 20, 30, 60, 10, 60}));
  EXPECT_EQ(mesh.mapped(box, box), mesh);
  EXPECT_EQ(mesh.mapped(Rect{10, 20, 10, 60}, Rect{0, 0, 100, 100}), mesh);  // no width to map from
  EXPECT_EQ(mesh.mapped(Rect{10, 20, 30, 20}, Rect{0, 0, 100, 100}), mesh);  // no height
}

}  // namespace
}  // namespace kestrune
