#include "app/layers/smart_object/surface_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

TEST(SurfaceMesh, EnvelopeSpansThePointsAndIgnoresNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The point without an x still bounds y, the one without a y still bounds x.
  const SurfaceMesh mesh{1, 1, {10, 5, nan, 40, -3, 7, 12, nan}};
  EXPECT_EQ(mesh.envelope(), (Rect{-3, 5, 12, 40}));
  EXPECT_EQ(mesh.vertexCount(), 4);
}

TEST(SurfaceMesh, EnvelopeOfNoPointsIsTheInvertedInfiniteBox) {
  const Rect r = SurfaceMesh{1, 1, {}}.envelope();
  EXPECT_TRUE(std::isinf(r.left) && r.left > 0);
  EXPECT_TRUE(std::isinf(r.top) && r.top > 0);
  EXPECT_TRUE(std::isinf(r.right) && r.right < 0);
  EXPECT_TRUE(std::isinf(r.bottom) && r.bottom < 0);
}

TEST(SurfaceMesh, VertexCountDoesNotOverflow) {
  EXPECT_EQ((SurfaceMesh{2147483647, 2147483647, {}}.vertexCount()), 2147483648LL * 2147483648LL);
}

}  // namespace
}  // namespace kestrune
