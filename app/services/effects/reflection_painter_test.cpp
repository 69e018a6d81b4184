// Reflections drawn into 32 px pass images: the faded mirror, still water as a mirror of rows,
// stretched, skewed and narrowing rows, the depth blur and the tint, the ripple program and its
// fallback, a tilted waterline, and the body cut under the water.
#include "app/services/effects/reflection_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/effects/water_reflection_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Reads pixels of a drawn image by position. The bytes are premultiplied, in the order red, green,
// blue, alpha, and x and y must lie inside the image.
struct ReflectionPixels {
  toolkit::Image image;
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p = image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  int alpha(int x, int y) const { return at(x, y)[3]; }
  // The straight green of a pixel (0 when transparent).
  int green(int x, int y) const {
    const auto p = at(x, y);
    // Dividing by alpha takes the fade out of the colour: green 150 stored at alpha 239 reads as
    // 160. Faint pixels read coarsely, since at alpha 16 one stored step is worth about 16.
    return p[3] == 0 ? 0 : static_cast<int>(std::lround(p[1] * 255.0 / p[3]));
  }
  bool blankRow(int y) const {
    for (int x = 0; x < image.width(); ++x) {
      if (alpha(x, y) != 0) return false;
    }
    return true;
  }
};

ReflectionPixels reflectionPaint32(const std::function<void(toolkit::Canvas&)>& draw) { return {toolkit::drawToImageSync(32, 32, draw)}; }

// An opaque w x h body whose row y has green 20 + 20 y, red 200 and blue 0.
toolkit::Image rowBody(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      // Alpha 255 makes the premultiplied bytes equal the plain colour. Green fits a byte up to
      // row 11, at 240; row 12 would be 260 and wraps to 4, so the checks on 16-row bodies read
      // green at row 7 or look at alpha.
      p[0] = 200, p[1] = static_cast<std::uint8_t>(20 + 20 * y), p[2] = 0, p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

// A transparent w x h body with one opaque white column.
toolkit::Image columnBody(int w, int h, int column) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0);
  // Four bytes of 255 make opaque white; the other columns stay zero, so a lit pixel in a
  // reflection shows where the column went.
  for (int y = 0; y < h; ++y) std::fill_n(&px[(std::size_t(y) * w + column) * 4], 4, 255);
  return toolkit::Image::fromPremultiplied(w, h, std::move(px));
}

ReflectionEffect reflectionOf(ReflectionFields fields, double opacity = 1) {
  return ReflectionEffect(EffectCommon{.id = "r", .opacity = opacity}, fields);
}

// A 16 x 8 body at kAt fills kLayer exactly, x 8..24 and y 4..12, so a level reflection without a
// gap begins at y 12.
const toolkit::Offset kAt{8, 4};
const toolkit::Rect kLayer = toolkit::Rect::fromLTWH(8, 4, 16, 8);

TEST(ReflectionPainter, AMirrorShowsTheBodyUpsideDownFadingFromItsOpacity) {
  const auto body = rowBody(16, 8);
  const ReflectionPixels out = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1}), body, kAt, toolkit::BlendMode::srcOver, kLayer);
    EXPECT_EQ(c.getSaveCount(), 1);  // every layer it opened is closed
  });
  // The reflection fills 8..24 x 12..20: the bottom body row first.
  for (int y = 0; y < 12; ++y) EXPECT_TRUE(out.blankRow(y)) << y;
  for (int y = 20; y < 32; ++y) EXPECT_TRUE(out.blankRow(y)) << y;
  for (int r = 0; r < 8; ++r) {
    // Row r shows body row 7 - r. The tolerance of 8 is half the colour step left in the last row,
    // where alpha is about 16.
    EXPECT_NEAR(out.green(12, 12 + r), 20 + 20 * (7 - r), 8) << r;
    // The fade is sampled at pixel centres: alpha 239 at r = 0 and 16 at r = 7.
    EXPECT_NEAR(out.alpha(12, 12 + r), 255 * (1 - (r + 0.5) / 8), 3) << r;
  }
  EXPECT_EQ(out.alpha(7, 14), 0);
  EXPECT_EQ(out.alpha(24, 14), 0);
  EXPECT_GT(out.alpha(23, 14), 0);
  // The fade starts from the effect's opacity.
  const ReflectionPixels half = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1}, 0.5), body, kAt, toolkit::BlendMode::srcOver, kLayer);
  });
  EXPECT_NEAR(half.alpha(12, 12), 0.5 * 255 * (1 - 0.5 / 8), 3);
  EXPECT_NEAR(half.alpha(12, 16), 0.5 * 255 * (1 - 4.5 / 8), 3);
}

TEST(ReflectionPainter, AGapAndALengthPlaceAndCutTheReflection) {
  const auto body = rowBody(16, 8);
  const ReflectionPixels out = reflectionPaint32([&](toolkit::Canvas& c) {
    // The gap moves the top to 12 + 3 = 15, and half of 8 rows leaves 4, y 15 to 18. The first of
    // them is still the body's bottom row, as the gap shifts the picture without cutting it.
    ReflectionPainter::paint(c, reflectionOf({.gap = 3, .length = 0.5}), body, kAt, toolkit::BlendMode::srcOver,
                             kLayer);
  });
  EXPECT_TRUE(out.blankRow(14));
  EXPECT_NEAR(out.green(12, 15), 20 + 20 * 7, 8);
  EXPECT_NEAR(out.green(12, 18), 20 + 20 * 4, 8);
  EXPECT_TRUE(out.blankRow(19));  // 4 reflected rows
}

TEST(ReflectionPainter, StillWaterDrawsTheSameMirrorRowByRow) {
  const auto body = rowBody(16, 8);
  const auto mirror = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1}), body, kAt, toolkit::BlendMode::srcOver, kLayer);
  });
  const auto water = reflectionPaint32([&](toolkit::Canvas& c) {
    // Zero ripple leaves nothing to displace the rows and zero blur nothing to soften them, so the
    // two drawing paths must agree to within rounding.
    ReflectionPainter::paint(c, reflectionOf({.length = 1, .style = ReflectionStyle::water, .ripple = 0, .blur = 0}),
                             body, kAt, toolkit::BlendMode::srcOver, kLayer);
  });
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto a = mirror.at(x, y), b = water.at(x, y);
      for (int i = 0; i < 4; ++i) ASSERT_NEAR(a[i], b[i], 2) << x << "," << y;
    }
  }
}

TEST(ReflectionPainter, RoughWaterMovesRowsSidewaysButKeepsThemFromTheBody) {
  const auto body = columnBody(16, 8, 8);
  const auto water = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c,
                             reflectionOf({.length = 1, .style = ReflectionStyle::water, .ripple = 6, .wavelength = 6,
                                           .blur = 0, .seed = 2}),
                             body, kAt, toolkit::BlendMode::srcOver, kLayer);
  });
  int shifted = 0;
  // Stops before y 18 because of the fade: an unmoved column has alpha 80 at y 17 but 48 at y 18,
  // close to the threshold of 40. Unmoved, the column would be at page x 8 + 8 = 16.
  for (int y = 13; y < 18; ++y) {
    int lit = -1;
    for (int x = 0; x < 32; ++x) {
      if (water.alpha(x, y) > 40) lit = x;
    }
    ASSERT_GE(lit, 0) << y;  // every row still shows the column
    if (lit != 16) ++shifted;
  }
  EXPECT_GT(shifted, 0);
}

TEST(ReflectionPainter, StretchedRowsRepeatEachBodyRow) {
  const auto body = rowBody(16, 8);
  // Length 0.5 stretched twice: 8 output rows from the bottom 4 body rows, two each.
  const ReflectionPixels out = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 0.5, .stretch = 2}), body, kAt, toolkit::BlendMode::srcOver,
                             kLayer);
  });
  EXPECT_NEAR(out.green(16, 12), 160, 12);
  EXPECT_NEAR(out.green(16, 13), 160, 12);
  // Output row 5 at stretch 2 covers 5 to 5.5 in the body. Its centre at 5.25 blends body rows 4
  // and 5 into about 115 instead of 120, which the tolerance of 12 allows for.
  EXPECT_NEAR(out.green(16, 17), 120, 12);
  EXPECT_NEAR(out.green(16, 19), 100, 12);
  EXPECT_TRUE(out.blankRow(20));
}

TEST(ReflectionPainter, SkewShiftsEachRowAndANegativePerspectiveNarrowsTheFarRows) {
  const auto column = columnBody(16, 8, 4);
  const ReflectionPixels skewed = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1, .skew = 45}), column, kAt, toolkit::BlendMode::srcOver,
                             kLayer);
  });
  // Column 4 starts at page x 12. Four rows keep clear of the fade: alpha is still about 143 at r
  // = 3, against the limit of 100.
  for (int r = 0; r < 4; ++r) {
    EXPECT_GT(skewed.alpha(12 + r, 12 + r), 100) << r;  // row r moved right by r x tan 45
    EXPECT_EQ(skewed.alpha(12 + r + 2, 12 + r), 0) << r;
  }
  const auto full = rowBody(16, 8);
  const ReflectionPixels narrowed = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1, .perspective = -1}), full, kAt, toolkit::BlendMode::srcOver,
                             kLayer);
  });
  auto coverage = [&](int y) {
    int n = 0;
    for (int x = 0; x < 32; ++x) n += narrowed.alpha(x, y) > 0 ? 1 : 0;
    return n;
  };
  EXPECT_GE(coverage(12), 15);
  // The scale 0.5625 leaves 9 of 16 columns, from 11.5 to 20.5 about the centre 16, so x 8 is
  // empty and x 16 is not. The limit leaves room for partly covered edge columns.
  EXPECT_LE(coverage(19), 12);  // s = 1 - 7 / 8 x 0.5 about the centre
  EXPECT_EQ(narrowed.alpha(8, 19), 0);
  EXPECT_GT(narrowed.alpha(16, 19), 0);
}

TEST(DepthBlur, NoBlurRunsThePainterOnceOnTheCanvasItself) {
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, 32, 32);
  std::vector<int> depths;
  reflectionPaint32([&](toolkit::Canvas& c) {
    paintDepthBlur(c, rect, [&](toolkit::Canvas& on) { depths.push_back(on.getSaveCount()); }, 0);
  });
  EXPECT_EQ(depths, std::vector<int>{1});
  depths.clear();
  reflectionPaint32([&](toolkit::Canvas& c) {
    // With blur the painter runs twice, so a painter handed to paintDepthBlur must be repeatable
    // and keep its resources until the call returns, as the tilted rows do by disposing
    // afterwards.
    paintDepthBlur(c, rect, [&](toolkit::Canvas& on) { depths.push_back(on.getSaveCount()); }, 4);
    EXPECT_EQ(c.getSaveCount(), 1);
  });
  EXPECT_EQ(depths, (std::vector<int>{2, 4}));  // the sharp copy, then inside the blur layer
}

TEST(DepthBlur, TheTopStaysSharpAndTheBottomIsBlurred) {
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, 32, 32);
  const ReflectionPixels out = reflectionPaint32([&](toolkit::Canvas& c) {
    paintDepthBlur(
        c, rect,
        [](toolkit::Canvas& on) { on.drawRect(toolkit::Rect::fromLTWH(15, 0, 2, 32), toolkit::Paint(toolkit::Color(0xFFFFFFFF))); },
        3);
  });
  // The bar covers x 15 and 16. In the top row x 11 stays dark, while in the bottom row light has
  // left x 15 and reached x 12.
  EXPECT_GT(out.alpha(15, 0), 240);
  EXPECT_LT(out.alpha(11, 0), 10);
  EXPECT_LT(out.alpha(15, 31), 200);  // spread out sideways at the bottom
  EXPECT_GT(out.alpha(12, 31), 20);
}

TEST(ReflectionTint, TheTintCoversOnlyWhatIsDrawnAtItsAmount) {
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, 32, 32);
  auto tinted = [&](ReflectionFields fields) {
    return reflectionPaint32([&](toolkit::Canvas& c) {
      c.drawRect(toolkit::Rect::fromLTWH(0, 0, 16, 32), toolkit::Paint(toolkit::Color(0xFF0000FF)));
      paintReflectionTint(c, rect, fields);
    });
  };
  const auto none = tinted({.tint = Color::fromArgb(0xFFFF0000), .tintAmount = 0});
  EXPECT_EQ(none.at(4, 4), (std::array<int, 4>{0, 0, 255, 255}));
  const auto untinted = tinted({.tint = std::nullopt, .tintAmount = 1});
  EXPECT_EQ(untinted.at(4, 4), (std::array<int, 4>{0, 0, 255, 255}));
  // An amount of 2 gives no more than full cover, and x 20 stays transparent because nothing was
  // drawn there.
  const auto full = tinted({.tint = Color::fromArgb(0xFFFF0000), .tintAmount = 2});
  EXPECT_EQ(full.at(4, 4), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(full.alpha(20, 4), 0);
  const auto half = tinted({.tint = Color::fromArgb(0xFFFF0000), .tintAmount = 0.5});
  EXPECT_NEAR(half.at(4, 4)[0], 128, 2);
  EXPECT_NEAR(half.at(4, 4)[2], 127, 2);
}

class RippleTest : public ::testing::Test {
 protected:
  // The shader is one shared instance, so a failing loader or a loaded program left by one test
  // would change the outcome of the next.
  void TearDown() override { WaterReflectionShader::instance().resetForTesting(); }
};

TEST_F(RippleTest, WithoutItsProgramARippleDrawsAsWaterAndWithItThroughTheProgram) {
  WaterReflectionShader& shader = WaterReflectionShader::instance();
  shader.resetForTesting([](const std::string& name) -> toolkit::FragmentProgram {
    throw std::runtime_error(name + " is not there");
  });
  const auto body = rowBody(16, 8);
  const ReflectionFields fields{.length = 1, .ripple = 3, .wavelength = 8, .blur = 0, .seed = 1};
  auto drawn = [&](ReflectionStyle style) {
    ReflectionFields f = fields;
    f.style = style;
    return reflectionPaint32([&](toolkit::Canvas& c) {
      ReflectionPainter::paint(c, reflectionOf(f), body, kAt, toolkit::BlendMode::srcOver, kLayer);
    });
  };
  EXPECT_THROW(await(shader.preload()), std::runtime_error);
  EXPECT_THROW(await(shader.preload()), std::runtime_error);  // never retried
  EXPECT_TRUE(shader.loadFailed());
  // This empty result is what sends _paintReflectionContent to the water rows.
  EXPECT_FALSE(shader.renderRipple(toolkit::Rect::fromLTWH(0, 0, 16, 8), body, fields, {16, 8}));
  const ReflectionPixels water = drawn(ReflectionStyle::water);
  const ReflectionPixels fallback = drawn(ReflectionStyle::ripple);
  // The bytes match because both styles end in paintWaterReflection with the same body, rectangle
  // and axis. The fields set no stretch, skew or perspective, so the flat branch runs.
  EXPECT_EQ(fallback.image.premultipliedBytes(), water.image.premultipliedBytes());

  // A failed load is remembered, so the instance has to be reset before the program can load in
  // the ordinary way.
  shader.resetForTesting();
  await(shader.preload());
  ASSERT_TRUE(shader.isLoaded());
  EffectPassParts parts;
  installReflectionPainter(parts);
  EXPECT_TRUE(parts.waterReflectionLoaded());
  const ReflectionPixels rippled = drawn(ReflectionStyle::ripple);
  EXPECT_NE(rippled.image.premultipliedBytes(), water.image.premultipliedBytes());
  // The program's reflection: the bottom body row next to the waterline, nothing above it.
  EXPECT_NEAR(rippled.green(16, 12), 160, 12);
  for (int y = 0; y < 12; ++y) EXPECT_TRUE(rippled.blankRow(y));
}

TEST_F(RippleTest, TheProgramGetsItsFloatsInOrderAndAnImageOfTheRoundedSize) {
  const auto body = rowBody(16, 8);
  const ReflectionFields fields{.ripple = 5, .wavelength = 30, .seed = 1, .perspective = 0.25, .stretch = 1.5, .skew = 45};
  // The source is passed on as left, top, width and height, so the right edge 18 turns into 18 -
  // (-2) = 20. Skew 45 goes in as its tangent, 1, and the last float is the centre argument, 7.
  const auto f = WaterReflectionShader::uniformsFor(toolkit::Rect::fromLTRB(-2, 0, 18, 8), body, fields, {20.5, 9.2}, 7);
  const std::array<double, 18> expected = {20.5, 9.2, -2, 0, 20, 8, 5, 30, 0.359512, 2.288539, 3.384556, 1,
                                           16, 8, 0.25, 1.5, 1, 7};
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(f[i], expected[i], 5e-7) << i;
  EXPECT_EQ(WaterReflectionShader::uniformsFor({}, body, {}, {1, 1}, 0)[16], 0);

  WaterReflectionShader& shader = WaterReflectionShader::instance();
  shader.resetForTesting();
  EXPECT_FALSE(shader.renderRipple(toolkit::Rect::fromLTWH(0, 0, 16, 8), body, fields, {16, 8}));  // not loaded
  await(shader.preload());
  // A fractional size is rounded up, 10.2 x 5.5 to 11 x 6, which is why _paintTiltedRipple widens
  // its rectangle to whole columns first.
  const auto image = shader.renderRipple(toolkit::Rect::fromLTWH(0, 0, 16, 8), body, fields, {10.2, 5.5});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 11);
  EXPECT_EQ(image->height(), 6);
  EXPECT_FALSE(shader.renderRipple(toolkit::Rect::fromLTWH(0, 0, 16, 8), body, fields, {0, 5}));
}

TEST(ReflectionPainter, ATiltedWaterlineReflectsInTheTurnedFrame) {
  const auto body = rowBody(16, 8);
  const ReflectionPixels flat = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1}), body, kAt, toolkit::BlendMode::srcOver, kLayer);
  });
  const ReflectionPixels tilted = reflectionPaint32([&](toolkit::Canvas& c) {
    ReflectionPainter::paint(c, reflectionOf({.length = 1, .waterlineAngle = 10}), body, kAt,
                             toolkit::BlendMode::srcOver, kLayer);
    EXPECT_EQ(c.getSaveCount(), 1);
  });
  // The first lit row of a column: lower on the right, where the turned waterline lies lower.
  auto firstLit = [&](const ReflectionPixels& p, int x) {
    // The threshold of 60 skips faint edge pixels of the turned image; 32 means the column has no
    // lit row.
    for (int y = 0; y < 32; ++y) {
      if (p.alpha(x, y) > 60) return y;
    }
    return 32;
  };
  EXPECT_EQ(firstLit(flat, 10), firstLit(flat, 22));
  // The columns lie 12 apart, over which a line at 10 degrees drops 12 * tan 10 = 2.1 rows.
  EXPECT_LT(firstLit(tilted, 10), firstLit(tilted, 22));
  // Rules out the 32 of an empty column, which would also pass the comparison above.
  EXPECT_LT(firstLit(tilted, 22), 32);
}

TEST(ReflectionPainter, ARotatedBodyHoldsItsTurnedCorners) {
  const auto body = rowBody(16, 8);
  const PlacedBodyImage turned = ReflectionPainter::rotateBodyAbout(body, {0, 0}, {0, 0}, M_PI / 6);
  // Turned by -30 degrees about the origin, (x, y) goes to (x c + y s, -x s + y c): the corners
  // reach from (0, -8) to (17.86, 6.93).
  EXPECT_EQ(turned.image.width(), 18);
  EXPECT_EQ(turned.image.height(), 15);
  EXPECT_NEAR(turned.offset.dx, 0, 1e-9);
  EXPECT_NEAR(turned.offset.dy, -8, 1e-9);
  const ReflectionPixels p{turned.image};
  // Pixel centre (4.5, 7.5) plus the offset is page (4.5, -0.5). Turning back by 30 degrees gives
  // body y 4.5 * 0.5 - 0.5 * 0.866 = 1.82, where green is 40 + 0.32 * 20 = 46.
  EXPECT_NEAR(p.green(4, 7), 46, 8);    // body (4.1, 1.8): between rows 1 and 2
  EXPECT_NEAR(p.green(13, 7), 136, 8);  // body (11.9, 6.3): between rows 5 and 6
  EXPECT_EQ(p.alpha(17, 14), 0);        // body (11.9, 14.4): below the body
}

TEST(Submerge, TheBodyIsCutAtTheHighestWaterline) {
  const auto body = rowBody(16, 16);
  const toolkit::Rect layer = toolkit::Rect::fromLTWH(8, 4, 16, 16);
  auto reflection = [](double waterline, double angle = 0) -> LayerEffectPtr {
    return std::make_shared<ReflectionEffect>(EffectCommon{.id = "r"},
                                              ReflectionFields{.waterline = waterline, .waterlineAngle = angle});
  };
  // The lines lie at 4 + 0.7 * 16 = 15.2 and at 12; the smaller y wins although it comes second in
  // the list.
  const toolkit::Image cut = ReflectionPainter::submerge(body, kAt, {reflection(0.7), reflection(0.5)}, layer);
  ASSERT_EQ(cut.width(), 16);
  ASSERT_EQ(cut.height(), 8);  // waterline at 4 + 8 = 12: eight rows above it
  EXPECT_NEAR(ReflectionPixels{cut}.green(3, 7), 20 + 20 * 7, 2);
  // A waterline of 1 lies at 20, the body's bottom, so all 16 rows are kept and the image comes
  // back without a new raster. An empty effect list has no line and ends the same way.
  EXPECT_TRUE(ReflectionPainter::submerge(body, kAt, {reflection(1)}, layer).sharesPixelsWith(body));
  EXPECT_TRUE(ReflectionPainter::submerge(body, kAt, {}, layer).sharesPixelsWith(body));
  // A body reaching above the layer: the waterline lies further down its image.
  const toolkit::Image taller = ReflectionPainter::submerge(body, {8, 0}, {reflection(0.25)}, layer);
  EXPECT_EQ(taller.height(), 8);
  // A half row is kept as a whole image row, cut in the middle.
  const toolkit::Image half = ReflectionPainter::keepTopRows(body, 2.5);
  EXPECT_EQ(half.height(), 3);
  // All of it under water: a transparent 1 x 1 image.
  const toolkit::Image drowned = ReflectionPainter::submerge(body, {8, 20}, {reflection(0.5)}, layer);
  EXPECT_EQ(drowned.width(), 1);
  EXPECT_EQ(drowned.height(), 1);
  EXPECT_EQ(ReflectionPixels{drowned}.alpha(0, 0), 0);
}

TEST(Submerge, ATiltedWaterlineCutsAlongItsPlane) {
  const auto body = rowBody(16, 16);
  const toolkit::Rect layer = toolkit::Rect::fromLTWH(8, 4, 16, 16);
  const LayerEffectPtr tilted = std::make_shared<ReflectionEffect>(
      EffectCommon{.id = "r"}, ReflectionFields{.waterline = 0.5, .waterlineAngle = 10});
  // The planes cut inside the image and leave its size alone, unlike the level cut, which shortens
  // it.
  const toolkit::Image cut = ReflectionPainter::submerge(body, kAt, {tilted}, layer);
  ASSERT_EQ(cut.width(), 16);
  ASSERT_EQ(cut.height(), 16);
  const ReflectionPixels p{cut};
  // The line runs through (16, 12) turned by 10 degrees: lower on the right.
  EXPECT_EQ(p.alpha(15, 8), 255);  // page (23.5, 12.5), above the line at 13.3
  EXPECT_EQ(p.alpha(0, 7), 0);     // page (8.5, 11.5), below the line at 10.7
  EXPECT_EQ(p.alpha(0, 5), 255);
  EXPECT_EQ(p.alpha(15, 12), 0);
  // A tilted waterline of 1 turns about the body's bottom: nothing is cut at the middle.
  const LayerEffectPtr atBottom = std::make_shared<ReflectionEffect>(
      EffectCommon{.id = "r"}, ReflectionFields{.waterline = 1, .waterlineAngle = 10});
  const ReflectionPixels low{ReflectionPainter::submerge(body, kAt, {atBottom}, layer)};
  // The pivot is now (16, 20). At x 23.5 the line is at 21.3, well below page y 16.5, but at x 8.5
  // it is at 18.7, so the body's lower left corner at 19.5 is still cut.
  EXPECT_EQ(low.alpha(15, 12), 255);
  EXPECT_EQ(low.alpha(0, 15), 0);
}

}  // namespace
}  // namespace kestrune
