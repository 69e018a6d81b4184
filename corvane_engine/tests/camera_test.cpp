/*
 * Drives the camera exports on the engine fixture's camera and checks the state that comes back
 * through the getters. Between them the tests cover argument order, refusal of bad input,
 * clamping, and the precision lost when doubles are kept as floats. The refusal tests set a valid
 * projection first and capture stdout around the bad calls, because a refusal is reported there
 * and must leave the earlier projection in force.
 */
#include <cmath>

#include <math/mat4.h>

#include "engine_test_support.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

using CameraTest = EngineFixture;

double4x4 identity() {
  // Value initialisation zeroes every element, so only the diagonal has to be written. Storage is
  // by column: col[3] holds the translation, which the model matrix test edits.
  double4x4 m{};
  for (int i = 0; i < 4; ++i) m.col[i][i] = 1.0;
  return m;
}

TEST_F(CameraTest, LensProjectionTakesNearFarAspectFocalLengthAndReadsBackMillimetres) {
  Camera_setLensProjection(camera, 0.01, 50.0, 16.0 / 9.0, 28.0);
  EXPECT_NEAR(Camera_getFocalLength(camera), 28.0, 1e-3);
  EXPECT_NEAR(Camera_getNear(camera), 0.01, 1e-7);
  EXPECT_NEAR(Camera_getCullingFar(camera), 50.0, 1e-4);
}

// Each case breaks one rule and keeps the other arguments valid, so a failing case points at one
// check: near above zero, far above near, aspect and focal length not zero.
struct BadLens {
  const char* name;
  double near, far, aspect, focalLength;
};

class CameraLensValidation : public CameraTest, public ::testing::WithParamInterface<BadLens> {};

// Filament aborts on these; the export refuses them and keeps the projection.
TEST_P(CameraLensValidation, RefusesAndLeavesTheProjectionAsItWas) {
  // Gives the later comparison a known starting point that does not depend on the fixture's
  // defaults.
  Camera_setLensProjection(camera, 0.1, 100.0, 1.0, 28.0);
  const double4x4 before = Camera_getProjectionMatrix(camera);
  const BadLens& p = GetParam();
  ::testing::internal::CaptureStdout();
  Camera_setLensProjection(camera, p.near, p.far, p.aspect, p.focalLength);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // With position 0, rfind can match only at the very start, so it returns 0 when the output opens
  // with this text and npos otherwise.
  EXPECT_EQ(out.rfind("Error: Camera_setLensProjection refused", 0), 0u) << out;
  const double4x4 after = Camera_getProjectionMatrix(camera);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(after.col[c][r], before.col[c][r]);
  // Mainly tells for ZeroFocalLength. The other cases pass 28 themselves, so for them the matrix
  // comparison shows that nothing changed.
  EXPECT_NEAR(Camera_getFocalLength(camera), 28.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Lens, CameraLensValidation,
    ::testing::Values(BadLens{"ZeroNear", 0.0, 10.0, 1.0, 28.0},
                      BadLens{"NegativeNear", -0.1, 10.0, 1.0, 28.0},
                      BadLens{"FarEqualsNear", 1.0, 1.0, 1.0, 28.0},
                      BadLens{"FarBelowNear", 1.0, 0.5, 1.0, 28.0},
                      BadLens{"ZeroAspect", 0.1, 10.0, 0.0, 28.0},
                      BadLens{"ZeroFocalLength", 0.1, 10.0, 1.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraTest, FovAndFrustumProjectionsRefuseInvalidDistances) {
  Camera_setProjectionFromFov(camera, 45.0, 2.0, 0.1, 100.0, 0);
  // Kept as returned and compared exactly afterwards. The refused fov calls ask for 60 degrees, so
  // one that got through would change this reading.
  const float fov = Camera_getFov(camera, 0);
  ::testing::internal::CaptureStdout();
  Camera_setProjectionFromFov(camera, 60.0, 2.0, 0.0, 100.0, 0);
  Camera_setProjectionFromFov(camera, 60.0, 0.0, 0.1, 100.0, 0);
  Camera_setProjection(camera, 0, -1, 1, -1, 1, 0.0, 10.0);
  // Near is valid here; the call differs from an acceptable one in its projection kind, 7.
  Camera_setProjection(camera, 7, -1, 1, -1, 1, 0.1, 10.0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Camera_getFov(camera, 0), fov);
  EXPECT_NE(out.find("Camera_setProjectionFromFov refused"), std::string::npos);
  EXPECT_NE(out.find("Camera_setProjection refused"), std::string::npos);
}

struct Exposure {
  float aperture, shutter, iso;
  float wantAperture, wantShutter, wantIso;
};

std::string exposureName(size_t index) {
  // Must stay in the order of the Values list below. The index counts from 0, so a fourth case
  // needs a fourth name here.
  const char* names[] = {"BelowMinimum", "AboveMaximum", "InRange"};
  return names[index];
}

class CameraExposure : public CameraTest, public ::testing::WithParamInterface<Exposure> {};

TEST_P(CameraExposure, ClampsToFilamentsRanges) {
  const Exposure& e = GetParam();
  Camera_setExposure(camera, e.aperture, e.shutter, e.iso);
  EXPECT_FLOAT_EQ(Camera_getAperture(camera), e.wantAperture);
  EXPECT_FLOAT_EQ(Camera_getShutterSpeed(camera), e.wantShutter);
  EXPECT_FLOAT_EQ(Camera_getSensitivity(camera), e.wantIso);
}

// Expected limits are 0.5 to 64 for aperture, 0.00004 to 60 for shutter and 10 to 204800 for
// sensitivity. Shutter runs the other way from its neighbours: the first case passes 100, which
// drops to 60, and the second passes 1e-6, which rises to 0.00004. The third case comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Ranges, CameraExposure,
                         ::testing::Values(Exposure{0.1f, 100.0f, 5.0f, 0.5f, 60.0f, 10.0f},
                                           Exposure{100.0f, 1e-6f, 1e7f, 64.0f, 0.00004f, 204800.0f},
                                           Exposure{16.0f, 1.0f / 125.0f, 100.0f, 16.0f,
                                                    1.0f / 125.0f, 100.0f}),
                         [](const auto& info) { return exposureName(info.index); });

TEST_F(CameraTest, ModelMatrixIsStoredInSinglePrecision) {
  double4x4 m = identity();
  m.col[3][0] = 0.1;
  Camera_setModelMatrix(camera, m);
  const double4x4 back = Camera_getModelMatrix(camera);
  // 0.1 has no exact binary form, and 0.1f widened to double is about 0.1000000015. Equality with
  // that, and inequality with 0.1, shows the value went through a float.
  EXPECT_EQ(back.col[3][0], double(0.1f));
  EXPECT_NE(back.col[3][0], 0.1);
}

TEST_F(CameraTest, HorizontalFovOfAVerticalFovProjection) {
  Camera_setProjectionFromFov(camera, 45.0, 2.0, 0.1, 100.0, 0);
  EXPECT_NEAR(Camera_getFov(camera, 0), 45.0f, 1e-3f);
  // The horizontal angle follows from the aspect of 2: tan(22.5°) is 0.4142, doubled 0.8284, whose
  // arctangent is 39.64°, so the full angle is 79.28°.
  EXPECT_NEAR(Camera_getFov(camera, 1), 79.28f, 0.01f);
}

TEST_F(CameraTest, ViewMatrixIsTheInverseOfTheModelMatrix) {
  Camera_lookAt(camera, {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  const double4x4 model = Camera_getModelMatrix(camera);
  const double4x4 view = Camera_getViewMatrix(camera);
  filament::math::mat4 a, b;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      a[c][r] = model.col[c][r];
      b[c][r] = view.col[c][r];
    }
  // A matrix times its inverse is the identity, so the ones fall where c equals r.
  const filament::math::mat4 product = a * b;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0 : 0.0, 1e-5);
  // The last column of the model matrix is the camera's position, here the eye point given to
  // lookAt.
  EXPECT_NEAR(model.col[3][0], 1.0, 1e-6);
  EXPECT_NEAR(model.col[3][2], 3.0, 1e-6);
}

TEST_F(CameraTest, FrustumHasSixNormalisedPlanes) {
  Camera_setProjectionFromFov(camera, 90.0, 1.0, 1.0, 10.0, 0);
  Camera_setModelMatrix(camera, identity());
  double planes[24];
  // A plane left unwritten would keep 99 in every slot and have a normal about 171 long, so it
  // fails the length check.
  std::fill(std::begin(planes), std::end(planes), 99.0);
  Camera_getFrustum(camera, planes);
  for (int p = 0; p < 6; ++p) {
    // Each plane takes four doubles: the normal's three components, then the distance. Only the
    // normal counts towards the length.
    const double len = std::sqrt(planes[p * 4] * planes[p * 4] + planes[p * 4 + 1] * planes[p * 4 + 1] +
                                 planes[p * 4 + 2] * planes[p * 4 + 2]);
    EXPECT_NEAR(len, 1.0, 1e-5) << "plane " << p;
  }
  // Far (index 4) and near (index 5) planes at distances 10 and 1 along -z.
  EXPECT_NEAR(std::abs(planes[4 * 4 + 3]), 10.0, 1e-3);
  EXPECT_NEAR(std::abs(planes[5 * 4 + 3]), 1.0, 1e-3);
}

TEST_F(CameraTest, CustomProjectionIsUsedForRenderingAndCulling) {
  Camera_setProjectionFromFov(camera, 60.0, 1.0, 0.5, 20.0, 0);
  const double4x4 p = Camera_getCullingProjectionMatrix(camera);
  // Replaces the projection that p came from, so finding p again below proves that the custom call
  // set it.
  Camera_setProjectionFromFov(camera, 30.0, 1.0, 0.1, 10.0, 0);
  Camera_setCustomProjectionWithCulling(camera, p, 0.5, 20.0);
  const double4x4 rendering = Camera_getProjectionMatrix(camera);
  const double4x4 culling = Camera_getCullingProjectionMatrix(camera);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Exact, since the matrix is only rounded to float on the way in and widened again on the
      // way out.
      EXPECT_EQ(rendering.col[c][r], double(float(p.col[c][r])));
      EXPECT_EQ(culling.col[c][r], double(float(p.col[c][r])));
    }
  EXPECT_NEAR(Camera_getNear(camera), 0.5, 1e-6);
  EXPECT_NEAR(Camera_getCullingFar(camera), 20.0, 1e-5);
}

TEST_F(CameraTest, FocusDistanceAndEntityReadBack) {
  // 3.25 is exactly representable as a float, so the read back needs no tolerance for rounding.
  Camera_setFocusDistance(camera, 3.25f);
  EXPECT_DOUBLE_EQ(Camera_getFocusDistance(camera), 3.25);
  EXPECT_EQ(Camera_getEntity(camera), cameraEntity);
}

}  // namespace
