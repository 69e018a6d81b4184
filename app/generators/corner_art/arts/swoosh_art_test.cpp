/*
 * Checks the curves by counting recorded paths, by comparing them with a copy drawn by hand and by
 * sampling colours along the left edge. Curvature 0 is used where exact positions matter, because
 * it removes the jitter and leaves only the shared shift to be replayed from the seed. Seed
 * handling, the empty ramp and two golden images are covered at the end.
 */
#include "app/generators/corner_art/arts/swoosh_art.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/random/seeded_random.h"
#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

SwooshArt swoosh(std::int64_t lines, double curvature = 0.6, double spread = 0.18) {
  SwooshArt art;
  art.lineCount = lines;
  art.curvature = curvature;
  art.spread = spread;
  return art;
}

TEST(SwooshArtTest, TheLineCountIsClampedToOneAndTwelve) {
  const ArtStyle style = styleOf({0xFFFFFFFF});
  // Each curve is one drawPath call, so the number of calls is the clamped count.
  EXPECT_EQ(countOf(recordedCalls(swoosh(0), {96, 64}, style, 1), "drawPath"), 1);
  EXPECT_EQ(countOf(recordedCalls(swoosh(20), {96, 64}, style, 1), "drawPath"), 12);
  EXPECT_EQ(countOf(recordedCalls(swoosh(4), {96, 64}, style, 1), "drawPath"), 4);
}

TEST(SwooshArtTest, WithoutCurvatureTheCurvesCarryOnlyTheSharedShift) {
  // The same curves drawn by hand: straight offsets step * i plus the one shared shift.
  const int w = 96, h = 64;
  const SwooshArt art = swoosh(3, 0.0, 0.5);
  const ArtStyle style = styleOf({0xFFFFFFFF});
  const toolkit::Image painted = paintArt(art, w, h, style, 5);
  SeededRandom random(5);
  // Only the first draw is replayed. The art also draws a jitter for each curve, but a curvature
  // of 0 multiplies it away.
  const double shift = random.nextDouble();
  const double step = 0.5 * 64 / 3;
  const toolkit::Image expected = toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.style = toolkit::PaintingStyle::stroke;
    // The default thickness gives 0.008 * 64 = 0.512, which the art raises to its minimum of 0.8.
    paint.strokeWidth = 0.8;
    paint.strokeCap = toolkit::StrokeCap::round;
    for (int i = 0; i < 3; ++i) {
      const double o = step * i + (shift - 0.5) * step;
      toolkit::Path path;
      path.moveTo(0, 0.42 * h + o);
      path.cubicTo(0.3 * w, 0.42 * h + o, 0.62 * w, 0.18 * h + o, 0.96 * w, 0.05 * h + o);
      // The divisor is 1.6 times the 3 curves, as in the art's own fade.
      paint.color = applyOpacity(toolkit::Color(0xFFFFFFFF), 1 - i / 4.8);
      canvas.drawPath(path, paint);
    }
  });
  // An exact comparison, so the numbers above have to follow the art's formulas.
  EXPECT_EQ(painted.premultipliedBytes(), expected.premultipliedBytes());
}

TEST(SwooshArtTest, CurvesCycleThroughTheRampAndFade) {
  // Thick, well-spread, unjittered curves: the start of each (at the left edge) shows its colour.
  SwooshArt art = swoosh(4, 0.0, 0.5);
  // Gives strokes of 0.06 * 200 = 12 pixels with 25 between neighbours, so the curves do not
  // overlap at the left edge and each sample sees a single colour.
  art.thickness = 0.06;
  const int w = 200, h = 400;
  const toolkit::Image image = paintArt(art, w, h, styleOf({0xFFFF0000, 0xFF00FF00, 0xFF0000FF}), 3);
  SeededRandom random(3);
  const double shift = random.nextDouble();
  const double step = 0.5 * 200 / 4;
  const std::array<int, 3> expectedChannel = {0, 1, 2};
  for (int i = 0; i < 4; ++i) {
    // At curvature 0 the first control point is level with the start, so the curve is still at its
    // starting height in column 2.
    const int y = static_cast<int>(0.42 * h + step * i + (shift - 0.5) * step);
    const auto p = pixelAt(image, 2, y);
    // The ramp has three colours for four curves, so curve 3 wraps round to red.
    const int channel = expectedChannel[i % 3];
    EXPECT_GT(p[channel], 100) << "curve " << i;
    EXPECT_EQ(p[(channel + 1) % 3], 0) << "curve " << i;
    // Here the fade divisor is 1.6 * 4 = 6.4, so curve 3 has an alpha of 135. The colour channels
    // are premultiplied, which is why the check above asks for more than 100 and not for 255.
    const int alpha = static_cast<int>(std::lround(255 * (1 - i / 6.4)));
    EXPECT_NEAR(p[3], alpha, 3) << "curve " << i;
  }
}

TEST(SwooshArtTest, SeedZeroIsItsFixedSeedAndEqualSeedsAreEqual) {
  const ArtStyle style = styleOf({0xFFFFD27F, 0xFF7FD2FF});
  const SwooshArt art;
  EXPECT_EQ(paintArt(art, 96, 64, style, 0).premultipliedBytes(),
            paintArt(art, 96, 64, style, 19088743).premultipliedBytes());
  EXPECT_EQ(paintArt(art, 96, 64, style, 8).premultipliedBytes(), paintArt(art, 96, 64, style, 8).premultipliedBytes());
  EXPECT_NE(paintArt(art, 96, 64, style, 8).premultipliedBytes(), paintArt(art, 96, 64, style, 9).premultipliedBytes());
}

TEST(SwooshArtTest, AnEmptyRampFailsBeforeAnythingIsDrawn) {
  const SwooshArt art;
  // Throwing and leaving no path on the canvas are checked separately, since either could hold
  // without the other.
  EXPECT_THROW(paintArt(art, 96, 64, styleOf({}), 1), std::invalid_argument);
  EXPECT_EQ(countOf(recordedCalls(art, {96, 64}, styleOf({}), 1), "drawPath"), 0);
}

TEST(SwooshArtTest, MatchesItsGoldenImages) {
  const QString dir = QString::fromUtf8(VELLICOR_TESTDATA_DIR);
  SwooshArt topRight;
  topRight.anchor = ArtAnchor::topRight;
  topRight.lineCount = 6;
  topRight.thickness = 0.03;
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(SwooshArt{}, 96, 64, styleOf({0xFFFFFFFF}), 0)),
                                        dir + "/swoosh_default.png");
  toolkit::testing::expectMatchesGolden(
      toQImage(paintArt(topRight, 96, 64, styleOf({0xFFFF5A36, 0xFF2E86FF, 0xFFFFC533}, 0.9), 42)),
      dir + "/swoosh_top_right.png");
}

}  // namespace
}  // namespace kestrune
