/*
 * Checks the distortion quad and the functions that map a rectangle through it. The quad itself is
 * tested at the edges of its tolerance, for convexity and for its list form. Homographies are
 * checked by sending points through the matrix with apply and comparing them with toLocalCorners,
 * so the two must agree on corner order. The grid and envelope tests use box sizes that give whole
 * numbers which can be followed by hand.
 */
#include "app/layers/distort/distort_quad.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// (x, y) through the projective map, divided by w; and w itself.
struct Mapped {
  double x, y, w;
};
// The matrix is indexed by row, then column, and z is taken as 0. Returning w as well lets a test
// tell an affine map, where it stays 1, from a projective one.
Mapped apply(const toolkit::Matrix4& m, double x, double y) {
  const double w = m(3, 0) * x + m(3, 1) * y + m(3, 3);
  return {(m(0, 0) * x + m(0, 1) * y + m(0, 3)) / w, (m(1, 0) * x + m(1, 1) * y + m(1, 3)) / w, w};
}

TEST(DistortQuad, IdentityWithinTheToleranceOnly) {
  EXPECT_TRUE(DistortQuad{}.isIdentity());
  // Deviations of half the tolerance in both directions, spread over three corners.
  DistortQuad near{{0.00005, -0.00005}, {1.00005, 0}, {1, 0.99995}, {0, 1}};
  EXPECT_TRUE(near.isIdentity());
  DistortQuad off = DistortQuad{};
  off.bottomRight.y = 1.0001;
  EXPECT_FALSE(off.isIdentity());
  off = DistortQuad{};
  off.topLeft.x = -0.0001;
  EXPECT_FALSE(off.isIdentity());
  off.topLeft.x = -0.00009;
  EXPECT_TRUE(off.isIdentity());
  DistortQuad nan = DistortQuad{};
  nan.topLeft.x = NAN;
  EXPECT_FALSE(nan.isIdentity());
}

TEST(DistortQuad, ConvexityRefusesBowTiesAndCollinearCorners) {
  struct Case {
    DistortQuad quad;
    bool convex;
  };
  // Only agreement between the turns matters, so both windings are convex. The dent turns by 0.3
  // at its second corner and by -0.4 at its third; the collinear corners and the doubled point
  // each give a cross product of 0.
  const Case cases[] = {
      {DistortQuad{}, true},
      {DistortQuad{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},        // wound the other way
      {DistortQuad{{0.2, 0.1}, {0.9, 0}, {1, 0.8}, {0, 1}}, true},
      {DistortQuad{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, false},       // bow tie: two corners swapped
      {DistortQuad{{0, 0}, {0.5, 0}, {1, 0}, {0, 1}}, false},     // three corners on a line
      {DistortQuad{{0, 0}, {1, 0}, {0.3, 0.3}, {0, 1}}, false},   // a dent
      {DistortQuad{{0, 0}, {0, 0}, {1, 1}, {0, 1}}, false},       // two corners on one point
  };
  for (const auto& c : cases) EXPECT_EQ(c.quad.isConvex(), c.convex) << c.quad.toString();
}

TEST(DistortQuad, ListRoundTripAndRefusals) {
  // Two coordinates lie outside 0..1, so the round trip also shows that nothing is clamped.
  const DistortQuad q{{0.1, 0.2}, {0.9, 0}, {1, 1.5}, {-0.25, 1}};
  EXPECT_EQ(q.toList().dump(), "[0.1,0.2,0.9,0.0,1.0,1.5,-0.25,1.0]");
  EXPECT_EQ(DistortQuad::fromList(q.toList()), q);
  EXPECT_EQ(DistortQuad::fromList(toolkit::parseJsonText<Json>("[0,0,1,0,1,1,0,1]")), DistortQuad{});
  // A ninth element is ignored, while seven elements are refused below.
  EXPECT_EQ(DistortQuad::fromList(toolkit::parseJsonText<Json>("[0,0,1,0,1,1,0,1,9]")), DistortQuad{});
  for (const char* bad : {"[0,0,1,0,1,1,0]", R"([0,0,1,0,1,1,0,"1"])", "{}", "null"}) {
    EXPECT_THROW(DistortQuad::fromList(toolkit::parseJsonText<Json>(bad)), JsonFormatError) << bad;
  }
  // JSON text cannot express infinity, so the value is put straight into the parsed form.
  Json nonFinite = DistortQuad{}.toList();
  nonFinite[3] = INFINITY;
  EXPECT_THROW(DistortQuad::fromList(nonFinite), JsonFormatError);
  EXPECT_EQ(DistortQuad{}.toString(), "DistortQuad((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0))");
  EXPECT_EQ(std::hash<DistortQuad>{}(DistortQuad::fromList(q.toList())), std::hash<DistortQuad>{}(q));
}

TEST(Homography, IdentityQuadGivesTheIdentityMap) {
  const auto m = homographyRectToQuad(Rect{0, 0, 100, 50}, DistortQuad{});
  for (auto [x, y] : {std::pair{0.0, 0.0}, {100.0, 50.0}, {37.0, 12.0}}) {
    const auto p = apply(m, x, y);
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.w, 1, 1e-12);
  }
  // This quad is not the identity, so the identity matrix can only come from the check for a box
  // without width.
  EXPECT_EQ(homographyRectToQuad(Rect{10, 10, 10, 60}, DistortQuad{{0, 0}, {2, 0}, {1, 1}, {0, 1}}),
            toolkit::Matrix4::identity());
}

TEST(Homography, MapsTheBoxCornersOntoTheQuadsCorners) {
  // The box is off the origin and wider than it is high, so a lost offset or swapped sizes would
  // show.
  const Rect rect{10, 20, 110, 70};
  const DistortQuad quads[] = {
      DistortQuad{{0, 0}, {1.3, -0.2}, {1, 1}, {0, 1}},           // only the top right moves
      DistortQuad{{0.1, 0.2}, {0.8, 0.05}, {1.2, 0.9}, {-0.1, 1.1}},
      DistortQuad{{0.2, 0}, {1.2, 0}, {1, 1}, {0, 1}},            // a parallelogram
  };
  // Listed in the order of toLocalCorners, because the loop pairs them by index.
  const Point box[] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  for (const auto& q : quads) {
    const auto m = homographyRectToQuad(rect, q);
    const auto want = q.toLocalCorners(rect);
    for (int i = 0; i < 4; ++i) {
      const auto p = apply(m, box[i].x, box[i].y);
      EXPECT_NEAR(p.x, want[i].x, 1e-9) << q.toString() << " corner " << i;
      EXPECT_NEAR(p.y, want[i].y, 1e-9) << q.toString() << " corner " << i;
    }
    // z must pass through unscaled and take nothing from x.
    EXPECT_EQ(m(2, 2), 1);
    EXPECT_EQ(m(2, 0), 0);
  }
  // Moving one corner makes the map projective: w changes across the box.
  const auto m = homographyRectToQuad(rect, quads[0]);
  // w is 1 at the top left corner and 1 - 1/6 + 1/4 = 13/12 at the bottom right one.
  EXPECT_NE(apply(m, 10, 20).w, apply(m, 110, 70).w);
  // A parallelogram stays affine.
  const auto affine = homographyRectToQuad(rect, quads[2]);
  // The alternating sum of its corners cancels, 0.2 - 1.2 + 1 - 0 = 0 in x, which selects the
  // affine branch.
  EXPECT_NEAR(apply(affine, 110, 70).w, 1, 1e-12);
}

TEST(BilinearGrid, SeventeenBySeventeenVerticesInsideTheQuad) {
  const auto grid = bilinearQuadPositions(Rect{0, 0, 160, 160}, DistortQuad{});
  ASSERT_EQ(grid.size(), 578u);
  for (int j = 0; j < 17; ++j) {
    for (int k = 0; k < 17; ++k) {
      // The 160-unit box has 16 steps, so vertices lie 10 apart. Vertex k of row j starts at index
      // (j * 17 + k) * 2, x before y.
      EXPECT_FLOAT_EQ(grid[(j * 17 + k) * 2], 10.0f * k);
      EXPECT_FLOAT_EQ(grid[(j * 17 + k) * 2 + 1], 10.0f * j);
    }
  }
  const DistortQuad bow{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const auto twisted = bilinearQuadPositions(Rect{0, 0, 16, 16}, bow);
  // The last row runs from the bottom-left corner (1, 1) to the bottom-right one (0, 1).
  EXPECT_FLOAT_EQ(twisted[(16 * 17) * 2], 16);
  EXPECT_FLOAT_EQ(twisted[(16 * 17 + 16) * 2], 0);
  // Halfway down, both side edges of the bow tie are at (8, 8), so the whole middle row collapses
  // into that point.
  EXPECT_FLOAT_EQ(twisted[(8 * 17 + 8) * 2 + 1], 8);
}

TEST(QuadEnvelope, GrowsOnlyWhenACornerLeavesTheBox) {
  const Rect r{10, 10, 110, 60};
  EXPECT_EQ(quadEnvelope(r, DistortQuad{}), r);
  EXPECT_EQ(quadEnvelope(r, DistortQuad{{0.1, 0.1}, {0.9, 0}, {1, 1}, {0, 0.8}}), r);
  // The left edge moves to 10 - 0.5 * 100 = -40 and the bottom to 10 + 2 * 50 = 110; the other two
  // sides stay where they were.
  EXPECT_EQ(quadEnvelope(r, DistortQuad{{-0.5, 0}, {1, 0}, {1, 2}, {0, 1}}), (Rect{-40, 10, 110, 110}));
}

}  // namespace
}  // namespace kestrune
