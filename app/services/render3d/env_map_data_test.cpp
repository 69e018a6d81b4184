/*
 * Checks the direction convention and the SH evaluation against hand-worked values. The SH tests
 * build an environment through withSh with only a few coefficients set, so that each expected
 * number can be traced to single terms.
 */
#include "app/services/render3d/env_map_data.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrune::render3d {
namespace {

TEST(EquirectUvToDir, CentreLooksAlongMinusZAndTheTopIsUp) {
  struct Case {
    double u, v, x, y, z;
  };
  // The last two cases use u values off the centre: at the poles sin(theta) vanishes, so u must
  // not change the direction.
  const Case cases[] = {
      {0.5, 0.5, 0, 0, -1}, {0.75, 0.5, 1, 0, 0}, {0.25, 0.5, -1, 0, 0},
      {0.0, 0.5, 0, 0, 1},  {0.3, 0.0, 0, 1, 0},  {0.9, 1.0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    double d[3];
    equirectUvToDir(d, c.u, c.v);
    EXPECT_NEAR(d[0], c.x, 1e-12) << c.u << "," << c.v;
    EXPECT_NEAR(d[1], c.y, 1e-12) << c.u << "," << c.v;
    EXPECT_NEAR(d[2], c.z, 1e-12) << c.u << "," << c.v;
  }
}

// evaluateSh never reads the image; one black texel just keeps the sizes at their minimum of 1.
EnvMapData withSh(std::array<float, 27> sh) {
  EnvMapData d;
  d.width = 1;
  d.height = 1;
  d.sharpRgb = {0, 0, 0};
  d.shCoefficients.assign(sh.begin(), sh.end());
  return d;
}

TEST(EvaluateSh, TheDcTermAloneIsTheSameEverywhere) {
  std::array<float, 27> sh{};
  // Three different values, one per channel, would expose channels that were swapped or read with
  // the wrong stride.
  sh[0] = 1;
  sh[1] = 2;
  sh[2] = 3;
  const EnvMapData d = withSh(sh);
  for (const auto& n : {std::array<double, 3>{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0.6, 0, 0.8}}) {
    double out[3];
    d.evaluateSh(out, n[0], n[1], n[2]);
    EXPECT_NEAR(out[0], 0.28209491637, 1e-9);
    EXPECT_NEAR(out[1], 2 * 0.28209491637, 1e-9);
    EXPECT_NEAR(out[2], 3 * 0.28209491637, 1e-9);
  }
}

TEST(EvaluateSh, EachBandUsesItsOwnWeightAndNegativesBecomeZero) {
  std::array<float, 27> sh{};
  sh[0] = 1;           // red DC
  sh[3 * 1] = 1;       // red y
  sh[3 * 6 + 1] = 1;   // green 3z^2 - 1
  sh[3 * 8 + 2] = -1;  // blue x^2 - y^2
  const EnvMapData d = withSh(sh);
  double up[3];
  // With y = 1, x^2 - y^2 is -1, and the blue coefficient of -1 turns that into a positive result.
  d.evaluateSh(up, 0, 1, 0);
  EXPECT_NEAR(up[0], 0.28209491637 + 0.32573553568, 1e-9);
  EXPECT_NEAR(up[1], 0.0, 1e-12);  // -0.02628 clamped
  EXPECT_NEAR(up[2], 0.13656867733, 1e-9);
  double front[3];
  d.evaluateSh(front, 0, 0, 1);
  EXPECT_NEAR(front[0], 0.28209491637, 1e-9);
  EXPECT_NEAR(front[1], 0.07884793348 - 0.02628253839, 1e-9);
  EXPECT_NEAR(front[2], 0.0, 1e-12);
  double down[3];
  d.evaluateSh(down, 0, -1, 0);
  // Exact comparison works because the clamp writes a literal zero.
  EXPECT_EQ(down[0], 0.0);  // 0.2821 - 0.3257 is below zero
}

}  // namespace
}  // namespace kestrune::render3d
