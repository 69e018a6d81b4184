/*
 * Renders tiny gradients whose pixel centres fall on positions that can be worked out by hand,
 * then compares exact bytes. The local run and at helpers wrap the generator call and the pixel
 * lookup. The cases cover the three geometries, coincident points and premultiplied alpha, then
 * follow a stored type index from JSON to the run and check the schema's text forms.
 */
#include "app/generators/pixel/gradient_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "app/generators/pixel/generator_test_support.h"
#include "app/generators/run_generator.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using gentest::Pixel;

std::vector<std::uint8_t> run(const GradientParams& p, int w, int h) {
  return runGenerator(GenContext{w, h, 0, std::make_shared<const GradientParams>(p)});
}

Pixel at(const std::vector<std::uint8_t>& bytes, int w, int x, int y) {
  const std::size_t o = (static_cast<std::size_t>(w) * y + x) * 4;
  return {bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]};
}

TEST(GradientGeneratorTest, TheDefaultRunsFromBlackToWhiteBetweenTenthsOfTheWidth) {
  const auto bytes = run(GradientParams{}, 100, 1);
  ASSERT_EQ(bytes.size(), 400u);
  // Pixel 9 has its centre at 0.095, before x0 = 0.1, so t is negative and must hold at black.
  // Pixel 90, at 0.905, lies just past x1 and must hold at white.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(at(bytes, 100, x, 0), (Pixel{0, 0, 0, 255})) << x;
  for (int x = 90; x < 100; ++x) EXPECT_EQ(at(bytes, 100, x, 0), (Pixel{255, 255, 255, 255})) << x;
  // The centre of pixel 50 is 0.505, so t is 0.50625 and the grey is 129.
  const int grey = static_cast<int>(std::round(255 * ((0.505 - 0.1) / 0.8)));
  EXPECT_EQ(at(bytes, 100, 50, 0), (Pixel{grey, grey, grey, 255}));
  for (int x = 1; x < 100; ++x) EXPECT_GE(at(bytes, 100, x, 0)[0], at(bytes, 100, x - 1, 0)[0]);
}

TEST(GradientGeneratorTest, CoincidentPointsGiveTheStartColourLinearlyAndTheEndColourRadially) {
  // Setting x1 to 0.1 puts it on the default x0, and both y values are already 0.5, so the length
  // is exactly zero.
  GradientParams p = GradientParams{}.copyWith({.colorA = 0xFF112233, .colorB = 0xFF445566, .x1 = 0.1});
  for (const auto& [type, expected] :
       {std::pair{0, Pixel{0x11, 0x22, 0x33, 255}}, std::pair{1, Pixel{0x44, 0x55, 0x66, 255}}}) {
    const auto bytes = run(p.copyWith({.type = type}), 5, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(at(bytes, 5, x, y), expected) << type << " " << x << "," << y;
    }
  }
}

TEST(GradientGeneratorTest, AnAngularGradientTurnsClockwiseFromTheLeftAndIgnoresTheEndPoint) {
  const GradientParams angular = GradientParams{}.copyWith({.type = 2, .x0 = 0.5, .y0 = 0.5});
  const auto bytes = run(angular, 3, 3);
  // Here dy is 0 and dx positive, so the angle is 0 and t is 0.5; 127.5 rounds up to 128.
  EXPECT_EQ(at(bytes, 3, 2, 1)[0], 128) << "right of the start: half way";
  EXPECT_EQ(at(bytes, 3, 1, 0)[0], 64) << "above: a quarter";
  EXPECT_EQ(at(bytes, 3, 1, 2)[0], 191) << "below: three quarters";
  // The result depends on dy being +0.0, for which atan2 gives +pi and t = 1. A dy of -0.0 would
  // give -pi and the start colour.
  EXPECT_EQ(at(bytes, 3, 0, 1)[0], 255) << "left, on the ray where it starts and ends";
  // Only the start point enters the angle, so moving the end point must leave every byte
  // unchanged.
  EXPECT_EQ(run(angular.copyWith({.x1 = 0.0, .y1 = 0.0}), 3, 3), bytes);
}

TEST(GradientGeneratorTest, ARadialGradientIsAnEllipseOnAWideOutput) {
  // Centred on pixel (20, 10) of 40 x 20, reaching half an axis: a quarter of the width to the
  // right and a quarter of the height down are both half way.
  const GradientParams radial =
      GradientParams{}.copyWith({.type = 1, .x0 = 0.5125, .y0 = 0.525, .x1 = 0.5125, .y1 = 0.025});
  // The radius is 0.525 - 0.025 = 0.5 in axis fractions. Ten pixels across (10/40) and five down
  // (5/20) are both 0.25, so t is 0.5 for each.
  const auto bytes = run(radial, 40, 20);
  EXPECT_EQ(at(bytes, 40, 30, 10)[0], 128);
  EXPECT_EQ(at(bytes, 40, 20, 15)[0], 128);
  EXPECT_EQ(at(bytes, 40, 20, 10)[0], 0);
}

TEST(GradientGeneratorTest, TranslucentColoursArePremultiplied) {
  // Both colours have red 0xFF, so the premultiplied red equals the alpha. With x0 = 0 and x1 = 1,
  // t is simply the x of the pixel centre.
  const GradientParams p = GradientParams{}.copyWith({.colorA = 0x00FF0000, .colorB = 0xFFFF0000, .x0 = 0, .x1 = 1});
  const auto bytes = run(p, 2, 1);
  // t = 0.25 and 0.75: alpha 64 and 191, red trunc(alpha * 255 / 255).
  EXPECT_EQ(at(bytes, 2, 0, 0), (Pixel{64, 0, 0, 64}));
  EXPECT_EQ(at(bytes, 2, 1, 0), (Pixel{191, 0, 0, 191}));
}

TEST(GradientGeneratorTest, AStoredTypeOutsideTheListFailsTheRunWithARangeError) {
  // Reading keeps the unknown index 3 as it is; the error appears only when the run asks for the
  // geometry.
  const auto read = GradientParams::typeSchema().typed().fromJson(toolkit::parseJsonText<ParamsJson>(R"({"type": 3})"));
  EXPECT_EQ(read.type, 3);
  EXPECT_THROW(run(read, 2, 2), std::out_of_range);
  // A negative index tests the lower bound of the same check.
  EXPECT_THROW(run(GradientParams{}.copyWith({.type = -1}), 2, 2), std::out_of_range);
}

TEST(GradientGeneratorTest, SchemaTokenFieldsAndSignature) {
  const auto& schema = GradientParams::typeSchema().typed();
  // The text follows the order of the schema's field list, so reordering those fields changes the
  // signature.
  EXPECT_EQ(schema.signature(GradientParams{}),
            "gradient|type=0|colorA=4278190080|colorB=4294967295|x0=0.1|y0=0.5|x1=0.9|y1=0.5");
  const GradientParams p =
      schema.fromJson(toolkit::parseJsonText<ParamsJson>(R"({"type": "radial", "colorB": 16, "y1": 2})"));
  EXPECT_EQ(p.gradientType(), GradientGeneratorKind::radial);
  // The type goes out by name, the real 2 as 2.0, and the fields still at their defaults are left
  // out.
  EXPECT_EQ(schema.toJson(p).dump(), R"({"type":"radial","colorB":16,"y1":2.0})");
}

}  // namespace
}  // namespace kestrune
