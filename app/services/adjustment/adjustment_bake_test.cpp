/*
 * Compares baked bytes with those of the synchronous grade for the same set, strip and table, so
 * the two paths have to agree exactly. The tests differ in what the set needs: nothing, the kernel
 * with a curve strip, a kernel that cannot load, or a LUT. The kernel and both caches are shared
 * instances, so whatever a test leaves in them has to be removed before the next one.
 */
#include "app/services/adjustment/adjustment_bake.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/layers/image/adjustment_grading.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Red rises from left to right and green from top to bottom: at width 16, x = 1 gives 255 / 15 =
// 17. Both sizes must be at least 2, since the divisors are w - 1 and h - 1. Alpha is 255, so the
// premultiplied bytes equal the straight ones.
toolkit::Image ramp(int w, int h) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      px.insert(px.end(), {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)), 96, 255});
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

class AdjustmentBakeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Also removes the throwing loader that one test installs.
    ImageAdjustmentsShader::instance().resetForTesting();
    ToneCurveLutCache::instance().clear();
  }
};

TEST_F(AdjustmentBakeTest, MatrixSetsGradeWithoutTheKernelAsThePainterDoes) {
  ImageAdjustmentFields fields;
  fields.brightness = 0.2;
  fields.contrast = 0.3;
  const ImageAdjustmentsPtr set = ImageAdjustments::create(fields);
  ASSERT_FALSE(set->needsShaderPath());
  const toolkit::Image source = ramp(16, 8);
  const std::optional<toolkit::Image> baked = await(gradeImageForBake(set, "smart-filter:so", source));
  ASSERT_TRUE(baked);
  EXPECT_EQ(baked->width(), 16);
  EXPECT_EQ(baked->height(), 8);
  EXPECT_FALSE(baked->sharesPixelsWith(source));
  EXPECT_EQ(baked->premultipliedBytes(), gradeImageSync(*set, {}, {}, source).premultipliedBytes());
  EXPECT_NE(baked->premultipliedBytes(), source.premultipliedBytes());
  EXPECT_FALSE(ToneCurveLutCache::instance().get("smart-filter:so"));  // identity curves: no strip
}

TEST_F(AdjustmentBakeTest, KernelSetsWaitForTheKernelAndKeepTheirCurveStripUnderTheScope) {
  ImageAdjustmentFields fields;
  ToneCurves curves;
  // Lifting the midpoint from 0.5 to 0.8 keeps the curve from being identity, which would build no
  // strip.
  curves.rgb.points = {{0, 0}, {0.5, 0.8}, {1, 1}};
  fields.toneCurves = std::make_shared<const ToneCurves>(curves);
  fields.exposure = 0.5;
  const ImageAdjustmentsPtr set = ImageAdjustments::create(fields);
  // Unloads the kernel, so the bake has to load it itself.
  ImageAdjustmentsShader::instance().resetForTesting();
  ASSERT_FALSE(ImageAdjustmentsShader::instance().isLoaded());
  const toolkit::Image source = ramp(16, 8);
  const std::optional<toolkit::Image> baked = await(gradeImageForBake(set, "smart-filter:k", source));
  ASSERT_TRUE(baked);
  ASSERT_TRUE(ImageAdjustmentsShader::instance().isLoaded());
  const std::optional<toolkit::Image> strip = ToneCurveLutCache::instance().get("smart-filter:k");
  ASSERT_TRUE(strip);
  EXPECT_EQ(baked->premultipliedBytes(), gradeImageSync(*set, *strip, {}, source).premultipliedBytes());
  // The strip outlives the bake until its scope is released.
  releaseBakeCurveTexture("smart-filter:k");
  EXPECT_FALSE(ToneCurveLutCache::instance().get("smart-filter:k"));
}

TEST_F(AdjustmentBakeTest, AKernelThatCannotLoadGivesNoBakeButAMatrixGrade) {
  ImageAdjustmentFields fields;
  // Exposure makes the set need the kernel, while brightness can be graded without it.
  fields.exposure = 0.5;
  fields.brightness = 0.2;
  const ImageAdjustmentsPtr set = ImageAdjustments::create(fields);
  ImageAdjustmentsShader::instance().resetForTesting(
      []() -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  const toolkit::Image source = ramp(8, 8);
  EXPECT_FALSE(await(gradeImageForBake(set, "smart-filter:so", source)));
  ASSERT_TRUE(ImageAdjustmentsShader::instance().loadFailed());
  // The synchronous grade does not give up without the kernel: it still applies the brightness, so
  // the bytes differ from the source.
  const toolkit::Image matrix = gradeImageSync(*set, {}, {}, source);
  EXPECT_NE(matrix.premultipliedBytes(), source.premultipliedBytes());
}

// A table not loaded before the bake: the bake waits for it and grades with it, as the painter
// does once the table is there.
TEST_F(AdjustmentBakeTest, AFirstBakeOfALutWaitsForTheTableAndIsGraded) {
  const std::string id = "user_bake_first_lut";
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 512 * 512; ++i) rgba.insert(rgba.end(), {200, 30, 160, 255});  // every colour to one
  LutTextureCache& luts = LutTextureCache::instance();
  // Hands over the table as PNG bytes only; the cache has no image for it until the bake asks, as
  // the next check shows.
  luts.putCarriedLut(id, {id, std::make_shared<const std::vector<std::uint8_t>>(
                                  toolkit::encodePng(toolkit::RgbaImage(512, 512, std::move(rgba))))});
  ASSERT_FALSE(luts.get(id));
  ImageAdjustmentFields fields;
  fields.lutId = id;
  fields.lutIntensity = 1;
  const ImageAdjustmentsPtr set = ImageAdjustments::create(fields);
  const toolkit::Image source = ramp(16, 8);

  const std::optional<toolkit::Image> baked = await(gradeImageForBake(set, "smart-filter:lut", source));

  ASSERT_TRUE(baked);
  const std::optional<toolkit::Image> table = luts.get(id);
  ASSERT_TRUE(table);
  EXPECT_EQ(baked->premultipliedBytes(), gradeImageSync(*set, {}, *table, source).premultipliedBytes());
  // The table sends every colour to the same one, so a bake that skipped it could not pass here.
  EXPECT_NE(baked->premultipliedBytes(), gradeImageSync(*set, {}, {}, source).premultipliedBytes());
  // The fixture does not clear this cache, so the test does it itself.
  luts.clear();
}

}  // namespace
}  // namespace kestrune
