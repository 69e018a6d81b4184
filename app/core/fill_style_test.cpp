/*
 * Checks fills from JSON to pixels. The reader tests parse text, compare the resulting fill and
 * write it back, and feed in malformed maps that must all throw the same error type. The geometry
 * tests cover both evaluation routes: sampleAt, tAt and colorAtT on the unit box, and the canvas
 * shader rendered into a small buffer. Most gradients come from twoStop, so red means the start of
 * a gradient and blue its end.
 */
#include "app/core/fill_style.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The empty braces take the default centre of (0.5, 0.5), and the angle is the reader's default,
// so linear gradients here run from bottom to top.
GradientFill twoStop(GradientType type, double radius = 0.5) {
  return GradientFill(type, {{Color::fromArgb(0xFFFF0000), 0.0}, {Color::fromArgb(0xFF0000FF), 1.0}},
                      std::numbers::pi / 2, {}, radius);
}

TEST(FillStyleTest, SolidRoundTrip) {
  // 4278190335 is 0xFF0000FF, opaque blue in ARGB order, which is why the expected colour has
  // alpha and blue at 1.
  auto fill = FillStyle::fromJson(toolkit::parseJsonText<Json>(R"({"type": "solid", "color": 4278190335})"));
  auto solid = std::dynamic_pointer_cast<const SolidFill>(fill);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(fill->toJson().dump(), R"({"type":"solid","color":4278190335})");
}

TEST(FillStyleTest, GradientDefaultsAndKeyOrder) {
  // The type deliberately disagrees with gradientType to show that the latter decides; angle,
  // centre and radius are left out to exercise the defaults.
  auto fill = FillStyle::fromJson(toolkit::parseJsonText<Json>(
      R"({"type": "radial", "gradientType": "linear", "stops": [{"color": 4278190080, "position": 0}, {"color": 4294967295, "position": 1}]})"));
  auto g = std::dynamic_pointer_cast<const GradientFill>(fill);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->type, GradientType::linear);
  EXPECT_EQ(g->angle, std::numbers::pi / 2);
  EXPECT_EQ(g->center, (FillPoint{0.5, 0.5}));
  EXPECT_EQ(g->radius, 0.5);
  std::vector<std::string> keys;
  Json j = g->toJson();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Compares the keys as a sequence, so reordering the assignments in toJson fails here even
  // though the values stay the same.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "gradientType", "stops", "angle", "centerX", "centerY", "radius"}));
  EXPECT_TRUE(FillStyle::fromJson(j)->equals(*g));
}

TEST(FillStyleTest, ReaderFailures) {
  // Each text breaks one rule of the reader, from a missing or mistyped colour to a stop without a
  // position; the last one is valid JSON but not an object.
  for (const char* text : {
           R"({"type": "solid"})",
           R"({"type": "solid", "color": "#ff0000"})",
           R"({"type": "solid", "color": 1.5})",
           R"({"type": "gradient", "gradientType": "conic", "stops": []})",
           R"({"type": "gradient", "stops": []})",
           R"({"type": "gradient", "gradientType": "linear"})",
           R"({"type": "gradient", "gradientType": "linear", "stops": [3]})",
           R"({"type": "gradient", "gradientType": "linear", "stops": [{"color": 1}]})",
           R"({"type": "gradient", "gradientType": "linear", "stops": [{"position": 0}]})",
           R"([])",
       }) {
    EXPECT_THROW(FillStyle::fromJson(toolkit::parseJsonText<Json>(text)), FillStyleFormatError) << text;
  }
}

TEST(FillStyleTest, EqualityAndHash) {
  auto a = twoStop(GradientType::linear);
  auto b = twoStop(GradientType::linear);
  EXPECT_TRUE(a.equals(b));
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // Replaces only the stops, with the same two swapped, so their order alone has to make the fills
  // unequal.
  auto reversed = a.copyWith({.stops = std::vector<GradientStop>{a.stops[1], a.stops[0]}});
  EXPECT_FALSE(a.equals(reversed));
  EXPECT_FALSE(a.equals(SolidFill(Color{})));
  EXPECT_TRUE(SolidFill(Color{}).equals(SolidFill(Color{})));
  EXPECT_TRUE(fillStylesEqual(nullptr, nullptr));
  EXPECT_FALSE(fillStylesEqual(std::make_shared<SolidFill>(Color{}), nullptr));
}

TEST(FillStyleTest, SamplingGeometry) {
  auto linear = twoStop(GradientType::linear);
  // At the default angle the parameter is 0 at the bottom centre and 1 at the top centre, since y
  // grows downwards.
  EXPECT_EQ(linear.sampleAt({0.5, 1.0}), linear.stops[0].color);
  EXPECT_EQ(linear.sampleAt({0.5, 0.0}), linear.stops[1].color);
  // A radius of 0 leaves tAt without an answer, so sampleAt has to fall back to the last stop.
  auto radial = twoStop(GradientType::radial, 0.0);
  EXPECT_EQ(radial.sampleAt({0.1, 0.9}), radial.stops[1].color);
  auto sweep = twoStop(GradientType::sweep);
  EXPECT_NEAR(*sweep.tAt({0.9, 0.5}, 1), 0.0, 1e-12);
  // Just above the ray to the right the angle is slightly negative and wraps to almost a full
  // turn: about -0.00025 radians becomes 0.99996. The two checks thus sit on either side of the
  // seam.
  EXPECT_GT(*sweep.tAt({0.9, 0.4999}, 1), 0.99);
}

TEST(FillStyleTest, CoincidentStopsNeverDivideByZero) {
  GradientFill g(GradientType::linear, {{Color::fromArgb(0xFF000000), 0.0}, {Color::fromArgb(0xFFFF0000), 0.5},
                                        {Color::fromArgb(0xFF00FF00), 0.5}, {Color::fromArgb(0xFFFFFFFF), 1.0}});
  // The search stops at the first stop at 0.5, whose interval starts at 0, so the span is 0.5 and
  // not the zero between the twins.
  Color c = g.colorAtT(0.5);
  EXPECT_EQ(c, Color::fromArgb(0xFFFF0000));
  EXPECT_TRUE(std::isfinite(c.r));
}

// Shades a 10 x 10 box and returns the premultiplied RGBA of one pixel.
std::array<std::uint8_t, 4> shadedPixel(const GradientFill& g, int x, int y) {
  std::vector<std::uint8_t> px(10 * 10 * 4);
  // The identity transform makes box units equal pixels; 40 is the row length in bytes, 10 pixels
  // of 4 bytes.
  g.toCanvasGradient(toolkit::Rect::fromLTWH(0, 0, 10, 10)).shade(QRect(0, 0, 10, 10), QTransform(), px.data(), 40);
  const auto* p = &px[(y * 10 + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(FillStyleTest, CanvasGradientGeometry) {
  auto linear = twoStop(GradientType::linear);  // red first, at the bottom edge
  // The bottom row lies within a tenth of the height from the start, so red is still about 230 or
  // more and blue about 25 or less. Index 0 is red and index 2 blue.
  EXPECT_GT(shadedPixel(linear, 5, 9)[0], 200);
  EXPECT_LT(shadedPixel(linear, 5, 9)[2], 50);
  EXPECT_GT(shadedPixel(linear, 5, 0)[2], 200);
  // The radius is 0.5 of the 10 pixel side, so 5; even the nearest point of the corner pixel is
  // about 5.7 from the centre.
  auto radial = twoStop(GradientType::radial);
  EXPECT_GT(shadedPixel(radial, 5, 5)[0], 200);  // centre: first stop
  EXPECT_GT(shadedPixel(radial, 0, 0)[2], 200);  // corner lies beyond the radius: last stop
}

TEST(FillStyleTest, EnumNames) {
  EXPECT_EQ(toString(GradientType::sweep), "GradientType.sweep");
  EXPECT_EQ(strokeDashStyleFromName("dotted"), StrokeDashStyle::dotted);
  // An unknown dash style reads as solid, unlike an unknown gradient type, for which
  // gradientTypeFromName returns nothing.
  EXPECT_EQ(strokeDashStyleFromName("zigzag"), StrokeDashStyle::solid);
  EXPECT_EQ(toString(StrokePosition::center), "StrokePosition.center");
}

}  // namespace
}  // namespace kestrune
