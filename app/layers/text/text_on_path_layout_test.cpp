/*
 * Checks text placed along paths: order and spacing on a straight line, flipping, one turn round a
 * closed circle, clusters that are left out, and the fallbacks without glyphs. The helpers build a
 * horizontal path from the origin, where distance along the path equals x, and arguments with one
 * font at size 20. Expected positions are derived from the glyphs' own advances or from geometry,
 * so few values depend on the font.
 */
#include "app/layers/text/text_on_path_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/layers/text/text_test_fonts_test.h"

namespace kestrune {
namespace {

VectorPath line(double length) { return VectorPath{{{Point{0, 0}}, {Point{length, 0}}}, false}; }

PathTextArguments args(std::u16string content, VectorPath path) {
  PathTextArguments a;
  a.content = std::move(content);
  a.path = std::move(path);
  a.fontFamily = "Josefin Sans";
  a.fontSize = 20;
  return a;
}

class TextOnPath : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily("Josefin Sans")); }
};

TEST_F(TextOnPath, GlyphsFollowAStraightPathInOrder) {
  const PathTextLayout layout = layoutTextOnPath(args(u"abc", line(300)));
  ASSERT_EQ(layout.glyphs.size(), 3u);
  double x = 0;
  // The sum of the advances so far is where the next glyph must start.
  for (std::size_t i = 0; i < 3; ++i) {
    const PositionedGlyph& g = layout.glyphs[i];
    EXPECT_EQ(g.index, static_cast<int>(i));
    EXPECT_NEAR(g.position.x, x, 1e-3);  // arc lengths of the cubic segments are tabulated
    EXPECT_NEAR(g.position.y, 0, 1e-9);
    EXPECT_NEAR(g.angle, 0, 1e-9);
    EXPECT_NEAR(g.top, -15, 0.5);  // on the baseline: the ascent above
    x += g.advance;
  }
  // The envelope covers every glyph box.
  EXPECT_LE(layout.bounds.left, 0);
  EXPECT_NEAR(layout.bounds.right, x, 1e-3);
  EXPECT_NEAR(layout.bounds.top, -15, 0.5);
}

TEST_F(TextOnPath, FlipRunsBackFromTheEndTurnedHalfRound) {
  PathTextArguments a = args(u"ab", line(300));
  a.flip = true;
  a.startOffset = 10;
  const PathTextLayout layout = layoutTextOnPath(a);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  // Offset 10 is counted from the far end: 300 - 10 = 290.
  EXPECT_NEAR(layout.glyphs[0].position.x, 290, 1e-3);
  // Half a turn may come out as plus or minus pi, depending on the sign of a zero in atan2, so
  // only the size is compared.
  EXPECT_NEAR(std::abs(layout.glyphs[0].angle), std::numbers::pi, 1e-9);
  // The second glyph continues towards the path's start.
  EXPECT_LT(layout.glyphs[1].position.x, 290);
}

TEST_F(TextOnPath, AClosedPathPlacesEachGlyphOnceRoundAndFollowsItsTangent) {
  // A circle of radius 50 as four cubic segments through its top, right, bottom and left.
  const double k = 0.5522847498 * 50;
  // Each anchor holds its point and two handles a distance k, about 27.6, to either side along the
  // tangent, which keeps the curve very close to the true circle.
  VectorPath circle;
  circle.closed = true;
  circle.anchors = {{Point{50, 0}, Point{50 - k, 0}, Point{50 + k, 0}},
                    {Point{100, 50}, Point{100, 50 - k}, Point{100, 50 + k}},
                    {Point{50, 100}, Point{50 + k, 100}, Point{50 - k, 100}},
                    {Point{0, 50}, Point{0, 50 + k}, Point{0, 50 - k}}};
  // Two hundred letters at size 20 are far longer than the circumference of about 314.
  const PathTextLayout layout = layoutTextOnPath(args(std::u16string(200, u'o'), circle));
  ASSERT_FALSE(layout.glyphs.empty());
  EXPECT_LT(layout.glyphs.size(), 200u);  // one turn only
  double total = 0;
  for (const PositionedGlyph& g : layout.glyphs) {
    EXPECT_NEAR(std::hypot(g.position.x - 50, g.position.y - 50), 50, 0.1);
    // The tangent of a circle is perpendicular to its radius.
    const double radial = std::atan2(g.position.y - 50, g.position.x - 50);
    // The cosine is zero for a quarter turn in either sense, so the check does not depend on the
    // direction of travel.
    EXPECT_NEAR(std::cos(g.angle - radial), 0, 0.02);
    total += g.advance;
  }
  // Every glyph must start within the turn, but the last may reach beyond it, so its advance is
  // taken off the total.
  EXPECT_LE(total - layout.glyphs.back().advance, 2 * std::numbers::pi * 50 + 1e-6);
}

TEST_F(TextOnPath, LineEndsLeaveNoGlyphAndOpenPathsDropWhatFallsOff) {
  const PathTextLayout layout = layoutTextOnPath(args(u"a\r\nb\nc\rd", line(300)));
  std::u16string shown;
  for (const auto& g : layout.glyphs) shown += g.text;
  EXPECT_EQ(shown, u"abcd");
  // The "a" and the pair "\r\n" occupy offsets 0 to 2, so "b" keeps offset 3 although it is the
  // second glyph.
  EXPECT_EQ(layout.glyphs[1].index, 3);

  PathTextArguments before = args(u"abc", line(300));
  // "a" starts at -1 and is dropped, but its advance still counts, which puts "b" on the path.
  before.startOffset = -1;
  const PathTextLayout dropped = layoutTextOnPath(before);
  ASSERT_EQ(dropped.glyphs.size(), 2u);  // "a" starts before the path
  EXPECT_EQ(dropped.glyphs[0].text, u"b");
}

TEST_F(TextOnPath, EmptyCasesAndMeasuredBounds) {
  EXPECT_TRUE(layoutTextOnPath(args(u"", line(100))).isEmpty());
  // One node makes no contour; the next case has two nodes at the same point and therefore no
  // length.
  EXPECT_TRUE(layoutTextOnPath(args(u"ab", VectorPath{{{Point{0, 0}}}, false})).isEmpty());
  EXPECT_TRUE(layoutTextOnPath(args(u"ab", VectorPath{{{Point{5, 5}}, {Point{5, 5}}}, false})).isEmpty());
  PathTextArguments zero = args(u"ab", line(100));
  zero.fontSize = 0;
  EXPECT_TRUE(layoutTextOnPath(zero).isEmpty());
  // A path collapsed to a point has no area, so the unit square is returned, while the diagonal
  // below has area and reports its own box.
  EXPECT_EQ(measurePathTextBounds(args(u"", VectorPath{{{Point{5, 5}}, {Point{5, 5}}}, false})), (Rect{0, 0, 1, 1}));
  const VectorPath diagonal{{{Point{10, 10}}, {Point{60, 40}}}, false};
  EXPECT_EQ(measurePathTextBounds(args(u"", diagonal)), (Rect{10, 10, 60, 40}));
  EXPECT_EQ(envelopeOfGlyphs({}), Rect{});
  EXPECT_EQ(toString(PathBaseline::above), "PathBaseline.above");
}

}  // namespace
}  // namespace kestrune
