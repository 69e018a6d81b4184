/*
 * Pins down the behaviour of GradientRamp through its public members. The cases cover reading
 * JSON, bringing stops into range, writing them back, sampling colour and opacity, and the
 * conversion functions beneath. Results that should equal a stored value are compared exactly,
 * computed ones mostly with a tolerance.
 */
#include "app/core/color/gradient_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

Color rgb(double r, double g, double b) { return Color{1, r, g, b}; }

TEST(GradientRampTest, FromJsonRejectsUnusableInput) {
  // None of these texts yields a usable stop. The colour 4278190080.0 fails although its value is
  // whole, because a colour has to be a JSON integer; the last stop fails for want of a position.
  for (const char* text : {R"(null)", R"([])", R"({})", R"({"colorStops": 3})",
                           R"({"colorStops": [{"color": 4278190080.0, "position": 0}]})",
                           R"({"colorStops": [{"color": "#ff0000", "position": 0}]})",
                           R"({"colorStops": [{"color": 4278190080}]})"}) {
    EXPECT_FALSE(GradientRamp::fromJson(toolkit::parseJsonText<Json>(text)).has_value()) << text;
  }
}

TEST(GradientRampTest, ReadsIntegerPositionAndForcesOpaqueColour) {
  // 16711680 is 0x00FF0000, red with zero alpha, and must come back as 0xFFFF0000.
  auto ramp =
      GradientRamp::fromJson(toolkit::parseJsonText<Json>(R"({"colorStops": [{"color": 16711680, "position": 1}]})"));
  ASSERT_TRUE(ramp);
  ASSERT_EQ(ramp->colorStops().size(), 1u);
  EXPECT_EQ(ramp->colorStops()[0].position, 1.0);
  EXPECT_EQ(ramp->colorStops()[0].color.toArgb(), 0xFFFF0000u);
  EXPECT_EQ(ramp->toJson()["colorStops"][0]["color"].get<std::uint32_t>(), 0xFFFF0000u);
  // The text has no opacity stops, so a pair is filled in.
  EXPECT_EQ(ramp->opacityStops().size(), 2u);
}

TEST(GradientRampTest, PlainOpacityAndClassicAreNotWritten) {
  // Both opacities are 1, so the 0.3 midpoint between them has no visible effect. It is dropped on
  // writing, and reading back gives the default opacity stops.
  auto ramp = GradientRamp::normalized({RampColorStop(rgb(1, 0, 0), 0), RampColorStop(rgb(0, 0, 1), 1)},
                                       {{1.0, 0.0, 0.3}, {1.0, 1.0, 0.5}});
  Json j = ramp.toJson();
  EXPECT_FALSE(j.contains("opacityStops"));
  EXPECT_FALSE(j.contains("method"));
  auto back = GradientRamp::fromJson(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->opacityStops(), GradientRamp::defaultRamp().opacityStops());
  auto wrongCase = GradientRamp::fromJson(toolkit::parseJsonText<Json>(
      R"({"method": "Perceptual", "colorStops": [{"color": 4278190080, "position": 0}]})"));
  // Method names are case-sensitive, and an unknown one falls back to classic without rejecting
  // the ramp.
  EXPECT_EQ(wrongCase->method(), GradientInterpolation::classic);
}

TEST(GradientRampTest, RoundTripKeepsEverything) {
  auto ramp = GradientRamp::normalized({RampColorStop(rgb(1, 0, 0), 0, 0.25), RampColorStop(rgb(0, 1, 0), 0.6)},
                                       {{0.2, 0.0}, {1.0, 1.0, 0.7}}, GradientInterpolation::perceptual);
  Json j = ramp.toJson();
  // The ordered JSON type keeps insertion order, so begin() is the first key written.
  EXPECT_EQ(j.begin().key(), "method");
  auto back = GradientRamp::fromJson(j);
  ASSERT_TRUE(back);
  // Exact equality can hold because the channels are 0 or 1, which survive the trip through an
  // 8-bit ARGB integer.
  EXPECT_EQ(*back, ramp);
  EXPECT_EQ(back->hashCode(), ramp.hashCode());
}

TEST(GradientRampTest, KeepsTwelveLowestStops) {
  Json stops = Json::array();
  // Fifteen stops go in from position 1 down to 0. Cutting before sorting would keep the twelve
  // highest; the right result ends at 11/14.
  for (int i = 14; i >= 0; --i) stops.push_back({{"color", 4278190080u + i}, {"position", i / 14.0}});
  auto ramp = GradientRamp::fromJson(Json{{"colorStops", stops}});
  ASSERT_TRUE(ramp);
  ASSERT_EQ(ramp->colorStops().size(), 12u);
  EXPECT_EQ(ramp->colorStops().back().position, 11 / 14.0);
  EXPECT_EQ(ramp->toJson()["colorStops"].size(), 12u);
}

TEST(GradientRampTest, NormalisesOutOfRangeNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double in; double position; };
  // Finite values go to the nearest bound, but infinity goes to 0 like NaN, and not to 1.
  for (Case c : {Case{-0.3, 0.0}, Case{1.7, 1.0}, Case{nan, 0.0}, Case{inf, 0.0}, Case{-0.0, 0.0}}) {
    auto ramp = GradientRamp::normalized({RampColorStop(rgb(0, 0, 0), c.in)}, {});
    EXPECT_EQ(ramp.colorStops()[0].position, c.position);
    // Negative zero compares equal to 0.0, so only the sign bit shows whether it was cleaned up.
    EXPECT_FALSE(std::signbit(ramp.colorStops()[0].position));
  }
  auto ramp = GradientRamp::normalized({RampColorStop(rgb(0, 0, 0), 0, 0.01), RampColorStop(rgb(0, 0, 0), 1, 0.99)},
                                       {{nan, 0.0}, {1.4, 1.0}});
  // Midpoints stay within 0.05 to 0.95. A NaN opacity becomes 1, unlike a NaN position, which
  // becomes 0.
  EXPECT_EQ(ramp.colorStops()[0].midpoint, 0.05);
  EXPECT_EQ(ramp.colorStops()[1].midpoint, 0.95);
  EXPECT_EQ(ramp.opacityStops()[0].opacity, 1.0);
  EXPECT_EQ(ramp.opacityStops()[1].opacity, 1.0);
}

TEST(GradientRampTest, MidpointShapesTheSpan) {
  // A midpoint this close to one half counts as one half; the last check here expects the same
  // when writing, where it is left out.
  EXPECT_DOUBLE_EQ(GradientRamp::spanU(0.5, 0, 1, 0.5 + 1e-10), 0.5);
  EXPECT_NEAR(GradientRamp::spanU(0.25, 0, 1, 0.25), 0.5, 1e-12);
  EXPECT_EQ(GradientRamp::spanU(0.3, 0.5, 0.5, 0.5), 1.0);
  auto ramp = GradientRamp::normalized({RampColorStop(rgb(0, 0, 0), 0, 0.5 + 1e-10), RampColorStop(rgb(1, 1, 1), 1)}, {});
  EXPECT_FALSE(ramp.toJson()["colorStops"][0].contains("midpoint"));
}

TEST(GradientRampTest, SamplingAtSharedPositions) {
  auto ramp = GradientRamp::normalized({RampColorStop(rgb(0, 0, 0), 0), RampColorStop(rgb(1, 0, 0), 0.5),
                                        RampColorStop(rgb(0, 1, 0), 0.5), RampColorStop(rgb(0, 0, 1), 1)},
                                       {});
  EXPECT_EQ(ramp.colorAt(-1), (Rgb{0, 0, 0}));
  // Two stops at 0.5 make a hard edge. Exactly on it the first stop, red, wins; just past it the
  // colour starts from green.
  EXPECT_EQ(ramp.colorAt(0.5), (Rgb{1, 0, 0}));
  Rgb after = ramp.colorAt(0.5000001);
  EXPECT_NEAR(after.g, 1.0, 1e-5);
  EXPECT_EQ(ramp.colorAt(2), (Rgb{0, 0, 1}));
  auto tail = GradientRamp::normalized({RampColorStop(rgb(0, 0, 0), 0), RampColorStop(rgb(1, 0, 0), 1),
                                        RampColorStop(rgb(0, 1, 0), 1)},
                                       {});
  // At the very end the last of the stops sharing position 1 wins, the reverse of the rule inside
  // the ramp.
  EXPECT_EQ(tail.colorAt(1), (Rgb{0, 1, 0}));
}

TEST(GradientRampTest, BlendMethods) {
  auto make = [](GradientInterpolation m, Color a, Color b) {
    return GradientRamp::normalized({RampColorStop(a, 0), RampColorStop(b, 1)}, {}, m);
  };
  // Halfway from red to green in Oklab is a bright ochre, where averaging the encoded channels
  // would give a darker 0.5, 0.5, 0.
  Rgb p = make(GradientInterpolation::perceptual, rgb(1, 0, 0), rgb(0, 1, 0)).colorAt(0.5);
  EXPECT_NEAR(p.r, 0.816, 2e-3);
  EXPECT_NEAR(p.g, 0.660, 2e-3);
  EXPECT_NEAR(p.b, 0.002, 2e-3);
  // Averaging black and white as linear light gives 0.5, which encodes to about 0.7354; classic
  // averages the encoded values and stays at 0.5.
  EXPECT_NEAR(make(GradientInterpolation::linear, rgb(0, 0, 0), rgb(1, 1, 1)).colorAt(0.5).r, 0.7354, 1e-4);
  EXPECT_DOUBLE_EQ(make(GradientInterpolation::classic, rgb(0, 0, 0), rgb(1, 1, 1)).colorAt(0.5).r, 0.5);
}

TEST(GradientRampTest, OpacitySampling) {
  // An empty colour list is accepted, so opacity can be tested alone.
  auto ramp = GradientRamp::normalized({}, {{0.0, 0.0}, {1.0, 1.0}});
  EXPECT_DOUBLE_EQ(ramp.opacityAt(0.5), 0.5);
  EXPECT_FALSE(ramp.opacityIsPlain());
  EXPECT_TRUE(ramp.toJson().contains("opacityStops"));
}

TEST(GradientRampTest, TransferFunctionsAndCubeRoot) {
  EXPECT_EQ(GradientRamp::fromLinear(-0.2), 0.0);
  EXPECT_DOUBLE_EQ(GradientRamp::fromLinear(1.3), 1.0);
  EXPECT_EQ(GradientRamp::fromLinear(std::numeric_limits<double>::quiet_NaN()), 0.0);
  // A plain power of one third would give NaN for a negative base, so the sign needs its own
  // handling.
  EXPECT_DOUBLE_EQ(GradientRamp::cbrt(-8), -2.0);
  EXPECT_EQ(GradientRamp::cbrt(1), 1.0);
  // 0.04045 is the top of the straight part of the sRGB curve and still uses the division.
  EXPECT_DOUBLE_EQ(GradientRamp::toLinear(0.04045), 0.04045 / 12.92);
  EXPECT_NEAR(GradientRamp::toLinear(0.5), 0.21404114, 1e-8);
}

TEST(GradientRampTest, DefaultRamp) {
  auto ramp = GradientRamp::defaultRamp();
  EXPECT_EQ(ramp.method(), GradientInterpolation::classic);
  EXPECT_EQ(ramp.colorAt(0), (Rgb{1, 1, 1}));
  EXPECT_EQ(ramp.colorAt(1), (Rgb{0, 0, 0}));
  EXPECT_EQ(toString(GradientInterpolation::classic), "GradientInterpolation.classic");
  EXPECT_EQ(toString(GradientShape::diamond), "GradientShape.diamond");
}

}  // namespace
}  // namespace kestrune
