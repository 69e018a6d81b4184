/*
 * Exercises axis placement, the canvas fallback, the shader hook and copying of the gradient
 * layer. Most drawing tests render a layer into a small transparent image and compare
 * premultiplied pixels with the ramp evaluated at the pixel's centre. The others read the computed
 * axis, the fallback stops or the copied fields directly. The hook is process-wide, so a test that
 * installs one also holds a HookReset; the fallback tests rely on no hook being left behind.
 */
#include "app/layers/gradient_fill/gradient_fill_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

using toolkit::Offset;
using Rgba = std::array<int, 4>;  // premultiplied

const Color kRedC{1, 1, 0, 0}, kGreenC{1, 0, 1, 0}, kBlueC{1, 0, 0, 1}, kWhiteC{1, 1, 1, 1}, kBlackC{1, 0, 0, 0};

GradientRamp ramp(std::vector<RampColorStop> colors, std::vector<RampOpacityStop> opacities = {}) {
  return GradientRamp::normalized(colors, opacities);
}

// The box is given as left, top, right and bottom. Layer opacity is 1 and dithering is off, so the
// pixels depend on the ramp and the placement alone.
GradientFillLayer fillLayer(Rect box, GradientRamp r, GradientShape shape, Point origin, double angle, double scale,
                            bool reverse = false) {
  return GradientFillLayer(LayerCommon{.id = "g", .name = "Gradient", .bounds = box}, 1.0, std::move(r), shape,
                           origin, angle, scale, reverse, false);
}

// The image starts transparent, so a pixel with zero alpha shows that nothing was drawn there. The
// inner block ends the canvas's life before the image is returned and read.
QImage rendered(const EditorLayer& layer, int w = 64, int h = 64) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(image);
    layer.render(canvas, {double(w), double(h)});
  }
  return image;
}

// This image format stores four bytes per pixel in the order red, green, blue, alpha, so the bytes
// can be read without regard to the machine's byte order. The caller must keep x and y inside the
// image.
Rgba px(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The ramp's colour and opacity at t, premultiplied, in 8-bit levels.
Rgba rampAt(const GradientRamp& r, double t) {
  // The ramp's colour is not premultiplied, so each channel is scaled by the opacity to match what
  // px reads.
  const Rgb c = r.colorAt(t);
  const double a = r.opacityAt(t);
  return {int(std::lround(c.r * a * 255)), int(std::lround(c.g * a * 255)), int(std::lround(c.b * a * 255)),
          int(std::lround(a * 255))};
}

void expectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << where << " channel " << c;
}

// Empties the hook when the test leaves its scope, also after a failed ASSERT. Without it a later
// test would call a lambda whose captured locals are gone.
struct HookReset {
  ~HookReset() { setGradientRampShaderHook(nullptr); }
};

TEST(GradientPlacement, AxisThroughTheBounds) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 200, 100);
  struct Case {
    Point origin;
    double angle, scale;
    Offset start, end;
  };
  // The reference length is the width, 200. In the fourth case the start is (0, 100) and the
  // length 200 x 0.25 = 50; at -90 degrees that runs upwards to (0, 50).
  const std::vector<Case> cases{
      {{0.5, 0.5}, 0, 1, {100, 50}, {300, 50}},
      {{0.5, 0.5}, 90, 1, {100, 50}, {100, 250}},
      {{0.5, 0.5}, 180, 0.5, {100, 50}, {0, 50}},
      {{0, 1}, -90, 0.25, {0, 100}, {0, 50}},
      {{1, 0}, 45, 1, {200, 0}, {200 + 200 / std::sqrt(2.0), 200 / std::sqrt(2.0)}},
  };
  for (const Case& c : cases) {
    const auto [start, end] = GradientPlacement::pointsFor(box, c.origin, c.angle, c.scale);
    SCOPED_TRACE(std::to_string(c.angle) + " deg, scale " + std::to_string(c.scale));
    // A tolerance is needed because the cosine of 90 degrees comes out as a tiny number, not
    // exactly 0.
    EXPECT_NEAR(start.dx, c.start.dx, 1e-9);
    EXPECT_NEAR(start.dy, c.start.dy, 1e-9);
    EXPECT_NEAR(end.dx, c.end.dx, 1e-9);
    EXPECT_NEAR(end.dy, c.end.dy, 1e-9);
  }
  EXPECT_EQ(GradientPlacement::referenceLengthOf(box), 200);
  EXPECT_EQ(GradientPlacement::referenceLengthOf(toolkit::Rect::fromLTWH(0, 0, 40, 90)), 90);
  // Left and right are swapped here, so the width is -300 and its absolute value counts.
  EXPECT_EQ(GradientPlacement::referenceLengthOf(toolkit::Rect::fromLTRB(300, 0, 0, 10)), 300);
  EXPECT_EQ(GradientPlacement::referenceLengthOf(toolkit::Rect()), 1);
  EXPECT_EQ(GradientPlacement::referenceLengthOf(toolkit::Rect::fromLTRB(0, 0, NAN, NAN)), 1);

  // The same placement reached through a layer's bounds: 200 downwards from the centre at y 50
  // ends at 250.
  const GradientFillLayer layer = fillLayer({0, 0, 200, 100}, GradientRamp::defaultRamp(), GradientShape::linear,
                                            {0.5, 0.5}, 90, 1);
  EXPECT_NEAR(layer.points().second.dx, 100, 1e-9);
  EXPECT_NEAR(layer.points().second.dy, 250, 1e-9);
}

TEST(GradientFillFallback, StopsFollowTheRampAndItsReversal) {
  // Opacity falls from 1 at 0 to 0.5 at 1: each colour takes the opacity at its stop.
  const GradientRamp r = ramp({{kRedC, 0.2}, {kBlueC, 1.0}}, {{1.0, 0.0}, {0.5, 1.0}});
  const GradientFillLayer forward = fillLayer({0, 0, 10, 10}, r, GradientShape::linear, {0, 0}, 0, 1);
  const auto f = forward.fallbackStops();
  EXPECT_EQ(f.positions, (std::vector<double>{0.2, 1.0}));
  // Opacity at 0.2 is 1 - 0.5 x 0.2 = 0.9, and at 1.0 it is 0.5.
  EXPECT_EQ(f.colors, (std::vector<toolkit::Color>{toolkit::Color(Color{0.9, 1, 0, 0}.toArgb()),
                                                   toolkit::Color(Color{0.5, 0, 0, 1}.toArgb())}));

  const GradientFillLayer backward = fillLayer({0, 0, 10, 10}, r, GradientShape::linear, {0, 0}, 0, 1, true);
  const auto b = backward.fallbackStops();
  ASSERT_EQ(b.positions.size(), 2u);
  // The mirrored positions are 1 - 1.0 = 0 and 1 - 0.2 = 0.8. They are compared with a tolerance
  // because the subtraction may round.
  EXPECT_NEAR(b.positions[0], 0.0, 1e-12);
  EXPECT_NEAR(b.positions[1], 0.8, 1e-12);
  EXPECT_EQ(b.colors.front(), f.colors.back());  // the stop at 1.0 comes first
  EXPECT_EQ(b.colors.back(), f.colors.front());
}

TEST(GradientFillFallback, OneColourStopFillsTheBoxWithIt) {
  const GradientRamp r = ramp({{kGreenC, 0.4}}, {{1.0, 0.0}, {0.0, 1.0}});  // opacity 0.6 at 0.4
  const QImage image = rendered(fillLayer({8, 8, 56, 56}, r, GradientShape::radial, {0.5, 0.5}, 0, 1));
  // Opacity 0.6 x 255 is 153, and premultiplied full green has that same level. The corner pixel
  // matches the inner one because a single stop is painted as a flat colour, without the radial
  // shader.
  expectNear(px(image, 30, 30), {0, 153, 0, 153}, 1, "inside");
  expectNear(px(image, 9, 55), {0, 153, 0, 153}, 1, "corner");
  EXPECT_EQ(px(image, 4, 30), (Rgba{0, 0, 0, 0}));
}

// Along a horizontal axis over 64 pixels, pixel x samples t = (x + 0.5) / 64.
TEST(GradientFillFallback, LinearMatchesTheRampAlongTheAxis) {
  struct Case {
    const char* name;
    GradientRamp ramp;
    bool reverse;
    double from = 0, to = 1;  // where the canvas gradient can follow the ramp
  };
  const std::vector<Case> cases{
      {"two stops", ramp({{kBlackC, 0}, {kWhiteC, 1}}), false},
      {"two stops, reversed", ramp({{kBlackC, 0}, {kWhiteC, 1}}), true},
      {"three stops", ramp({{kRedC, 0}, {kGreenC, 0.3}, {kBlueC, 1}}), false},
      {"three stops, reversed", ramp({{kRedC, 0}, {kGreenC, 0.3}, {kBlueC, 1}}), true},
      // Beyond the outer colour stops the canvas holds their opacity while the ramp's goes on.
      {"inset stops with opacity", ramp({{kRedC, 0.25}, {kBlueC, 0.75}}, {{1, 0}, {0.2, 1}}), false, 0.25, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (GradientShape shape : {GradientShape::linear, GradientShape::reflected}) {
      // The axis starts at the left edge and is one box width long, so t runs from 0 to 1 across
      // the image. Reflected is expected to look like linear, as the fallback draws both the same
      // way.
      const QImage image = rendered(fillLayer({0, 0, 64, 16}, c.ramp, shape, {0, 0.5}, 0, 1, c.reverse), 64, 16);
      for (int x = 0; x < 64; x += 3) {
        const double t = (x + 0.5) / 64;
        if (t < c.from || t > c.to) continue;
        // A reversed layer shows the ramp from its far end: pixel 0 has t of about 0.008 and is
        // compared with the ramp at about 0.992.
        expectNear(px(image, x, 8), rampAt(c.ramp, c.reverse ? 1 - t : t), 2, "x " + std::to_string(x));
      }
    }
  }
}

TEST(GradientFillFallback, ShapesAboutTheAxisStart) {
  const GradientRamp r = ramp({{kBlackC, 0}, {kWhiteC, 1}});
  const Rect box{0, 0, 64, 64};
  // The axis starts at the centre and is 32 long.
  for (GradientShape shape : {GradientShape::radial, GradientShape::diamond}) {
    SCOPED_TRACE(toString(shape));
    // The length is 64 x 0.5 = 32, which becomes the radius. The angle of 30 must not change the
    // picture.
    const QImage image = rendered(fillLayer(box, r, shape, {0.5, 0.5}, 30, 0.5));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{32, 32}, {40, 32}, {32, 12}, {50, 50}, {5, 20}}) {
      // Distance is measured from the pixel's centre: pixel (40, 32) lies 8.5 across and 0.5 down,
      // about 8.51 away, so t is about 0.27.
      const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
      expectNear(px(image, x, y), rampAt(r, std::min(1.0, d / 32)), 2, std::to_string(x) + "," + std::to_string(y));
    }
  }
  // The sweep begins along +x whatever the axis angle and turns clockwise on screen.
  const QImage sweep = rendered(fillLayer(box, r, GradientShape::angle, {0.5, 0.5}, 45, 0.5));
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{60, 33}, {32, 60}, {4, 32}, {32, 4}, {50, 14}}) {
    double a = std::atan2(y + 0.5 - 32, x + 0.5 - 32);
    // atan2 gives negative angles above the centre, while the sweep counts from 0 to a full turn.
    // Pixel (32, 4) gives about -1.55, which becomes 4.73, or 0.75 of the turn.
    if (a < 0) a += 2 * std::numbers::pi;
    expectNear(px(sweep, x, y), rampAt(r, a / (2 * std::numbers::pi)), 2, std::to_string(x) + "," + std::to_string(y));
  }
  // Linear and reflected clamp before the start: no mirror image in the fallback.
  for (GradientShape shape : {GradientShape::linear, GradientShape::reflected}) {
    // The axis runs from x 32 to 48, so pixel 5 lies well before the start and must show the first
    // colour exactly.
    const QImage image = rendered(fillLayer(box, r, shape, {0.5, 0.5}, 0, 0.25));
    expectNear(px(image, 5, 32), rampAt(r, 0), 0, toString(shape));
  }
}

// The hook records its arguments and returns a solid green shader. Green does not occur in the
// ramp, so green pixels prove that the hook's shader was used and the fallback was not.
TEST(GradientFillLayer, DrawsThroughTheRampShaderWhenItHasOne) {
  HookReset reset;
  struct Seen {
    int calls = 0;
    GradientShape shape{};
    Offset start, end;
    bool reverse = false, dither = false;
    double aspect = 0;
    std::size_t stops = 0;
  } seen;
  setGradientRampShaderHook([&](const GradientRamp& r, GradientShape shape, Offset start, Offset end, bool reverse,
                                bool dither, double aspect) -> std::optional<toolkit::Shader> {
    // Replaces the whole record, carrying the call count over plus one, so the count shows how
    // often the hook ran while the other fields hold the latest call.
    seen = {seen.calls + 1, shape, start, end, reverse, dither, aspect, r.colorStops().size()};
    return toolkit::Shader::linear(start, end, {toolkit::Color(0xFF00FF00), toolkit::Color(0xFF00FF00)});
  });
  const GradientRamp r = ramp({{kBlackC, 0}, {kRedC, 0.5}, {kWhiteC, 1}});
  // The origin gives 64 x 0.25 = 16 and 32 x 0.5 = 16. The length is 64 x 2 = 128, so at 90
  // degrees the axis ends at (16, 144), outside the box.
  const GradientFillLayer layer(LayerCommon{.id = "g", .bounds = {0, 0, 64, 32}}, 0.7, r, GradientShape::diamond,
                                {0.25, 0.5}, 90, 2, true, true, {.aspect = 1.5});
  const QImage image = rendered(layer);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.shape, GradientShape::diamond);
  EXPECT_EQ(seen.start, Offset(16, 16));
  EXPECT_NEAR(seen.end.dx, 16, 1e-9);
  EXPECT_NEAR(seen.end.dy, 16 + 128, 1e-9);
  EXPECT_TRUE(seen.reverse);
  EXPECT_TRUE(seen.dither);
  EXPECT_EQ(seen.aspect, 1.5);
  EXPECT_EQ(seen.stops, 3u);
  EXPECT_EQ(px(image, 10, 10), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(px(image, 10, 40), (Rgba{0, 0, 0, 0}));  // only the box is filled
  EXPECT_EQ(layer.opacity, 0.7);                    // the painter applies it, not render

  // A hook whose program is not loaded answers none: the fallback draws.
  setGradientRampShaderHook([](auto&&...) { return std::optional<toolkit::Shader>(); });
  const QImage fallback = rendered(fillLayer({0, 0, 64, 64}, ramp({{kBlueC, 0.5}}), GradientShape::linear,
                                             {0, 0}, 0, 1));
  EXPECT_EQ(px(fallback, 20, 20), (Rgba{0, 0, 255, 255}));
}

TEST(GradientFillLayer, EmptyBoxesAndBrokenPlacementsDrawNothing) {
  HookReset reset;
  int calls = 0;
  setGradientRampShaderHook([&](auto&&...) {
    ++calls;
    return std::optional<toolkit::Shader>();
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GradientRamp r = ramp({{kRedC, 0}, {kBlueC, 1}});
  // The first two boxes have no width and a negative height. The others break the placement
  // through the origin, the angle and the scale; an infinite angle has no sine or cosine, so its
  // end point becomes NaN.
  const std::vector<GradientFillLayer> layers{
      fillLayer({10, 10, 10, 50}, r, GradientShape::linear, {0, 0}, 0, 1),
      fillLayer({10, 50, 50, 10}, r, GradientShape::radial, {0, 0}, 0, 1),
      fillLayer({0, 0, 64, 64}, r, GradientShape::linear, {nan, 0}, 0, 1),
      fillLayer({0, 0, 64, 64}, r, GradientShape::angle, {0, 0}, std::numeric_limits<double>::infinity(), 1),
      fillLayer({0, 0, 64, 64}, r, GradientShape::radial, {0, 0}, 0, nan),
  };
  for (const auto& layer : layers) {
    const QImage image = rendered(layer);
    // The hook here never supplies a shader, so a visible pixel would have come from the fallback.
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 7) ASSERT_EQ(px(image, x, y)[3], 0);
  }
  // render must return before it asks the hook, so the program is not handed an empty box or a
  // broken axis.
  EXPECT_EQ(calls, 0);
}

TEST(GradientFillLayer, CopiesKeepEverythingButRampAndMask) {
  LayerMask mask;
  mask.pixels = std::make_shared<const std::vector<std::uint8_t>>(4, 200);
  mask.width = 2;
  mask.height = 2;
  mask.anchorRect = {0, 0, 10, 10};
  // The values differ from the defaults of the options, so a field dropped by the copy would show
  // up.
  const GradientFillLayer layer(LayerCommon{.id = "g", .bounds = {1, 2, 30, 40}}, 0.4, GradientRamp::defaultRamp(),
                                GradientShape::angle, {0.2, 0.7}, 33, 1.5, true, true, {.aspect = 2, .mask = mask});
  const GradientRamp other = ramp({{kRedC, 0}, {kGreenC, 1}});
  const auto copy = layer.copyWith({}, {.ramp = other});
  EXPECT_EQ(copy->ramp, other);
  EXPECT_EQ(copy->shape, GradientShape::angle);
  EXPECT_EQ(copy->origin, (Point{0.2, 0.7}));
  EXPECT_EQ(copy->angleDeg, 33);
  EXPECT_EQ(copy->scale, 1.5);
  EXPECT_EQ(copy->aspect, 2);
  EXPECT_TRUE(copy->reverse);
  EXPECT_TRUE(copy->dither);
  EXPECT_EQ(copy->bounds(), (Rect{1, 2, 30, 40}));
  EXPECT_EQ(copy->opacity, 0.4);
  // Stops the test here if the mask is missing, since the next line dereferences the pointer.
  ASSERT_NE(copy->mask(), nullptr);
  EXPECT_EQ(*copy->mask(), mask);

  // Gives a new mask and clearMask together to pin that clearing wins, while the new bounds arrive
  // through the common changes.
  const auto unmasked = layer.copyWith({.bounds = Rect{0, 0, 5, 5}}, {.mask = mask, .clearMask = true});
  EXPECT_EQ(unmasked->mask(), nullptr);
  EXPECT_EQ(unmasked->bounds(), (Rect{0, 0, 5, 5}));
  EXPECT_EQ(unmasked->ramp, GradientRamp::defaultRamp());
  EXPECT_EQ(layer.kindName(), "gradientFill");
  EXPECT_EQ(layer.distortQuad(), nullptr);
  EXPECT_EQ(layer.textWrap(), nullptr);
}

}  // namespace
}  // namespace kestrune
