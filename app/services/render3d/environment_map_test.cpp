#include "app/services/render3d/environment_map.h"
#include "app/services/render3d/render_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune::render3d {
namespace {

TEST(EquirectUnitDirToUv, AxesLandWhereTheMapConventionPutsThem) {
  struct Case {
    double x, y, z, u, v;
  };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {0, 1, 0, 0.5, 0},    {0, -1, 0, 0.5, 1},   {0, 0, -1, 0.5, 0.5}, {1, 0, 0, 0.75, 0.5},
      {-1, 0, 0, 0.25, 0.5}, {0, 0, 1, 1.0, 0.5}, {s, 0, -s, 0.625, 0.5}, {0, s, -s, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    double uv[2];
    equirectUnitDirToUv(uv, c.x, c.y, c.z);
    EXPECT_NEAR(uv[0], c.u, 5e-5) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(uv[1], c.v, 5e-5) << c.x << "," << c.y << "," << c.z;
  }
  // The round trip through the exact inverse stays within the polynomials' error.
  for (double u = 0.05; u < 1; u += 0.1) {
    for (double v = 0.05; v < 1; v += 0.1) {
      double d[3], uv[2];
      equirectUvToDir(d, u, v);
      equirectUnitDirToUv(uv, d[0], d[1], d[2]);
      EXPECT_NEAR(uv[0], u, 5e-5);
      EXPECT_NEAR(uv[1], v, 5e-5);
    }
  }
}

// A 4 x 2 image whose texel (i, j) has red i, green j, blue 10 i + j.
std::shared_ptr<EnvMapData> ramp() {
  auto d = std::make_shared<EnvMapData>();
  d->width = 4;
  d->height = 2;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 4; ++i) d->sharpRgb.insert(d->sharpRgb.end(), {float(i), float(j), float(10 * i + j)});
  }
  d->shCoefficients.assign(27, 0);
  d->shCoefficients[0] = d->shCoefficients[1] = d->shCoefficients[2] = 1;  // L0 alone
  d->shCoefficients[3 * 3] = 2;  // red: L3 (x)
  d->keyDirX = 0.6;
  d->keyDirY = 0.8;
  d->keyDirZ = 0;
  d->keyR = 0.9;
  return d;
}

TEST(EnvMapDataSampleInto, WrapsAcrossUAndClampsInV) {
  const auto d = ramp();
  double a[3], b[3];
  d->sampleInto(a, 1.25, 0.25);
  d->sampleInto(b, 0.25, 0.25);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[2], b[2]);
  d->sampleInto(a, 0, 0.25);  // half the last column and half the first
  EXPECT_DOUBLE_EQ(a[0], 1.5);
  d->sampleInto(a, 0.375, 0);  // only the first row
  EXPECT_DOUBLE_EQ(a[1], 0);
  EXPECT_DOUBLE_EQ(a[0], 1);
  d->sampleInto(a, 0.375, 1);  // only the last row
  EXPECT_DOUBLE_EQ(a[1], 1);
  d->sampleInto(a, 0.5, 0.5);  // the middle of four texels
  EXPECT_DOUBLE_EQ(a[0], 1.5);
  EXPECT_DOUBLE_EQ(a[1], 0.5);
  d->sampleInto(a, -0.125, 0.25);  // negative u wraps to the last column
  EXPECT_DOUBLE_EQ(a[0], 3);
}

TEST(EnvironmentMap, ProceduralSky) {
  EnvironmentMap sky = EnvironmentMap::procedural();
  struct Case {
    double x, y, z, r, b;
  };
  const Case cases[] = {{0, 0, -1, 0.72, 0.766}, {0, -1, 0, 0.22, 0.241}, {0, 1, 0, 1.2875, 1.3475}, {1, 0, 0, 0.72, 0.766}};
  for (const Case& c : cases) {
    double out[3];
    sky.reflection(out, c.x, c.y, c.z, 0.1);
    EXPECT_NEAR(out[0], c.r, 1e-12) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(out[1], c.r, 1e-12);
    EXPECT_NEAR(out[2], c.b, 1e-12);
  }
  double diffuse[3];
  sky.irradiance(diffuse, 0, 1, 0);
  EXPECT_EQ(diffuse[0], 0.28);
  EXPECT_FALSE(sky.keyColor());
  EXPECT_FALSE(sky.keyDirection());
  // Without data the lane's intensity and rotation play no part.
  EnvironmentMap lane = environmentFor(nullptr, 3, 0.5);
  lane.reflection(diffuse, 0, 0, -1, 0.9);
  EXPECT_NEAR(diffuse[0], 0.72, 1e-12);
}

TEST(EnvironmentMap, RoughnessChoosesBetweenTheSharpImageAndTheSh) {
  const auto d = ramp();
  EnvironmentMap env = EnvironmentMap::fromData(d, 1, 0);
  double sh[3], sharp[3], out[3];
  d->evaluateSh(sh, 0, 0, -1);
  d->sampleInto(sharp, 0.5, 0.5);
  env.reflection(out, 0, 0, -1, 0.25);
  EXPECT_DOUBLE_EQ(out[0], sh[0]);
  env.reflection(out, 0, 0, -1, 0.2499);
  EXPECT_NEAR(out[0], sharp[0], 1e-3);  // v of the polynomial arccosine
  EXPECT_NEAR(out[2], sharp[2], 1e-3);
  env.irradiance(out, 0, 0, -1);
  EXPECT_DOUBLE_EQ(out[1], 0.28209491637);  // L0 alone in green
  EXPECT_EQ(env.keyColor()->at(0), 0.9);
  EXPECT_EQ(env.keyDirection()->at(1), 0.8);
}

TEST(EnvironmentMap, RotationAndIntensityTurnAndScaleLookups) {
  auto d = ramp();
  d->yawTurns = 0.1;
  // Rotation equal to the yaw: lookups see the stored image unturned.
  EnvironmentMap same = EnvironmentMap::fromData(d, 1, 0.1);
  double out[3], want[3];
  same.sharpLookup(out, 0, 0, -1);
  d->sampleInto(want, 0.5, 0.5);
  EXPECT_NEAR(out[0], want[0], 1e-4);
  same.shLookup(out, 1, 0, 0);
  d->evaluateSh(want, 1, 0, 0);
  EXPECT_DOUBLE_EQ(out[0], want[0]);

  // A quarter turn more: u + 0.25 for the image, and the SH direction turned about +y.
  EnvironmentMap turned = EnvironmentMap::fromData(d, 1, 0.35);
  turned.sharpLookup(out, 0, 0, -1);
  d->sampleInto(want, 0.75, 0.5);
  EXPECT_NEAR(out[0], want[0], 1e-4);
  turned.shLookup(out, 0, 0, -1);  // -z turned a quarter turn of azimuth becomes +x
  d->evaluateSh(want, 1, 0, 0);
  EXPECT_NEAR(out[0], want[0], 1e-12);

  EnvironmentMap doubled = EnvironmentMap::fromData(d, 2, 0.1);
  doubled.reflection(out, 0, 0, -1, 0.9);
  same.reflection(want, 0, 0, -1, 0.9);
  EXPECT_DOUBLE_EQ(out[0], 2 * want[0]);
  doubled.reflection(out, 0, 0, -1, 0.1);
  same.reflection(want, 0, 0, -1, 0.1);
  EXPECT_DOUBLE_EQ(out[2], 2 * want[2]);
  doubled.irradiance(out, 0, 1, 0);
  same.irradiance(want, 0, 1, 0);
  EXPECT_DOUBLE_EQ(out[1], 2 * want[1]);
  EXPECT_EQ(doubled.keyColor(), same.keyColor());
}

}  // namespace
}  // namespace kestrune::render3d

namespace kestrune::render3d {
namespace {

TEST(Render3dSerials, EveryInputMadeHasItsOwnSerialAndCopiesKeepIt) {
  EnvMapData a, b;
  TexturePixels t, u;
  Scene3D s;
  RenderScene r;
  EXPECT_NE(a.serial, b.serial);
  EXPECT_NE(t.serial, u.serial);
  EXPECT_NE(s.serial, r.serial);
  EXPECT_NE(a.serial, t.serial);
  EXPECT_EQ(a, b);  // equal content, whatever the serial
  const EnvMapData copy = a;
  EXPECT_EQ(copy.serial, a.serial);
  b.keyG = 0.5;
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace kestrune::render3d
