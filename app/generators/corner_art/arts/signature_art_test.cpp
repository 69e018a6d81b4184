/*
 * Checks the signature stroke through rendered pixels, recorded canvas calls and the path geometry
 * of the static catmullRom. Pictures are compared as premultiplied bytes at a fixed 96 by 64 size,
 * so two equal results mean the same stroke down to the last pixel. The spline is tested apart
 * from the painting, with points chosen by hand. The golden images then pin the finished look for
 * one plain and one customised art.
 */
#include "app/generators/corner_art/arts/signature_art.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

SignatureArt signature(std::int64_t complexity) {
  SignatureArt art;
  art.complexity = complexity;
  return art;
}

TEST(SignatureArtTest, TheComplexityIsClampedToFourAndSixteenPoints) {
  const ArtStyle style = styleOf({0xFFFFFFFF});
  // The points are the first draws of the seed, so a clamped count paints the same stroke.
  EXPECT_EQ(paintArt(signature(2), 96, 64, style, 4).premultipliedBytes(),
            paintArt(signature(4), 96, 64, style, 4).premultipliedBytes());
  EXPECT_EQ(paintArt(signature(40), 96, 64, style, 4).premultipliedBytes(),
            paintArt(signature(16), 96, 64, style, 4).premultipliedBytes());
  // Guards against a count that is stuck at the lower limit: 5 lies inside the range and has to
  // give its own stroke.
  EXPECT_NE(paintArt(signature(5), 96, 64, style, 4).premultipliedBytes(),
            paintArt(signature(4), 96, 64, style, 4).premultipliedBytes());
}

TEST(SignatureArtTest, TheSplinePassesThroughEveryPoint) {
  EXPECT_TRUE(SignatureArt::catmullRom({}).isEmpty());
  const std::vector<toolkit::Offset> points{{0, 0}, {10, 20}, {30, 5}, {40, 40}};
  const toolkit::Path path = SignatureArt::catmullRom(points);
  const toolkit::Rect bounds = path.getBounds();
  // Inequalities are used because a smooth curve through the points may bulge outside their
  // bounding box.
  EXPECT_LE(bounds.left, 0);
  EXPECT_GE(bounds.right, 40);
  EXPECT_LE(bounds.top, 0);
  EXPECT_GE(bounds.bottom, 40);
  // Stroked, every point is covered.
  const toolkit::Image image = toolkit::drawToImageSync(48, 48, [&](toolkit::Canvas& canvas) {
    toolkit::Paint paint(toolkit::Color(0xFFFFFFFF));
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = 3;
    paint.strokeCap = toolkit::StrokeCap::round;
    canvas.translate(4, 4);
    canvas.drawPath(path, paint);
  });
  // The canvas was moved by 4, so each sample is moved by 4 as well. The shift keeps the 1.5 pixel
  // half stroke inside the image: the last point lands on 44 of 48.
  for (const auto& p : points)
    EXPECT_GT(pixelAt(image, static_cast<int>(p.dx) + 4, static_cast<int>(p.dy) + 4)[3], 100);
  // Two points: the control points lie on the segment, a straight line.
  const toolkit::Rect line = SignatureArt::catmullRom({{0, 0}, {30, 0}}).getBounds();
  EXPECT_DOUBLE_EQ(line.top, 0);
  EXPECT_DOUBLE_EQ(line.bottom, 0);
}

TEST(SignatureArtTest, SeedZeroIsItsFixedSeedAndEqualSeedsAreEqual) {
  const ArtStyle style = styleOf({0xFF202020});
  const SignatureArt art;
  // Seed 0 is replaced by 11259375, so passing that number explicitly has to paint the same bytes.
  EXPECT_EQ(paintArt(art, 96, 64, style, 0).premultipliedBytes(),
            paintArt(art, 96, 64, style, 11259375).premultipliedBytes());
  EXPECT_EQ(paintArt(art, 96, 64, style, 3).premultipliedBytes(), paintArt(art, 96, 64, style, 3).premultipliedBytes());
  EXPECT_NE(paintArt(art, 96, 64, style, 3).premultipliedBytes(), paintArt(art, 96, 64, style, 4).premultipliedBytes());
}

TEST(SignatureArtTest, AnEmptyRampFailsBeforeAnythingIsDrawn) {
  EXPECT_THROW(paintArt(SignatureArt{}, 96, 64, styleOf({}), 1), std::invalid_argument);
  // The exception alone would not show that the canvas stayed untouched, so the recorded calls are
  // counted too.
  EXPECT_EQ(countOf(recordedCalls(SignatureArt{}, {96, 64}, styleOf({}), 1), "drawPath"), 0);
}

TEST(SignatureArtTest, MatchesItsGoldenImages) {
  const QString dir = QString::fromUtf8(VELLICOR_TESTDATA_DIR);
  SignatureArt bold = signature(12);
  bold.thickness = 0.04;
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(SignatureArt{}, 96, 64, styleOf({0xFFFFFFFF}), 0)),
                                        dir + "/signature_default.png");
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(bold, 96, 64, styleOf({0xFF3A7BFF}, 0.7), 42)),
                                        dir + "/signature_bold.png");
}

}  // namespace
}  // namespace kestrune
