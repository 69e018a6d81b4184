/*
 * Checks that the inverse undoes a combined move, turn and scale to within 1e-12, and that
 * matrices without a usable determinant give no inverse.
 */
#include "toolkit/canvas/matrix_inverse.h"

#include <gtest/gtest.h>

#include <limits>

namespace toolkit {
namespace {

TEST(MatrixInverse, UndoesAnAffineTransform) {
  Matrix4 m = Matrix4::translationValues(30, -12);
  m.rotateZ(0.7);
  m.scale(2, 0.5);
  const std::optional<Matrix4> inverse = invertMatrix4(m);
  ASSERT_TRUE(inverse);
  const Matrix4 product = m * *inverse;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Matrix4::identity().m[i], 1e-12) << i;
  const Offset p = inverse->transformPoint(m.transformPoint({5, 7}));
  EXPECT_NEAR(p.dx, 5, 1e-12);
  EXPECT_NEAR(p.dy, 7, 1e-12);
}

TEST(MatrixInverse, RefusesASingularOrNonFiniteMatrix) {
  // A zero y scale makes the determinant 0.
  EXPECT_FALSE(invertMatrix4(Matrix4::diagonal3Values(1, 0)));
  Matrix4 nan = Matrix4::identity();
  nan.m[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(invertMatrix4(nan));
  Matrix4 huge = Matrix4::identity();
  // Each entry is finite, but the determinant, 1e600, overflows a double to infinity.
  huge.m[0] = huge.m[5] = huge.m[10] = 1e200;
  EXPECT_FALSE(invertMatrix4(huge));
}

}  // namespace
}  // namespace toolkit
