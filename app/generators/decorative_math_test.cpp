/*
 * Checks the falloff in its core, along its edge, beyond the radius and for unusable input.
 */
#include "app/generators/decorative_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune {
namespace {

TEST(DecorativeMathTest, RadialFalloffHasAFlatCoreAndASmoothEdge) {
  struct Case {
    double distance, radius, expected;
  };
  // At 7 of 10, u = 1 - (0.7 - 0.4) / 0.6 = 0.5, giving 0.25 * 2 = 0.5. The distance -3 clamps to
  // the centre.
  const Case cases[] = {
      {0, 10, 1},
      {4, 10, 1},
      {7, 10, 0.5},
      {10, 10, 0},
      {12, 10, 0},
      {-3, 10, 1},
      {5, 0, 0},
      {0, 0, 0},
      {5, -1, 0},
      {5, std::nan(""), 0},
      {std::nan(""), 10, 0},
      // u = 1 - (0.85 - 0.4) / 0.6 = 0.25: 0.0625 * 2.5.
      {8.5, 10, 0.15625},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(radialFalloff(c.distance, c.radius), c.expected, 1e-12) << c.distance << " " << c.radius;
}

}  // namespace
}  // namespace kestrune
