/*
 * Checks the adjustment matrices from the inside out: single factors against tables written by
 * hand, then products, then the matrix of a whole set, and last the path chosen for drawing it.
 * Matrix results are compared in doubles through applyTo, which does not clamp, so a wrong order
 * of factors shows even where a real pixel would saturate. One test sends 8-bit premultiplied
 * pixels through the toolkit's filter instead, and there the tolerances come from byte rounding.
 * The exact comparisons guard the identity cases, where callers may rely on equality rather than
 * closeness.
 */
#include "app/layers/image/adjustment_color_matrix.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_helpers_test.h"
#include "toolkit/canvas/filters.h"

namespace kestrune {
namespace color_matrix_test {

using adjustment_test::make;
using Rgb = std::array<double, 3>;

// A straight, opaque pixel through a matrix, in 0..255 units.
Rgb applyTo(const ColorMatrix& m, Rgb c) {
  Rgb out{};
  // The fourth term takes alpha as 255 because the pixel is opaque. Nothing is clamped, so results
  // such as 399.5 or a negative channel stay visible to the tests.
  for (int r = 0; r < 3; ++r) out[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * 255 + m[r * 5 + 4];
  return out;
}

void expectMatrixNear(const ColorMatrix& got, const ColorMatrix& want, double tolerance, const char* what) {
  // EXPECT rather than ASSERT, so one run reports all the wrong entries of a matrix, each with its
  // index; index 9, for instance, is the green offset (row 1, column 4).
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " entry " << i;
}


// Pins each factor at simple amounts. Contrast 1 doubles the distance from 128, so the offset is
// 128 - 2 x 128 = -128. Saturation 1 doubles the distance from grey, so red's own factor is 2 -
// 0.2126 = 1.7874 and its green factor is -0.7152. The colour factors in each hue row add up to 1,
// for example 0.356 + 0.855 - 0.211, which is why a rotation leaves greys alone.
TEST(AdjustmentColorMatrix, FactorMatricesTable) {
  // Entries written out by hand: rows red, green, blue, alpha; columns r, g, b, a, offset.
  struct Case {
    const char* name;
    ColorMatrix got;
    ColorMatrix want;
  };
  const Case cases[] = {
      {"brightness 1", brightnessMatrix(1), {1, 0, 0, 0, 255, 0, 1, 0, 0, 255, 0, 0, 1, 0, 255, 0, 0, 0, 1, 0}},
      {"brightness -1", brightnessMatrix(-1), {1, 0, 0, 0, -255, 0, 1, 0, 0, -255, 0, 0, 1, 0, -255, 0, 0, 0, 1, 0}},
      {"contrast -1", contrastMatrix(-1), {0, 0, 0, 0, 128, 0, 0, 0, 0, 128, 0, 0, 0, 0, 128, 0, 0, 0, 1, 0}},
      {"contrast 1", contrastMatrix(1), {2, 0, 0, 0, -128, 0, 2, 0, 0, -128, 0, 0, 2, 0, -128, 0, 0, 0, 1, 0}},
      {"saturation -1",
       saturationMatrix(-1),
       {0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0, 0, 0, 0, 1, 0}},
      {"saturation 1",
       saturationMatrix(1),
       {1.7874, -0.7152, -0.0722, 0, 0, -0.2126, 1.2848, -0.0722, 0, 0, -0.2126, -0.7152, 1.9278, 0, 0, 0, 0, 0, 1, 0}},
      {"hue 90 (cos 0, sin 1)",
       hueMatrix(90),
       {0, 0, 1, 0, 0, 0.356, 0.855, -0.211, 0, 0, -0.574, 1.430, 0.144, 0, 0, 0, 0, 0, 1, 0}},
      {"hue 180 (cos -1, sin 0)",
       hueMatrix(180),
       {-0.574, 1.430, 0.144, 0, 0, 0.426, 0.430, 0.144, 0, 0, 0.426, 1.430, -0.856, 0, 0, 0, 0, 0, 1, 0}},
      {"temperature 1", temperatureMatrix(1), {1, 0, 0, 0, 60, 0, 1, 0, 0, 0, 0, 0, 1, 0, -60, 0, 0, 0, 1, 0}},
      {"temperature -0.5", temperatureMatrix(-0.5), {1, 0, 0, 0, -30, 0, 1, 0, 0, 0, 0, 0, 1, 0, 30, 0, 0, 0, 1, 0}},
      {"tint 1", tintMatrix(1), {1, 0, 0, 0, 20, 0, 1, 0, 0, -40, 0, 0, 1, 0, 20, 0, 0, 0, 1, 0}},
  };
  // A tolerance is needed because the cosine of 90 degrees and the sine of 180 degrees, computed
  // in radians, come out as tiny non-zero values.
  for (const auto& c : cases) expectMatrixNear(c.got, c.want, 1e-12, c.name);
}

// Equality here is exact on purpose: a zero amount must not leave rounding residue in the matrix.
// Doubles compare -0.0 equal to 0.0, so an entry may carry either sign of zero.
TEST(AdjustmentColorMatrix, ZeroGivesTheExactIdentity) {
  for (double zero : {0.0, -0.0}) {
    EXPECT_EQ(brightnessMatrix(zero), identityColorMatrix());
    EXPECT_EQ(contrastMatrix(zero), identityColorMatrix());
    EXPECT_EQ(saturationMatrix(zero), identityColorMatrix());
    EXPECT_EQ(hueMatrix(zero), identityColorMatrix());
    EXPECT_EQ(temperatureMatrix(zero), identityColorMatrix());
    EXPECT_EQ(tintMatrix(zero), identityColorMatrix());
  }
  // Composing six identities must also stay exact, not merely close.
  EXPECT_EQ(composedMatrixFor(*ImageAdjustments::identity()), identityColorMatrix());
  // Fields outside the matrix leave it alone.
  EXPECT_EQ(composedMatrixFor(*make({.exposure = 1, .vignette = 1, .blurRadius = 4, .bloom = 1})),
            identityColorMatrix());
  // A full turn is the identity only to within rounding.
  expectMatrixNear(hueMatrix(360), identityColorMatrix(), 1e-12, "hue 360");
}

// Matrix products do not commute, so each order is checked with numbers that tell it apart from
// the reverse.
TEST(AdjustmentColorMatrix, ListProductAppliesTheLastMatrixFirst) {
  EXPECT_EQ(composeMatrices({}), identityColorMatrix());
  const ColorMatrix contrast = contrastMatrix(1);
  EXPECT_EQ(composeMatrices(std::vector<ColorMatrix>{contrast}), contrast);

  // Contrast, then brightness: (200 - 128) x 2 + 128 + 127.5.
  const std::vector<ColorMatrix> brightnessAfterContrast{brightnessMatrix(0.5), contrast};
  // The other two channels follow the same sum: 100 gives 72 + 127.5 = 199.5, and the pivot 128
  // stays put and gives 255.5. Values above 255 survive because a product has no clamping between
  // its steps.
  const Rgb a = applyTo(composeMatrices(brightnessAfterContrast), {200, 100, 128});
  EXPECT_NEAR(a[0], 399.5, 1e-9);
  EXPECT_NEAR(a[1], 199.5, 1e-9);
  EXPECT_NEAR(a[2], 255.5, 1e-9);
  // The other order doubles the brightened distance instead: (200 + 127.5 - 128) x 2 + 128.
  const std::vector<ColorMatrix> contrastAfterBrightness{contrast, brightnessMatrix(0.5)};
  EXPECT_NEAR(applyTo(composeMatrices(contrastAfterBrightness), {200, 100, 128})[0], 527, 1e-9);

  // Three matrices: M0 x M1 x M2.
  const std::vector<ColorMatrix> three{tintMatrix(1), saturationMatrix(-1), temperatureMatrix(1)};
  const Rgb t = applyTo(composeMatrices(three), {10, 20, 30});
  // Temperature first (70, 20, -30), then grey, then tint.
  const double grey = 0.2126 * 70 + 0.7152 * 20 + 0.0722 * -30;
  // The grey is 14.882 + 14.304 - 2.166 = 27.02, so the expected pixel is (47.02, -12.98, 47.02).
  // Tint must come last here, since a later greying would wipe out the difference between the
  // channels.
  EXPECT_NEAR(t[0], grey + 20, 1e-9);
  EXPECT_NEAR(t[1], grey - 40, 1e-9);
  EXPECT_NEAR(t[2], grey + 20, 1e-9);
}

// Fixes the order of the factors inside a set's matrix, which the kernel and stored looks depend
// on only through the final numbers: first the four fields without hue and saturation, then those
// two together with contrast.
TEST(AdjustmentColorMatrix, SetMatrixAppliesTintFirstAndBrightnessLast) {
  const auto set = make({.brightness = 0.1, .contrast = 0.5, .temperature = 0.5, .tint = 0.5});
  // By hand for (100, 150, 200): tint (+10, -20, +10) gives (110, 130, 210); temperature (+30, 0, -30)
  // gives (140, 130, 180); contrast 1.5 about 128 gives (146, 131, 206); brightness +25.5.
  const Rgb got = applyTo(composedMatrixFor(*set), {100, 150, 200});
  EXPECT_NEAR(got[0], 171.5, 1e-9);
  EXPECT_NEAR(got[1], 156.5, 1e-9);
  EXPECT_NEAR(got[2], 231.5, 1e-9);

  // Contrast -1 has zero factors and offset 128, so any input becomes (128, 128, 128) before hue
  // and saturation see it. Were hue or saturation to run first, the result would still be 128, so
  // the mono case below is the one that separates those two.
  const auto hueSat = make({.contrast = -1, .saturation = -1, .hueShift = 90});
  const Rgb grey = applyTo(composedMatrixFor(*hueSat), {30, 200, 90});
  for (double v : grey) EXPECT_NEAR(v, 128, 1e-9);  // contrast -1 flattens first, hue and grey keep 128
  // Without hue and saturation only the contrast is left.
  EXPECT_EQ(composedMatrixFor(*hueSat, false), contrastMatrix(-1));
  EXPECT_EQ(composedMatrixFor(*make({.saturation = -1, .hueShift = 90}), false), identityColorMatrix());
  // Saturation after hue: grey of the rotated colour.
  const Rgb mono = applyTo(composedMatrixFor(*make({.saturation = -1, .hueShift = 90})), {255, 0, 0});
  // Red rotated by 90 degrees is (0, 90.78, -146.37), whose luma is about 54.358. Greying before
  // the rotation would give 0.2126 x 255 = 54.213 instead, so the tolerance of 1e-9 tells the two
  // orders apart.
  const Rgb rotated = applyTo(hueMatrix(90), {255, 0, 0});
  const double luma = 0.2126 * rotated[0] + 0.7152 * rotated[1] + 0.0722 * rotated[2];
  for (double v : mono) EXPECT_NEAR(v, luma, 1e-9);
}

// Pixels through the toolkit's colour filter: straight colour is graded, then premultiplied again.
TEST(AdjustmentColorMatrix, ToolkitFilterGradesStraightColour) {
  const auto set = make({.brightness = 0.1, .contrast = 0.5, .temperature = 0.5, .tint = 0.5});
  const toolkit::ColorFilter filter = toolkit::ColorFilter::matrix(composedMatrixFor(*set));

  // Premultiplied RGBA8: an opaque pixel and the same colour at half and at quarter alpha.
  std::vector<uint8_t> px = {100, 150, 200, 255, 50, 75, 100, 128, 25, 38, 50, 64};
  // The count is in pixels, not bytes: twelve bytes make three pixels.
  filter.apply(px.data(), 3);
  // The exact results end in .5 and are expected to round up, 171.5 to 172.
  EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2], px[3]}), (std::vector<uint8_t>{172, 157, 232, 255}));
  for (int i = 1; i < 3; ++i) {
    const uint8_t* p = px.data() + i * 4;
    ASSERT_EQ(p[3], i == 1 ? 128 : 64);
    // Unpremultiplied, the translucent pixels carry the opaque pixel's graded colour (within
    // the rounding of 8-bit premultiplied storage): no dark fringe at soft edges.
    const double expected[] = {171.5, 156.5, 231.5};
    // At alpha 64 one step of a stored byte is worth 255 / 64, about 4 units of straight colour,
    // so a tolerance of 4.5 allows for one such step.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c] * 255.0 / p[3], expected[c], 4.5) << i << " " << c;
  }

  // Contrast -1 makes every pixel grey 128, whatever its alpha.
  const toolkit::ColorFilter flat = toolkit::ColorFilter::matrix(composedMatrixFor(*make({.contrast = -1})));
  std::vector<uint8_t> soft = {10, 20, 30, 32, 200, 10, 90, 255};
  flat.apply(soft.data(), 2);
  EXPECT_EQ(soft[3], 32);
  // Grey 128 at alpha 32 is stored as 128 x 32 / 255, about 16, which reads back as 127.5.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(soft[c] * 255.0 / soft[3], 128, 4.5);
  for (int c = 4; c < 7; ++c) EXPECT_EQ(soft[c], 128);
}

TEST(AdjustmentColorMatrix, CallersChoiceOfPath) {
  const auto identity = ImageAdjustments::identity();
  const auto basic = make({.brightness = 0.2});
  const auto glow = make({.bloom = 3});
  // Small enough not to count as a request for bloom, so this set stays off the kernel even when
  // the program is loaded.
  const auto faintGlow = make({.bloom = 0.00005});
  struct Case {
    const char* name;
    AdjustmentPathChoice got;
    bool shader;
    // No filter and an identity filter are different answers: the image rows expect nullopt for
    // the identity set, while the backdrop rows expect an attached identity matrix. The faint glow
    // also gets a matrix equal to the identity, since bloom is not part of it.
    std::optional<ColorMatrix> filter;
  };
  const Case cases[] = {
      {"image: basic fields on the matrix", imageLayerAdjustmentPath(*basic, false, true), false, composedMatrixFor(*basic)},
      {"image: identity draws unfiltered", imageLayerAdjustmentPath(*identity, false, true), false, std::nullopt},
      {"image: kernel when needed and loaded", imageLayerAdjustmentPath(*basic, true, true), true, std::nullopt},
      {"image: matrix stands in before the load", imageLayerAdjustmentPath(*basic, true, false), false,
       composedMatrixFor(*basic)},
      {"image: glow takes the kernel", imageLayerAdjustmentPath(*glow, false, true), true, std::nullopt},
      {"image: glow without the kernel", imageLayerAdjustmentPath(*glow, false, false), false,
       composedMatrixFor(*glow)},
      {"image: faint glow stays on the matrix", imageLayerAdjustmentPath(*faintGlow, false, true), false,
       composedMatrixFor(*faintGlow)},
      {"backdrop: identity still filtered", backdropAdjustmentPath(*identity, false, true), false,
       identityColorMatrix()},
      {"backdrop: glow is not its business", backdropAdjustmentPath(*glow, false, true), false,
       identityColorMatrix()},
      {"backdrop: kernel when needed and loaded", backdropAdjustmentPath(*basic, true, true), true, std::nullopt},
      {"backdrop: matrix before the load", backdropAdjustmentPath(*basic, true, false), false,
       composedMatrixFor(*basic)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.useShader, c.shader) << c.name;
    EXPECT_EQ(c.got.colorFilter, c.filter) << c.name;
  }
}

}  // namespace color_matrix_test
}  // namespace kestrune
